#pragma once

// The duplicate-file tool: groups files by size, then by a digest of head and tail, then by a
// digest of the whole content; or by name, or by size and name.

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/duplicates/core/common/DirTraversal.h"
#include "engine/duplicates/core/common/FileEntry.h"
#include "engine/duplicates/core/common/ToolData.h"
#include "engine/duplicates/core/helpers/ProgressData.h"
#include "engine/duplicates/core/tools/duplicate/DuplicateEntry.h"
#include "engine/duplicates/core/tools/duplicate/HashType.h"

namespace tovra::finder {

inline constexpr std::uint32_t kDuplicateCacheVersion = 122;  // 122: prehashes are XXH3
inline constexpr std::uint64_t kPrehashLimit = 4096;
// The head-and-tail digest only picks the files worth a whole-content digest (on a system tree
// about one file in ten), so it takes the fastest hash whatever the search's own.
inline constexpr HashType kPrehashType = HashType::Xxh3;
inline constexpr std::size_t kHashBufferSize = 256 * 1024;

struct DuplicateSearchParameters {
    std::uint64_t hash_cache_min_size = 0;
    std::uint64_t prehash_cache_min_size = 0;
    CheckingMethod checking_method = CheckingMethod::Hash;
    HashType hash_type = HashType::Blake3;
    bool prehash_cache_enabled = true;
    bool case_sensitive_names = false;
};

struct DuplicateInfo {
    std::uint64_t size_group_count = 0;
    std::uint64_t size_duplicate_count = 0;
    std::uint64_t hash_group_count = 0;
    std::uint64_t hash_duplicate_count = 0;
    std::uint64_t name_group_count = 0;
    std::uint64_t name_duplicate_count = 0;
    std::uint64_t size_name_group_count = 0;
    std::uint64_t size_name_duplicate_count = 0;
    std::uint64_t size_wasted_bytes = 0;
    std::uint64_t hash_wasted_bytes = 0;
    bool operator==(const DuplicateInfo&) const = default;
};

using ReferencedGroup = std::pair<DuplicateEntry, std::vector<DuplicateEntry>>;
using DuplicateGroup = std::vector<DuplicateEntry>;

std::string prehash_cache_file_name();
std::string full_hash_cache_file_name(HashType type);

class DuplicateFinder {
  public:
    explicit DuplicateFinder(DuplicateSearchParameters parameters);

    // Runs the whole search with the stored settings; results, messages and the stop state stay
    // in the finder.
    void search(const StopFlag& stop_flag, const ProgressSender* progress_sender);

    // The stages; each returns true when it was stopped.
    bool check_files_size(const StopFlag& stop_flag, const ProgressSender* progress_sender);
    bool check_files_hash(const StopFlag& stop_flag, const ProgressSender* progress_sender);
    bool check_files_name(const StopFlag& stop_flag, const ProgressSender* progress_sender);
    bool check_files_size_name(const StopFlag& stop_flag, const ProgressSender* progress_sender);
    bool delete_files(const StopFlag& stop_flag, const ProgressSender* progress_sender);

    CommonToolData common_data{ToolType::Duplicate};
    DuplicateInfo information;
    std::chrono::nanoseconds search_time{0};
    DuplicateSearchParameters params;
    std::map<std::string, DuplicateGroup> name_groups;
    std::map<std::pair<std::uint64_t, std::string>, DuplicateGroup> size_name_groups;
    std::map<std::uint64_t, DuplicateGroup> size_groups;
    std::map<std::uint64_t, std::vector<DuplicateGroup>> hash_groups;
    std::map<std::string, ReferencedGroup> referenced_name_groups;
    std::map<std::pair<std::uint64_t, std::string>, ReferencedGroup> referenced_size_name_groups;
    std::map<std::uint64_t, ReferencedGroup> referenced_size_groups;
    std::map<std::uint64_t, std::vector<ReferencedGroup>> referenced_hash_groups;
};

// The name key of a file: its last component as text, lower-cased (full Unicode mapping) unless
// the comparison is case-sensitive.
std::string name_key(const FileEntry& entry, bool case_sensitive);

}  // namespace tovra::finder
