#pragma once

// Readers of the output of macOS system programs (pmset, system_profiler, ioreg, diskutil,
// sysctl, vm_stat, scutil, uptime, ps). Linux has none of these programs, so the collectors do
// not run them; the readers stay pure so recorded output can drive them in tests and a
// simulated backend can serve them.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Expected.h"
#include "engine/status/Snapshot.h"

namespace tovra::status::programs {

// ---- Power, battery and thermal ----

struct PowerReport {
    std::string health;
    int cycles = 0;
    int capacity = 0;  // percent
    friend bool operator==(const PowerReport&, const PowerReport&) = default;
};

// The batteries of one `pmset -g batt` output; health, cycles and capacity are copied into each.
std::vector<BatteryStatus> parsePMSet(std::string_view text, const std::string& health, int cycles,
                                      int capacity);
// `system_profiler SPPowerDataType -json`; nothing when the document does not decode or holds
// no battery facts.
std::optional<PowerReport> parseSystemPowerJSON(std::string_view text);
// `system_profiler SPPowerDataType` as text; later lines override earlier ones.
PowerReport parseSystemPowerText(std::string_view text);
// "87%" and " 87 " read 87; anything else 0.
int parsePercentInt(std::string_view text);

struct SmartBatteryHealth {
    int cycles = 0;
    int capacity = 0;  // percent
    friend bool operator==(const SmartBatteryHealth&, const SmartBatteryHealth&) = default;
};
// `ioreg -rn AppleSmartBattery`: cycle count and maximum capacity in percent.
SmartBatteryHealth parseAppleSmartBatteryHealth(std::string_view text);
// Maximum (the raw maximum, else the nominal capacity) over design, rounded, 0 to 100.
int batteryHealthPercent(int design, int nominal, int rawMax);

// Temperature and power of one `ioreg` smart-battery listing; unread values stay 0.
struct SmartBatteryThermal {
    double battery_temp = 0;   // °C
    double system_power = 0;   // W
    double adapter_power = 0;  // W
    double battery_power = 0;  // W
    bool probeDesktopPower = false;
};
SmartBatteryThermal parseAppleSmartBatteryThermal(std::string_view text);

// The fan speed a text power report names; 0 when none reads.
int fanSpeedFromPowerReport(std::string_view text);

// The value of "key" = value on one registry line, quotes removed.
std::optional<std::string> ioRegValueForKey(std::string_view line, std::string_view key);
std::optional<double> parseIORegFloatValue(std::string_view line, std::string_view key);
std::optional<std::int64_t> parseIORegSignedNumber(std::string_view line, std::string_view key);
// The registry prints negative numbers as their unsigned two's complement: 2^64-1 reads -1.
std::optional<std::int64_t> parseIORegSignedInteger(std::string_view text);

// ---- Disks ----

// What `diskutil info <disk>` says of a disk. The error is set when the output names neither
// the internal flag nor the device location, so whether the disk is external is not known.
struct DiskMetadata {
    bool external = false;
    std::string smartStatus = "unknown";
    std::string error;
    friend bool operator==(const DiskMetadata&, const DiskMetadata&) = default;
};
DiskMetadata parseDiskMetadata(std::string_view text);
// "verified", "failing", "unsupported" or "unknown".
std::string normalizeSmartStatus(std::string_view text);

// Readers of `diskutil info -plist` output. The first key of the list that is present with an
// integer after it answers; an integer that does not read is an error, not a move to the next.
base::Expected<std::uint64_t, std::string> extractPlistUint(
    std::string_view text, const std::vector<std::string_view>& keys);
std::optional<bool> extractPlistBool(std::string_view text, std::string_view key);
std::optional<std::string> extractPlistString(std::string_view text, std::string_view key);

// External flag and SMART status from `diskutil info -plist` output; nothing unless it names
// both "Internal" and "SMARTStatus".
std::optional<DiskMetadata> diskMetadataFromPlist(std::string_view text);

struct FinderDiskSpace {
    std::uint64_t free = 0, capacity = 0;
    friend bool operator==(const FinderDiskSpace&, const FinderDiskSpace&) = default;
};
// Finder's "free, capacity" reply for the start-up disk (osascript); both must be above 0.
base::Expected<FinderDiskSpace, std::string> parseFinderDiskSpace(std::string_view text);

// The whole-disk name of a macOS device path: /dev/disk3s1s1 gives disk3.
std::string baseDeviceName(std::string_view device);

// ---- Processor and hardware ----

struct CoreTopology {
    int performance = 0, efficiency = 0;
    friend bool operator==(const CoreTopology&, const CoreTopology&) = default;
};
// `sysctl -n hw.perflevel0.logicalcpu hw.perflevel1.logicalcpu`; 0 and 0 unless both read.
CoreTopology parseCoreTopology(std::string_view text);

struct HardwareModel {
    std::string model, cpuModel;
    friend bool operator==(const HardwareModel&, const HardwareModel&) = default;
};
// `system_profiler SPHardwareDataType`: the model name and the chip or processor name.
HardwareModel parseHardwareModel(std::string_view text);
// The highest refresh rate below 500 Hz named in `system_profiler SPDisplaysDataType`, as
// "120Hz"; empty when there is none.
std::string parseRefreshRate(std::string_view text);
// The whole part of the first number in the text: "@ 120.00" reads 120, ".5" reads 0.
int parseInt(std::string_view text);

// The 1-, 5- and 15-minute load averages at the end of an `uptime` line.
base::Expected<std::array<double, 3>, std::string> parseUptimeLoadAverages(std::string_view text);

struct CpuEstimate {
    std::vector<double> perCore;
    double usage = 0;
};
// Processor use from the `ps -Aceo pcpu` column: the sum over all processes, limited to what
// `cores` can do, shared evenly between the cores (at least one).
CpuEstimate cpuFromProcessTable(std::string_view text, int cores);

// Graphics processors of `system_profiler -json SPDisplaysDataType`, usage unknown (-1). A
// report naming none gives one notice entry; a document that does not decode is an error.
base::Expected<std::vector<GPUStatus>, std::string> parseDisplaysReport(std::string_view text);
// The graphics busy percent of one `powermetrics --samplers gpu_power` sample; -1 when absent.
double gpuUsageFromPowermetrics(std::string_view text);

// ---- Memory ----

// `sysctl -n kern.memorystatus_vm_pressure_level`: "normal", "warn", "critical" or empty.
std::string memoryPressureFromSysctl(std::string_view text);
// File-backed memory in bytes from `vm_stat`, at the page size its first line names (4096
// when it names none); 0 when no file-backed count reads.
std::uint64_t fileBackedBytesFromVmStat(std::string_view text);

// ---- Network and proxy ----

// The interface of `route -n get default`; empty when none is named.
std::string defaultRouteInterfaceFromRoute(std::string_view text);

// The value of "key : value" in `scutil --proxy` output; empty when the key is absent.
std::string scutilProxyValue(std::string_view text, std::string_view key);
// The first enabled proxy of the system settings, in the order SOCKS, HTTPS, HTTP, automatic
// configuration, automatic discovery; nothing when none is enabled.
std::optional<ProxyStatus> collectProxyFromScutilOutput(std::string_view text);
// "host:port", the host alone when the port is empty or not a number, empty without a host.
std::string joinHostPort(std::string_view host, std::string_view port);

// The desktop's own proxy settings, read by the same rules as the system settings above:
// GNOME's from `gsettings list-recursively org.gnome.system.proxy`, KDE's from the
// "[Proxy Settings]" group of kioslaverc. Nothing when the desktop sets no proxy.
std::optional<ProxyStatus> proxyFromGsettings(std::string_view text);
std::optional<ProxyStatus> proxyFromKioslaverc(std::string_view text);

}  // namespace tovra::status::programs
