#pragma once

// One file of a duplicate search result and of the duplicate hash caches.

#include <cstdint>
#include <filesystem>
#include <nlohmann/json_fwd.hpp>
#include <string>

#include "engine/duplicates/core/common/FileEntry.h"

namespace tovra::finder {

class CacheWriter;
class CacheReader;

struct DuplicateEntry {
    std::string path;  // as FileEntry::path
    std::uint64_t modified_date = 0;
    std::uint64_t size = 0;
    std::string hash;
    FileStamp stamp{};
    std::uint32_t links = 1;  // not stored: a cache hit takes it from the walk

    bool operator==(const DuplicateEntry&) const = default;
};

DuplicateEntry into_duplicate_entry(FileEntry entry);

// Stored forms: path, modified_date, size, hash, then the stamp (device, inode, modified_ns,
// changed_ns) in that order. Both throw CacheCodecError on a
// path that is not valid UTF-8 and on a record that does not fit the layout.
void cache_encode(CacheWriter& writer, const DuplicateEntry& entry);
void cache_decode(CacheReader& reader, DuplicateEntry& entry);
void to_json(nlohmann::ordered_json& json, const DuplicateEntry& entry);
void from_json(const nlohmann::ordered_json& json, DuplicateEntry& entry);

}  // namespace tovra::finder
