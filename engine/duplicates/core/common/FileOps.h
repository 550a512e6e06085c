#pragma once

// Careful file operations of the deletion runs: replace a file by a hard link without ever leaving
// the target missing, remove or trash one file, remove or trash a tree that holds only folders.

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "base/Expected.h"

namespace tovra::finder {

// `code` is empty for errors of the kind "other" (fixed texts).
struct FsError {
    std::error_code code;
    std::string text;
    bool operator==(const FsError&) const = default;
};

base::Expected<void, FsError> make_hard_link(const std::filesystem::path& source,
                                             const std::filesystem::path& target);
FsError describe_hardlink_error(FsError error, const std::filesystem::path& target);
FsError recover_from_failed_link(const std::filesystem::path& temporary,
                                 const std::filesystem::path& target, FsError error);

// Each returns the failure text, or nothing on success.
std::optional<std::string> remove_single_file(const std::filesystem::path& path,
                                              bool send_to_trash);
std::optional<std::string> remove_folder_if_contains_only_empty_folders(
    const std::filesystem::path& path, bool send_to_trash);

}  // namespace tovra::finder
