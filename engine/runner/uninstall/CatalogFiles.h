#pragma once

// The package manager's and the game library's own records that the app list reads.

#include <filesystem>
#include <map>
#include <set>
#include <string>

namespace tovra::engine {

// The "key" "value" pairs of a Steam app manifest (.acf), the first of each key kept.
std::map<std::string, std::string> acfValues(const std::filesystem::path& file);

// The packages apt records as installed only to serve another (var/lib/apt/extended_states
// below `root`).
std::set<std::string> autoInstalled(const std::filesystem::path& root);

}  // namespace tovra::engine
