// A catalogue lookup's answer, and the store page it points at (two parts of one input, cut at a
// "----" line): the records the store tool makes of them, as it prints them. A malformed answer
// is a store error, never a crash; a record's printed form is JSON the tool reads again.

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "FuzzFiles.h"
#include "engine/store/core/Catalog.h"
#include "engine/store/core/CatalogApp.h"
#include "engine/store/core/Json.h"
#include "engine/store/core/StoreError.h"
#include "engine/store/core/TaskLocal.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tovra::store;
    const auto part = tovra::fuzz::parts({reinterpret_cast<const char*>(data), size}, 2);
    const std::string page(part[1]);
    auto env = std::make_shared<Environment>(Environment::make("https://catalog.example.com"));
    env->dataFrom = [&page](const std::string& url) {
        return std::pair<std::string, FetchResponse>{page, FetchResponse{200, url}};
    };
    const TaskLocalScope scope(TaskLocals{env});
    CatalogAppResults results;
    try {
        results = CatalogAppResults::fromJson(parseJson(part[0]));
    } catch (const JsonError&) {
        return 0;
    } catch (const StoreError&) {
        return 0;
    }
    for (const JsonObject& object : results.results) {
        try {
            const CatalogApp app = CatalogApp::fromObject(object);
            (void)parseJson(app.description());
            if (auto mac = macDesktopApp(object))
                (void)parseJson(mac->description());
        } catch (const JsonError&) {
            // a field of the wrong kind
        } catch (const StoreError&) {
        }
    }
    return 0;
}
