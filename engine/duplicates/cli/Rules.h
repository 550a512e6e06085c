#pragma once

// Fixed path rules of the duplicates tool: folders never scanned, build folders skipped,
// media libraries whose files stay, and transient places whose copies go first.

#include <filesystem>
#include <string>
#include <vector>

namespace tovra::duplicates::rules {

std::filesystem::path home_dir();

std::vector<std::filesystem::path> excluded_paths(const std::filesystem::path& home);

// Wildcard patterns for the finder's exclusion list, 37 per scanned folder.
std::vector<std::string> excluded_items(const std::vector<std::filesystem::path>& folders);

bool in_library(const std::filesystem::path& path);

bool in_transient_place(const std::filesystem::path& path, const std::filesystem::path& home);

// The same test for many paths: the places worked out once.
std::vector<std::filesystem::path> transient_places(const std::filesystem::path& home);
bool in_any(const std::filesystem::path& path, const std::vector<std::filesystem::path>& places);

}  // namespace tovra::duplicates::rules
