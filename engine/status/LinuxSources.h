#pragma once

// What the collectors read from a Linux system. Every reader takes the folder that stands for
// /proc or /sys (TOVRA_PROC_ROOT, TOVRA_SYSFS_ROOT), so tests run on fixture trees.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/status/Snapshot.h"

namespace tovra::status::linux_sources {

std::filesystem::path procRoot();
std::filesystem::path sysRoot();

struct CoreTimes {
    double busy = 0;  // seconds: user + system + nice + irq + softirq + steal
    double idle = 0;
};
std::optional<std::vector<CoreTimes>> cpuTimes(const std::filesystem::path& proc);

// Per-core busy percents and the overall percent between two readings; nothing (with the
// reason) when they cannot be compared.
struct CpuPercents {
    std::vector<double> perCore;
    double overall = 0;
};
std::optional<CpuPercents> perCoreUsageFromTimes(const std::vector<CoreTimes>& before,
                                                 const std::vector<CoreTimes>& after,
                                                 double seconds, std::string& error);

struct Loads {
    double load1 = 0, load5 = 0, load15 = 0;
};
std::optional<Loads> loadAverages(const std::filesystem::path& proc);
std::optional<double> uptimeSeconds(const std::filesystem::path& proc);

struct CoreCounts {
    int physical = 0, logical = 0, performance = 0, efficiency = 0;
};
CoreCounts coreCounts(const std::filesystem::path& sys);

// Memory, with the pressure level from the kernel's pressure-stall figures.
std::optional<MemoryStatus> memory(const std::filesystem::path& proc, bool withPressure);
// "critical" when full stalls took 10 % or more of the last 10 s, "warn" when some stall took
// 10 % or more or full stalls 1 % or more, else "normal"; empty without the file.
std::string memoryPressure(const std::string& psiText);

struct Mount {
    std::string device, mountPoint, fsType;
};
std::vector<Mount> mounts(const std::filesystem::path& proc);
bool shouldSkipDiskPartition(const std::string& device, const std::string& mountPoint,
                             const std::string& fsType);
// The whole disk a partition belongs to: sda1 -> sda, nvme0n1p2 -> nvme0n1.
std::string baseDeviceName(const std::string& device, const std::filesystem::path& sys);
bool isRemovable(const std::string& baseName, const std::filesystem::path& sys);

struct DiskBytes {
    std::uint64_t read = 0, written = 0;
};
std::optional<DiskBytes> diskBytes(const std::filesystem::path& proc);

struct InterfaceCounters {
    std::string name;
    std::uint64_t received = 0, sent = 0;
};
std::optional<std::vector<InterfaceCounters>> networkCounters(const std::filesystem::path& proc);
std::string defaultRouteInterface(const std::filesystem::path& proc);
std::map<std::string, std::string> interfaceAddresses();

struct PowerReadings {
    std::vector<BatteryStatus> batteries;
    double batteryTemp = 0, adapterPower = 0, batteryPower = 0, systemPower = 0;
};
PowerReadings power(const std::filesystem::path& sys);

// Graphics from the kernel's DRM devices: busy percent and video memory where the driver
// publishes them.
std::vector<GPUStatus> drmGpus(const std::filesystem::path& sys);

HardwareInfo hardwareStatic(const std::filesystem::path& sys, const std::filesystem::path& proc);
std::string osReleaseValue(const std::string& key);

// The freedesktop Trash of the user's home volume, walked for at most `limit`.
std::pair<std::uint64_t, bool> trashSize(const std::filesystem::path& trash,
                                         std::chrono::milliseconds limit);

}  // namespace tovra::status::linux_sources
