#pragma once

// One image of a look-alike search and of the image-hash cache.

#include <cstdint>
#include <filesystem>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

namespace tovra::finder {

class CacheWriter;
class CacheReader;
struct FileEntry;

using ImageHash = std::vector<std::uint8_t>;

struct ImagesEntry {
    std::string path;  // as FileEntry::path
    std::uint64_t size = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint64_t modified_date = 0;
    std::vector<ImageHash> hashes;  // distinct, ascending
    std::uint32_t difference = 0;

    bool operator==(const ImagesEntry&) const = default;
};

ImagesEntry into_images_entry(const FileEntry& entry);

// "ImagesEntry { path: ..., size: ..., ... }" for diagnostics.
std::string debug_text(const ImagesEntry& entry);

void cache_encode(CacheWriter& writer, const ImagesEntry& entry);
void cache_decode(CacheReader& reader, ImagesEntry& entry);
void to_json(nlohmann::ordered_json& json, const ImagesEntry& entry);
void from_json(const nlohmann::ordered_json& json, ImagesEntry& entry);

}  // namespace tovra::finder
