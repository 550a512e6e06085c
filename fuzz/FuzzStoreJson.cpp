// The store tool's JSON reader and writer, which every answer it takes in goes through: catalogue
// answers, store pages' embedded data, receipts and the installed-app index. Whatever it reads
// must write out as JSON it reads again, and from the second writing on the text must not change.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/store/core/Json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tovra::store;
    JsonValue value;
    try {
        value = parseJson({reinterpret_cast<const char*>(data), size});
    } catch (const JsonError&) {
        return 0;
    }
    try {
        const std::string once = compactJson(value);
        const std::string twice = compactJson(parseJson(once));
        if (compactJson(parseJson(twice)) != twice)
            std::abort();
    } catch (const JsonError&) {
        std::abort();
    }
    if (const JsonObject* object = value.object()) {
        for (const char* key : {"adamID", "trackId", "resultCount", "bundleID", "results"}) {
            try {
                (void)readString(*object, key);
            } catch (const JsonError&) {
            }
            try {
                (void)readUnsigned64(*object, key);
            } catch (const JsonError&) {
            }
            try {
                (void)readSigned64(*object, key);
            } catch (const JsonError&) {
            }
            try {
                (void)readStrings(*object, key);
            } catch (const JsonError&) {
            }
        }
    }
    return 0;
}
