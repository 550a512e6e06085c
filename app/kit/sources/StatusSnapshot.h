#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/kit/sources/SensorsSnapshot.h"
#include "app/kit/sources/SnapshotReadError.h"
#include "base/Expected.h"
#include "platform/DiskSpace.h"

namespace tovra::kit {

// One sample of `tovra status --json` (or one line of its watch stream). Every field may be
// missing or null and is then absent; a value that is present must have its field's JSON type,
// or the whole sample is refused: a sample with a dropped value must never be shown as live.
struct StatusSnapshot {
    using Int = std::int64_t;
    using UInt = std::uint64_t;
    template <typename T>
    using Opt = std::optional<T>;

    struct Hardware {
        Opt<std::string> model, cpuModel, totalRAM, diskSize, osVersion, refreshRate;
        friend bool operator==(const Hardware&, const Hardware&) = default;
    };
    struct CPU {
        Opt<double> usage;
        Opt<std::vector<double>> perCore;
        Opt<bool> perCoreEstimated;
        Opt<double> load1, load5, load15;
        Opt<Int> coreCount, logicalCPU, pCoreCount, eCoreCount;
        friend bool operator==(const CPU&, const CPU&) = default;
    };
    struct GPU {
        Opt<std::string> name;
        Opt<double> usage;  // negative: the tool has no measurement
        Opt<Int> coreCount;
        friend bool operator==(const GPU&, const GPU&) = default;
    };
    struct Memory {
        Opt<UInt> used, total, available;
        Opt<double> usedPercent;
        Opt<UInt> swapUsed, swapTotal, cached;
        Opt<std::string> pressure;
        friend bool operator==(const Memory&, const Memory&) = default;
    };
    struct Disk {
        Opt<std::string> mount, device;
        Opt<UInt> used, total;
        Opt<double> usedPercent;
        Opt<bool> external;
        Opt<std::string> smartStatus;
        Opt<UInt> purgeable;
        // What the user can write; older engines leave it out.
        Opt<UInt> available;
        Opt<bool> home;  // holds the user's home folder
        friend bool operator==(const Disk&, const Disk&) = default;
        // `available`, else total minus used (which counts root's reserve as free); none
        // without a total.
        std::optional<UInt> freeBytes() const;
        // The disk as df counts it (used, and `freeBytes` as available); none without a total,
        // a used figure, or with used over the total.
        std::optional<platform::DiskSpace> space() const;
    };
    struct DiskIO {
        Opt<double> readRate, writeRate;
        friend bool operator==(const DiskIO&, const DiskIO&) = default;
    };
    struct Network {
        Opt<std::string> name;
        Opt<double> rxRate, txRate;
        Opt<std::string> ip;
        friend bool operator==(const Network&, const Network&) = default;
    };
    struct NetworkHistory {
        Opt<std::vector<double>> rx, tx;
        friend bool operator==(const NetworkHistory&, const NetworkHistory&) = default;
    };
    struct Proxy {
        Opt<bool> enabled;
        Opt<std::string> type, host;
        friend bool operator==(const Proxy&, const Proxy&) = default;
    };
    struct Battery {
        Opt<double> percent;
        Opt<std::string> status, timeLeft, health;
        Opt<Int> cycleCount, capacity;
        friend bool operator==(const Battery&, const Battery&) = default;
    };
    struct Thermal {
        Opt<double> cpuTemp, gpuTemp, batteryTemp;
        Opt<Int> fanSpeed, fanCount;
        Opt<double> systemPower, adapterPower, batteryPower;
        friend bool operator==(const Thermal&, const Thermal&) = default;
    };
    struct Sensor {
        Opt<std::string> label;
        Opt<double> value;
        Opt<std::string> unit;
        friend bool operator==(const Sensor&, const Sensor&) = default;
    };
    struct Bluetooth {
        Opt<std::string> name;
        Opt<bool> connected;
        Opt<std::string> battery;
        friend bool operator==(const Bluetooth&, const Bluetooth&) = default;
    };
    struct Process {
        Opt<Int> pid;
        Opt<std::string> name;
        Opt<double> cpu, memory;
        Opt<UInt> memoryBytes;
        friend bool operator==(const Process&, const Process&) = default;
    };
    struct ZombieParent {
        Opt<Int> pid;
        Opt<std::string> name;
        Opt<Int> count;
        friend bool operator==(const ZombieParent&, const ZombieParent&) = default;
    };
    struct ProcessAlert {
        Opt<Int> pid;
        Opt<std::string> name;
        Opt<double> cpu, threshold;
        Opt<std::string> window, status;
        friend bool operator==(const ProcessAlert&, const ProcessAlert&) = default;
    };

    Opt<std::string> collectedAt;
    Opt<std::string> host;
    Opt<std::string> platform;
    Opt<std::string> uptime;
    Opt<UInt> uptimeSeconds;
    Opt<UInt> procs;
    Opt<Hardware> hardware;
    Opt<Int> healthScore;
    Opt<std::string> healthScoreMsg;
    Opt<CPU> cpu;
    Opt<std::vector<GPU>> gpu;
    Opt<Memory> memory;
    Opt<std::vector<Disk>> disks;
    Opt<UInt> trashSize;
    Opt<bool> trashApprox;
    Opt<DiskIO> diskIO;
    Opt<std::vector<Network>> network;
    Opt<NetworkHistory> networkHistory;
    Opt<Proxy> proxy;
    Opt<std::vector<Battery>> batteries;
    Opt<Thermal> thermal;
    Opt<std::vector<Sensor>> sensors;
    Opt<SensorsSnapshot> sensorsDetail;
    Opt<std::vector<Bluetooth>> bluetooth;
    Opt<std::vector<Process>> topProcesses;
    Opt<bool> processStale;
    Opt<Int> zombieCount;
    Opt<std::vector<ZombieParent>> zombieParents;
    Opt<std::vector<ProcessAlert>> processAlerts;

    friend bool operator==(const StatusSnapshot&, const StatusSnapshot&) = default;

    // One watch line (without its line break) or a whole one-shot output; nothing when it is not
    // a readable sample. Keeps no state between calls.
    static std::optional<StatusSnapshot> decode(std::string_view line);
    // The same, with the key that refused the sample.
    static base::Expected<StatusSnapshot, SnapshotReadError> read(std::string_view line);

    // The volume mounted at "/", else the first internal one.
    std::optional<Disk> bootDisk() const;
    // The disk that holds the home folder; none when the reading marks none.
    std::optional<Disk> homeDisk() const;
    // Batteries with a known charge (0 counts), in list order.
    std::vector<Battery> presentBatteries() const;
    // Sums of the positive receive and send rates over every interface.
    std::pair<double, double> networkTotals() const;
    // The hotter of the processor and graphics temperatures that are above zero.
    std::optional<double> hottest() const;
};

}  // namespace tovra::kit
