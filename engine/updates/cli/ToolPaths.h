#pragma once

// The updates tool's folders and outside programs, each movable by an environment variable and
// read afresh at every use, and the runner that starts those programs.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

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

struct ProgramResult {
    std::int32_t code = 0;
    std::string out;
};

// Runs a program to its end with the null device as input; its output (and its error output
// when `captureStderr`) is collected, and complete lines are handed to `onLine` as they come.
// A program that cannot be started gives 127 and no output.
ProgramResult runProgram(const std::string& path, const std::vector<std::string>& args,
                         bool captureStderr = false,
                         const std::function<void(const std::string&)>& onLine = {});

}  // namespace tovra::updates
