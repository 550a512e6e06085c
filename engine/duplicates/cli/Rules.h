#pragma once

// Fixed path rules of the duplicates tool: folders never scanned, build folders skipped,
// media libraries whose files stay, and transient places whose copies go first.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovra::duplicates::rules {

std::filesystem::path home_dir();

std::vector<std::filesystem::path> excluded_paths(const std::filesystem::path& home);

// Why a folder the user named is never searched (a system folder, or one of the user's own
// excluded folders), or nothing when it is searched.
std::optional<std::string> left_out_reason(const std::filesystem::path& folder,
                                           const std::filesystem::path& home,
                                           const std::vector<std::filesystem::path>& excludes);

// Wildcard patterns for the finder's exclusion list, 37 per scanned folder.
std::vector<std::string> excluded_items(const std::vector<std::filesystem::path>& folders);

bool in_library(const std::filesystem::path& path);

// Whether a copy may be offered and removed. A name with a line break is neither: the scan shows
// it without offering it, and the verification refuses it alone if a plan names it anyway.
bool offerable_path(std::string_view path);

bool in_transient_place(const std::filesystem::path& path, const std::filesystem::path& home);

// The same test for many paths: the places worked out once.
std::vector<std::filesystem::path> transient_places(const std::filesystem::path& home);
bool in_any(const std::filesystem::path& path, const std::vector<std::filesystem::path>& places);

// Where a user's photos live: ~/Pictures and the desktop's own pictures folder
// (XDG_PICTURES_DIR of user-dirs.dirs). A folder named DCIM, as cameras and phones write them,
// counts wherever it is.
std::vector<std::filesystem::path> photo_places(const std::filesystem::path& home);
bool in_photo_place(const std::filesystem::path& path,
                    const std::vector<std::filesystem::path>& places);

}  // namespace tovra::duplicates::rules
