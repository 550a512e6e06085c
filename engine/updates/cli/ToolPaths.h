#pragma once

// The updates tool's folders and outside programs, each movable by an environment variable and
// read afresh at every use, and how it runs those programs.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/updates/core/ProgramRunner.h"

namespace tovra::updates {

namespace Paths {
std::filesystem::path home();
std::filesystem::path configDir();
std::filesystem::path cacheDir();
std::vector<std::filesystem::path> appDirs();
std::string engineVersion();
std::optional<std::string> brew();
// A program beside this tool (its real file, links resolved), unless `override` names one.
std::optional<std::string> helper(const std::string& name, const std::string& override);
// The tool's own program path, as main() received it.
void setProgramPath(std::string path);
}  // namespace Paths

// Runs a program (see ProgramRunner.h); a stop of this tool reaches it unless the options
// say how to look for one.
ProgramResult runProgram(const std::string& path, const std::vector<std::string>& args,
                         const ProgramOptions& options = {});
ProgramResult runProgram(const std::string& path, const std::vector<std::string>& args,
                         bool captureStderr,
                         const std::function<void(const std::string&)>& onLine = {});

}  // namespace tovra::updates
