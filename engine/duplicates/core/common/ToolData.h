#pragma once

// The state every search tool shares: its folders, filters, size range, switches and messages.

#include <cstdint>
#include <filesystem>
#include <limits>
#include <string_view>

#include "engine/duplicates/core/common/Directories.h"
#include "engine/duplicates/core/common/ExcludedItems.h"
#include "engine/duplicates/core/common/Extensions.h"
#include "engine/duplicates/core/helpers/Messages.h"

namespace tovra::finder {

enum class ToolType : uint8_t {
    Duplicate = 0,
    EmptyFolders = 1,
    EmptyFiles = 2,
    InvalidSymlinks = 3,
    BrokenFiles = 4,
    BadExtensions = 5,
    BadNames = 6,
    BigFile = 7,
    DiskUsage = 8,
    SameMusic = 9,
    SimilarImages = 10,
    SimilarVideos = 11,
    TemporaryFiles = 12,
    ExifRemover = 13,
    VideoOptimizer = 14,
    None = 15,
};
std::string_view to_string(ToolType type);

// How a deletion run chooses the files of each group. The sort key is the modification date up to
// HardLink and the size from KeepBiggest on.
enum class DeletionMode : uint8_t {
    None = 0,
    DeleteAll = 1,
    KeepNewest = 2,
    KeepOldest = 3,
    DeleteOldest = 4,
    DeleteNewest = 5,
    HardLink = 6,
    KeepBiggest = 7,
    KeepSmallest = 8,
    DeleteBiggest = 9,
    DeleteSmallest = 10,
};

struct CommonToolData {
    explicit CommonToolData(ToolType type) : tool_type(type) {}

    Messages messages;
    // The walk's and the hashing's texts about files and folders the search had to leave out
    // (files that cannot be opened, names that are not UTF-8); each is among the warnings as well.
    std::vector<std::string> not_compared;
    // The folders the walk was refused for want of permission. Their warnings are among the
    // messages, not among the texts above: nothing in them was found, so nothing failed to compare.
    std::vector<std::filesystem::path> unreadable_folders;
    Directories directories;
    Extensions extensions;
    ExcludedItems excluded_items;
    uint64_t max_file_size = std::numeric_limits<uint64_t>::max();
    uint64_t min_file_size = 0;
    bool recurse_into_subfolders = true;
    bool search_was_stopped = false;
    bool cache_enabled = true;
    bool prune_vanished_cache_entries = true;
    bool write_json_cache_copy = false;
    bool reference_folders_in_use = false;
    bool dry_run = false;
    bool send_to_trash = false;
    bool one_path_per_inode = false;
    DeletionMode deletion_mode = DeletionMode::None;
    ToolType tool_type;
};

}  // namespace tovra::finder
