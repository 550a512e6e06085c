#pragma once

// Snapshots a volume keeps of itself: space that only a snapshot holds shows in no folder, so
// the disk view says how many there are. macOS lists them with tmutil; Linux has no common
// facility for it, so the real backend reports that it cannot tell (ENOTSUP) and
// TOVRA_SIM_LOCAL_SNAPSHOTS names a JSON file {"snapshots": ["name", …]} that the simulated
// backend lists, in the form tmutil prints them.

#include <string>
#include <system_error>
#include <vector>

#include "base/Expected.h"

namespace tovra::platform {

base::Expected<std::vector<std::string>, std::error_code> listLocalSnapshots(
    const std::string& volume);

}  // namespace tovra::platform
