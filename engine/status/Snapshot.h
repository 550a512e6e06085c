#pragma once

// The status record tovra-status prints: one indented document, or one compact line per
// sample. Key names, order, types and units are read by the app; none may change. A list its
// collector did not produce is null (an absent optional), a produced empty list is [].

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovra::status {

using TimePoint = std::chrono::system_clock::time_point;

struct HardwareInfo {
    std::string model, cpu_model, total_ram, disk_size, os_version, refresh_rate;
    friend bool operator==(const HardwareInfo&, const HardwareInfo&) = default;
};

struct CPUStatus {
    double usage = 0;
    std::optional<std::vector<double>> per_core;
    bool per_core_estimated = false;
    double load1 = 0, load5 = 0, load15 = 0;
    int core_count = 0;
    int logical_cpu = 0;
    int p_core_count = 0, e_core_count = 0;
};

struct GPUStatus {
    std::string name;
    double usage = -1;
    double memory_used = 0, memory_total = 0;
    int core_count = 0;
    std::string note;
};

struct MemoryStatus {
    std::uint64_t used = 0, total = 0, available = 0;
    double used_percent = 0;
    std::uint64_t swap_used = 0, swap_total = 0, cached = 0;
    std::string pressure;
};

struct DiskStatus {
    std::string mount, device;
    std::uint64_t used = 0, total = 0;
    double used_percent = 0;
    std::string fstype;
    bool external = false;
    std::string smart_status = "unknown";
    std::uint64_t purgeable = 0;  // omitted when 0
    // What the user can still write: the blocks kept back for root are neither used nor free.
    std::uint64_t available = 0;
    bool home = false;  // holds the user's home folder; written only when true
};

struct DiskIOStatus {
    double read_rate = 0, write_rate = 0;
};

struct NetworkStatus {
    std::string name;
    double rx_rate_mbs = 0, tx_rate_mbs = 0;
    std::string ip;
    bool defaultRoute = false;   // not written
    bool defaultTunnel = false;  // not written
};

struct NetworkHistory {
    std::optional<std::vector<double>> rx_history, tx_history;
};

struct ProxyStatus {
    bool enabled = false;
    std::string type, host;
    bool isTunnel = false;  // not written
};

struct BatteryStatus {
    double percent = 0;
    std::string status, time_left, health;
    int cycle_count = 0;
    int capacity = 0;
};

struct ThermalStatus {
    double cpu_temp = 0, gpu_temp = 0, battery_temp = 0;
    int fan_speed = 0, fan_count = 0;
    double system_power = 0, adapter_power = 0, battery_power = 0;
    bool probeDesktopPower = false;  // not written
};

struct SensorReading {
    std::string label;
    double value = 0;
    std::string unit, note;
};

struct BluetoothDevice {
    std::string name;
    bool connected = false;
    std::string battery;
};

struct ProcessInfo {
    int pid = 0, ppid = 0;
    std::string state;  // not written
    std::string name, command;
    double cpu = 0, memory = 0;
    std::uint64_t memory_bytes = 0;  // omitted when 0
};

struct ZombieParent {
    int pid = 0;
    std::string name;
    int count = 0;
    friend bool operator==(const ZombieParent&, const ZombieParent&) = default;
};

struct ProcessWatchConfig {
    bool enabled = true;
    double cpu_threshold = 100;
    std::string window = "5m0s";
};

struct ProcessAlert {
    int pid = 0;
    std::string name, command;  // command omitted when empty
    double cpu = 0, threshold = 0;
    std::string window;
    TimePoint triggered_at{};
    std::string status = "active";
};

struct MetricsSnapshot {
    TimePoint collected_at{};
    std::string host, platform, uptime;
    std::uint64_t uptime_seconds = 0, procs = 0;
    HardwareInfo hardware;
    int health_score = 0;
    std::string health_score_msg;
    CPUStatus cpu;
    std::optional<std::vector<GPUStatus>> gpu;
    MemoryStatus memory;
    std::optional<std::vector<DiskStatus>> disks;
    std::uint64_t trash_size = 0;
    bool trash_approx = false;
    DiskIOStatus disk_io;
    std::optional<std::vector<NetworkStatus>> network;
    NetworkHistory network_history;
    ProxyStatus proxy;
    std::optional<std::vector<BatteryStatus>> batteries;
    ThermalStatus thermal;
    std::optional<std::vector<SensorReading>> sensors;
    std::string sensors_detail;  // raw JSON; omitted when empty
    std::optional<std::vector<BluetoothDevice>> bluetooth;
    std::optional<std::vector<ProcessInfo>> top_processes;
    std::optional<TimePoint> process_collected_at;
    std::optional<bool> process_stale;
    std::optional<int> zombie_count;
    std::optional<std::vector<ZombieParent>> zombie_parents;
    std::optional<bool> zombie_parents_complete;
    ProcessWatchConfig process_watch;
    std::optional<std::vector<ProcessAlert>> process_alerts;
};

// The document; nothing when a number is not finite (it cannot be written).
std::optional<std::string> snapshotJson(const MetricsSnapshot& snapshot, bool indented);

// Whether the snapshot carries anything worth printing.
bool hasData(const MetricsSnapshot& snapshot);

// A one-shot sample of one figure alone, for a caller that shows nothing else (the menu-bar
// agent's reading beside its icon, taken once a minute): its document holds the collection time
// and the keys that figure is read from, written as in the full document; every other key is
// left out, so no reader takes a section that was not collected for empty.
enum class Reading { health, cpu, memory, disk, temperature };
std::optional<Reading> readingNamed(std::string_view name);
const char* readingName(Reading reading);
std::optional<std::string> readingJson(const MetricsSnapshot& snapshot, Reading reading,
                                       bool indented);
// Whether a reading's sample holds its figure (a disk reading's empty volume list counts, as
// the full document's does).
bool hasData(const MetricsSnapshot& snapshot, Reading reading);

// RFC 3339 in the local zone, fraction to at most nine digits without trailing zeros, "Z" for
// a zero offset.
std::string rfc3339(TimePoint t);
// Hours, minutes, seconds ("5m0s", "1m30s", "1.5s", "500ms", "0s").
std::string durationText(std::chrono::nanoseconds d);
// Shortest text that reads back as the same double; exponent form only below 1e-6 or from 1e21.
std::optional<std::string> numberText(double v);

}  // namespace tovra::status
