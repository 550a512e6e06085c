#pragma once

// `tovra installer`: installer files left in Downloads, on the Desktop and at the top of the
// home folder (packages, disk images, self-extracting installers, archives), offered for
// permanent removal; old ones, and packages whose exact version is installed, selected.

#include <string>
#include <vector>

#include "engine/runner/apply/CommandContext.h"

namespace tovra::engine {

// Everything after the command word ("--events" already removed); returns the exit status.
int runInstaller(const std::vector<std::string>& args, const CommandContext& ctx);
std::string installerUsage();

}  // namespace tovra::engine
