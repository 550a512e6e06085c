#pragma once

// Where the engine's tools are and the environment each is started with.

#include <optional>
#include <string>
#include <vector>

namespace tovra::engine {

// The folder the tools live in: this program's own folder.
std::string toolDir();

// The tool's path beside this program, or nothing (with the user's sentence on stderr).
std::optional<std::string> toolPath(const std::string& command, const std::string& tool);

std::vector<std::string> currentEnvironment();

// The environment a tool gets: the engine's own, with the run id, the engine version and the
// mapped folders set explicitly, and TOVRA_EVENTS_FD_READY when `relay` is on.
std::vector<std::string> toolEnvironment(const std::vector<std::string>& inherited,
                                         const std::string& run, bool relay,
                                         const std::string& command);

std::string engineVersionText();

}  // namespace tovra::engine
