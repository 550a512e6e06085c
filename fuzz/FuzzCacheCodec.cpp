// Cache files: the binary records of both finders and their JSON twins.

#include <cstdint>
#include <string_view>

#include "engine/duplicates/core/common/cache/CacheCodec.h"
#include "engine/duplicates/core/common/cache/StrictJson.h"
#include "engine/duplicates/core/tools/duplicate/DuplicateEntry.h"
#include "engine/duplicates/core/tools/similar_images/ImagesEntry.h"

using namespace tovra::finder;

namespace {

// Reads records back to back through one reader. Nothing checks for remaining bytes: a
// CacheCodecError ends the loop, or the cap of 1000 does, which bounds the work per input.
template <typename Entry>
void decodeRecords(std::string_view bytes) {
    CacheReader reader(bytes);
    try {
        for (int i = 0; i < 1000; ++i) {
            Entry entry;
            cache_decode(reader, entry);
        }
    } catch (const CacheCodecError&) {
    }
}

template <typename Entry>
void decodeJson(const nlohmann::ordered_json& json) {
    if (!json.is_array())
        return;
    for (const auto& item : json) {
        // Caught per item, so a refused one does not keep the later ones from being tried.
        try {
            Entry entry;
            from_json(item, entry);
        } catch (const CacheCodecError&) {
        } catch (const nlohmann::ordered_json::exception&) {
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // No byte selects a format: the same input goes whole to both binary decoders, then to the
    // JSON parser.
    decodeRecords<DuplicateEntry>(bytes);
    decodeRecords<ImagesEntry>(bytes);
    try {
        // Text that does not parse ends here; any other exception type escapes and stops the run.
        nlohmann::ordered_json json = parse_strict_json(bytes);
        decodeJson<DuplicateEntry>(json);
        decodeJson<ImagesEntry>(json);
    } catch (const nlohmann::ordered_json::exception&) {
    }
    return 0;
}
