#pragma once

// Snapshots a volume keeps of itself: space that only a snapshot holds shows in no folder, so
// the disk view says how many there are. macOS lists them with tmutil; on Linux the real
// backend lists the btrfs snapshots (subvolumes made from another) found below the volume's
// subvolume, which any user may read, and answers ENOTSUP on other file systems.
// TOVRA_SIM_LOCAL_SNAPSHOTS names a JSON file {"snapshots": ["name", …]} that the simulated
// backend lists as tmutil names them.

#include <string>
#include <system_error>
#include <vector>

#include "base/Expected.h"

namespace tovra::platform {

struct LocalSnapshotList {
    enum class Naming {
        tmutil,  // the system's own snapshots are among them, told apart by their names
        btrfs,   // every one is a snapshot someone made; names are paths below the volume
    };
    Naming naming = Naming::btrfs;
    std::vector<std::string> names;
};

base::Expected<LocalSnapshotList, std::error_code> listLocalSnapshots(const std::string& volume);

}  // namespace tovra::platform
