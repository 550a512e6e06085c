#pragma once

// One collector per process: a fast collection (processor, memory, volumes, disk traffic,
// network and, on request, processes) that the dashboard and the watch stream can afford every
// second, and a full one that adds everything slow. A fast snapshot is completed with the slow
// parts of the last full collection, so every snapshot carries every section.

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/status/LinuxSources.h"
#include "engine/status/ProcessWatch.h"
#include "engine/status/Processes.h"
#include "engine/status/Snapshot.h"
#include "platform/DiskSpace.h"

namespace tovra::status {

enum class CollectionMode { fast = 0, fastWithProcesses = 1, full = 2 };

struct CollectionSchedule {
    bool hasSnapshot = false;
    std::optional<TimePoint> lastFullAttemptAt, lastProcessAttemptAt;

    CollectionMode nextMode(TimePoint now) const;
};

struct CollectionResult {
    MetricsSnapshot data;
    std::optional<std::string> error;
    CollectionMode mode = CollectionMode::fast;
    TimePoint completedAt{};
};

// The volumes worth showing, from the mount table in order: one per whole disk (its first
// partition listed), of at least 1 GiB, internal ones first, at most three; the volume that holds
// `home` is always among them, marked, even on a disk already listed.
struct DiskSources {
    std::function<std::optional<platform::DiskSpace>(const std::string& mountPoint)> space;
    std::function<std::string(const linux_sources::Mount&)> deviceKey;  // its whole disk
    std::function<bool(const linux_sources::Mount&, const std::string& key)> external;
};
std::vector<DiskStatus> pickDisks(const std::vector<linux_sources::Mount>& mounts,
                                  const std::string& home, const DiskSources& sources);

// What the loops do with each result.
void recordResult(CollectionSchedule& schedule, const CollectionResult& result);

// Runs every function on a worker of its own; the answer joins the errors with "; " in the
// order the functions finished. A function that throws counts as "collector panic: …".
std::optional<std::string> collectConcurrently(
    const std::vector<std::function<std::optional<std::string>()>>& functions);

// The desktop's proxy settings as read: GNOME's `gsettings list-recursively` output and KDE's
// kioslaverc, each absent where that desktop keeps none.
struct DesktopProxySettings {
    std::optional<std::string> gsettings, kioslaverc;
};
DesktopProxySettings readDesktopProxySettings();

// The proxy in effect: the *_proxy variables (user and password never shown), else the desktop's
// settings (GNOME's, then KDE's), else active tunnel interfaces. `counters`: every interface's
// byte counters, not the few the network list keeps, so a VPN tunnel counts whether or not it
// carries the default route or moved bytes just now.
ProxyStatus collectProxy(const std::vector<linux_sources::InterfaceCounters>& counters,
                         const DesktopProxySettings& desktop);
std::string parseProxyHost(const std::string& value);

// Graphics from nvidia-smi where no kernel driver publishes them: its CSV lines, or the notices
// for a missing program (nothing) and an answer without a line.
std::optional<std::string> runNvidiaSmi();
std::vector<GPUStatus> nvidiaGpus(const std::optional<std::string>& output);
std::vector<std::string> currentEnvironmentForPrograms();

// The environment for programs the collectors run: no LC_* or LANG, then LC_ALL=C.
std::vector<std::string> cLocaleEnv(const std::vector<std::string>& environment);

class Collector {
  public:
    explicit Collector(ProcessWatchOptions watch);
    ~Collector();

    CollectionResult collectMode(CollectionMode mode);
    std::pair<MetricsSnapshot, std::optional<std::string>> collectFast(bool withProcesses);
    std::pair<MetricsSnapshot, std::optional<std::string>> collectFull();
    // What one reading is read from, collected as the full collection collects it, one source
    // after another on this thread; the temperature reading's sensors detail is the caller's.
    std::pair<MetricsSnapshot, std::optional<std::string>> collectReading(Reading reading);

  private:
    struct Metrics;
    struct Enrichment;
    struct ProcessEnrichment;

    std::optional<std::string> collectCpu(bool full, CPUStatus& out);
    std::optional<std::string> collectMemory(bool full, MemoryStatus& out);
    std::vector<NetworkStatus> collectNetwork(TimePoint now, bool full);
    DiskIOStatus collectDiskIO(TimePoint now);
    std::optional<std::string> collectDisks(bool full, std::vector<DiskStatus>& out);
    std::optional<std::string> collectProcesses(Metrics& m);
    ThermalStatus collectThermal(const struct PowerSnapshot& power);
    std::vector<GPUStatus> collectGpu(TimePoint now);
    std::vector<BluetoothDevice> collectBluetooth(TimePoint now);
    MetricsSnapshot snapshotFromMetrics(TimePoint now, const Metrics& m);
    void applyEnrichment(MetricsSnapshot& s, bool hasProcesses);
    void cacheProcessEnrichment(const MetricsSnapshot& s);

    ProcessWatchConfig watchConfig_;
    std::mutex watchMu_;
    std::unique_ptr<ProcessWatcher> watcher_;
    ProcReader procReader_;

    std::optional<std::vector<double>> lastCoreTimesBusy_;
    std::vector<std::pair<double, double>> lastCoreTimes_;  // busy, idle seconds
    std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> prevNet_;
    std::optional<TimePoint> lastNetAt_;
    std::vector<double> rxHistory_, txHistory_;  // oldest first, at most 120
    std::map<std::string, std::string> cachedIPs_;
    std::optional<TimePoint> lastIPAt_;
    std::string defaultInterface_;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> prevDiskIO_;
    std::optional<TimePoint> lastDiskAt_;
    HardwareInfo cachedHW_;
    std::optional<TimePoint> lastHWAt_;
    std::vector<GPUStatus> cachedGPU_;
    std::optional<TimePoint> lastGPUAt_;
    std::vector<BluetoothDevice> lastBT_;
    std::optional<TimePoint> lastBTAt_;

    std::unique_ptr<Enrichment> enrichment_;
    std::unique_ptr<ProcessEnrichment> processEnrichment_;
};

}  // namespace tovra::status
