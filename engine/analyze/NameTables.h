#pragma once

// Folder and file names that change how a scan treats an entry.

#include <string>
#include <string_view>

namespace tovra::analyze {

// Measured as a whole; their insides are never listed.
bool isFoldDirName(std::string_view name);
// Left out of every scan.
bool isSkippedDirName(std::string_view name);
// Left out when the scanned folder is exactly "/": virtual and system-managed file systems.
bool isRootSkippedDirName(std::string_view name);

bool shouldFoldDirWithPath(std::string_view name, std::string_view path);
bool shouldSkipFileForLargeTracking(std::string_view path);
bool isInFoldedDir(std::string_view path);

}  // namespace tovra::analyze
