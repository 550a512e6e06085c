#pragma once

// What the Optimize screen shows of this machine beside its task list: memory, disk and uptime
// sampled when a check begins, the programs that hold the databases the vacuum task compacts,
// and the machine's model, processor, memory and system version. All from the kernel's files
// (/proc, /sys/class/dmi/id) and /etc/os-release, read under a root so tests use fixtures.

#include <sys/types.h>
#include <QString>
#include <optional>
#include <set>
#include <string>

#include "app/kit/features/optimize/OptimizeStore.h"
#include "app/kit/shared/HomeVolume.h"

namespace tovra::kit {

namespace OptimizeSamplers {

// Memory and uptime from <procRoot>/meminfo and <procRoot>/uptime, disk from `volume`. Used
// memory is what the kernel cannot hand out (total less available); when meminfo cannot be
// read it is 0 and the total is `physicalMemory`.
OptimizeStore::SystemInfo systemInfo(const QString& procRoot, qint64 physicalMemory,
                                     const VolumeFacts& volume);
std::optional<OptimizeStore::SystemInfo> currentSystemInfo();

// The identifiers (OptimizeStore::databaseApps) of the known programs that `uid` runs, by the
// executable file the kernel started for each process under <procRoot>.
std::set<std::string> runningApps(const QString& procRoot, uid_t uid);
std::set<std::string> currentRunningApps();

}  // namespace OptimizeSamplers

// The machine card's fixed facts; each is none when its file is missing or says nothing useful.
struct MachineFacts {
    std::optional<QString> model;          // /sys/class/dmi/id: vendor and product name
    std::optional<QString> processor;      // /proc/cpuinfo: the first model name
    std::optional<qint64> memory;          // /proc/meminfo: MemTotal in bytes
    std::optional<QString> systemVersion;  // /etc/os-release: PRETTY_NAME, else NAME VERSION

    // `root` stands for "/".
    static MachineFacts read(const QString& root);
    // Read once per process.
    static const MachineFacts& current();
    bool operator==(const MachineFacts&) const = default;
};

}  // namespace tovra::kit
