// What the updates tool reads of apps and programs: a self-contained app's Info.plist (its own
// feed URL among its values), the store tool's list of outdated apps and a cask's JSON record.
// The first byte picks the reader.

#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "FuzzFiles.h"
#include "engine/updates/core/BundleCollector.h"
#include "engine/updates/core/CaskRecord.h"
#include "engine/updates/core/StoreChecker.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace U = tovra::updates;
    if (size == 0)
        return 0;
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 3) {
        case 0: {
            static const auto app = tovra::fuzz::scratch() / "Some.app";
            tovra::fuzz::writeFile(app / "Contents/Info.plist", text);
            (void)U::infoDictionary(app);
            // A feed URL read from the app is one URL: no blank, no quote around it.
            if (const auto feed = U::Sparke::feedURL(app))
                if (feed->empty() || feed->find_first_of(" \t\n'\"") == 0 || feed->back() == '"' ||
                    feed->back() == '\'')
                    std::abort();
            break;
        }
        case 1:
            (void)U::parseOutdatedLines(std::string(text));
            break;
        case 2: {
            const auto json = nlohmann::json::parse(text, nullptr, false);
            if (!json.is_discarded())
                (void)U::decodeCaskEntry(json);
            break;
        }
    }
    return 0;
}
