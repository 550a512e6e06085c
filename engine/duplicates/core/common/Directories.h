#pragma once

// The folder rules of one search tool: what to scan, what to skip, which locations hold originals,
// and whether a walk may cross into another file system.

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/Expected.h"
#include "engine/duplicates/core/helpers/Messages.h"

namespace tovra::finder {

// Component-by-component path relations: repeated or trailing separators make no difference.
bool path_equals(const std::filesystem::path& a, const std::filesystem::path& b);
bool path_starts_with(const std::filesystem::path& path, const std::filesystem::path& prefix);
bool path_less(const std::filesystem::path& a, const std::filesystem::path& b);

struct Directories {
    std::vector<std::filesystem::path> included_folders;
    std::vector<std::filesystem::path> excluded_folders;
    std::vector<std::filesystem::path> reference_folders;
    std::vector<std::filesystem::path> included_files;
    std::vector<std::filesystem::path> excluded_files;
    std::vector<std::filesystem::path> reference_files;
    std::vector<std::filesystem::path> given_included;
    std::vector<uint64_t> root_device_ids;
    std::optional<bool> skip_other_filesystems;  // unset, no, yes; only yes turns the rule on

    Messages set_included_paths(const std::vector<std::filesystem::path>& paths);
    Messages set_excluded_paths(const std::vector<std::filesystem::path>& paths);
    Messages process_paths(const std::vector<std::filesystem::path>& paths, bool reference,
                           bool excluded);

    // Normalises every list before a search. Failure carries a critical text; the search must not
    // start then.
    base::Expected<Messages, Messages> optimize_directories(bool recursive_search,
                                                            bool skip_exist_check);

    bool is_excluded_dir(const std::filesystem::path& path) const;
    bool is_excluded_file(const std::filesystem::path& path) const;
    bool is_in_referenced_directory(const std::filesystem::path& path) const;
    // Yes when the path's device is none of the included folders' devices; a failed status read is
    // an error text (localized "core_paths_unable_to_get_device_id").
    base::Expected<bool, std::string> is_on_other_filesystems(
        const std::filesystem::path& path) const;
    // The same answer from a status record the caller already read, following links.
    base::Expected<bool, std::string> is_on_other_filesystems(const std::string& path,
                                                              const struct ::stat& status) const;
    bool other_filesystem_rule_on() const { return skip_other_filesystems.value_or(false); }

    bool operator==(const Directories&) const = default;
};

}  // namespace tovra::finder
