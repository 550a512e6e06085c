#pragma once

// Files whose content lies only in the cloud are skipped by the walks and listed here for the
// command-line tool to report.

#include <filesystem>
#include <vector>

namespace tovra::finder::cloud {

void note_cloud_skip(const std::filesystem::path& path);
std::vector<std::filesystem::path> take_cloud_skipped();

}  // namespace tovra::finder::cloud
