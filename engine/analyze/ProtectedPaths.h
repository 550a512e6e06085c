#pragma once

// The checks a path passes before the analyzer moves it to the Trash or hands it to another
// measuring step: well-formed, and not one of the folders a user must never lose.

#include <string>

#include "engine/analyze/Errors.h"

namespace tovra::analyze {

Err validatePath(const std::string& path);
bool isProtectedAnalyzeDeletePath(const std::string& path);
bool isCriticalAnalyzeDeletePath(const std::string& cleanPath);

bool isSessionSocketFolderName(const std::string& name);
bool isEndpointSecurityCachePath(const std::string& path);

}  // namespace tovra::analyze
