#pragma once

// `tovra purge`: the build folders of software projects (node_modules, target, build, caches
// of Python, Gradle and web frameworks) inside the scan folders of purge-paths.list, offered
// for permanent removal; those of projects touched this week or kept in a synced folder are
// listed but not selected.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/runner/apply/CommandContext.h"

namespace tovra::engine {

// Everything after the command word ("--events" already removed); returns the exit status.
int runPurge(const std::vector<std::string>& args, const CommandContext& ctx);
std::string purgeUsage();

// "<1d", "<Nd" within a week, "Nd", "Nmo", "Ny": how long ago a project changed.
std::string projectAgeLabel(std::int64_t seconds);

}  // namespace tovra::engine
