/*
 * Gathers processor, memory, disk, network, power, process and Bluetooth figures into one
 * MetricsSnapshot. collectMode runs either a fast or a full collection, whose functions run
 * concurrently, fill a Metrics record and are joined before snapshotFromMetrics reads it. A full
 * collection leaves its slow sections in enrichment_, and applyEnrichment lays them over later
 * fast snapshots; process results are kept the same way for collections that skip them. Rates need
 * earlier counters, so the collector keeps the previous readings between calls. CollectionSchedule
 * picks the next mode from the times that recordResult stores, and collectReading serves one-off
 * readings.
 */
#include "engine/status/Collector.h"

#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <sstream>
#include <thread>

#include "base/Process.h"
#include "engine/status/Bluetooth.h"
#include "engine/status/LinuxSources.h"
#include "engine/status/Score.h"
#include "engine/units/Units.h"
#include "platform/DiskSpace.h"
#include "platform/Paths.h"

extern char** environ;

namespace tovra::status {
namespace ls = linux_sources;
using Clock = std::chrono::system_clock;
using namespace std::chrono_literals;

struct PowerSnapshot {
    ls::PowerReadings readings;
};

// The sections of one collection. Concurrent functions write to it without a lock, which works
// because each fills fields of its own and nothing reads them until all have ended. An empty
// optional means the section gave nothing.
struct Collector::Metrics {
    CPUStatus cpu;
    MemoryStatus mem;
    std::optional<std::vector<DiskStatus>> disks;
    std::uint64_t trashSize = 0;
    bool trashApprox = false;
    DiskIOStatus diskIO;
    std::optional<std::vector<NetworkStatus>> net;
    ProxyStatus proxy;
    std::optional<std::vector<BatteryStatus>> batteries;
    ThermalStatus thermal;
    std::optional<std::vector<GPUStatus>> gpu;
    std::optional<std::vector<BluetoothDevice>> bluetooth;
    std::vector<ProcessInfo> allProcs;
    bool hasProcesses = false;
    bool parentsAvailable = false;
};

namespace {

// The Trash's two folders as their entries come and go: anything that fills or empties the
// Trash changes one of them.
struct TrashStamp {
    // -1 stands for a folder that cannot be examined, so its appearing or vanishing changes the
    // stamp as well.
    std::int64_t filesNs = -1, infoNs = -1;
    friend bool operator==(const TrashStamp&, const TrashStamp&) = default;
};

TrashStamp readTrashStamp() {
    auto at = [](const std::filesystem::path& folder) -> std::int64_t {
        struct stat st {};
        if (::stat(folder.c_str(), &st) != 0)
            return -1;
        // Seconds and nanoseconds are merged into one number: 2 s and 5 ns become 2000000005. Two
        // changes within the same second therefore still differ where the file system records that
        // finely.
        return std::int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    };
    const std::filesystem::path trash = platform::dataHome() / "Trash";
    return {at(trash / "files"), at(trash / "info")};
}

}  // namespace

// The sections a fast collection does not measure, or measures in less detail, as the last full
// one left them. applyEnrichment copies them onto each snapshot, so a field added here needs a
// line there and in collectFull.
struct Collector::Enrichment {
    HardwareInfo hardware;
    int pCores = 0, eCores = 0;
    std::uint64_t memoryCached = 0;
    std::string memoryPressure;
    std::vector<DiskStatus> disks;
    // Set once a full collection has listed the disks, and kept through later ones that fail to.
    bool hasDisks = false;
    std::optional<std::vector<GPUStatus>> gpu;
    std::uint64_t trashSize = 0;
    bool trashApprox = false;
    TrashStamp trashStamp;  // the Trash as it was when it was measured
    ProxyStatus proxy;
    std::optional<std::vector<BatteryStatus>> batteries;
    ThermalStatus thermal;
    std::optional<std::vector<BluetoothDevice>> bluetooth;
};

// The process sections of the last snapshot that read the process table, shown again, marked
// stale, by collections that do not read it.
struct Collector::ProcessEnrichment {
    std::optional<std::vector<ProcessInfo>> top;
    TimePoint collectedAt{};
    int zombieCount = 0;
    std::optional<std::vector<ZombieParent>> zombieParents;
    bool complete = false;
    std::optional<std::vector<ProcessAlert>> alerts;
};

namespace {

struct Host {
    std::string name, platform;
    std::uint64_t uptime = 0, procs = 0;
};

// `counted`: the processes the collection just read, which spares a second walk of /proc.
Host hostInfo(std::optional<std::uint64_t> counted) {
    Host h;
    // One byte less than the buffer is offered, so the name ends in a zero even if it is cut.
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) == 0)
        h.name = name;
    h.uptime = static_cast<std::uint64_t>(ls::uptimeSeconds(ls::procRoot()).value_or(0));
    std::error_code ec;
    if (counted)
        h.procs = *counted;
    else
        for (const auto& e : std::filesystem::directory_iterator(ls::procRoot(), ec)) {
            // A folder of /proc whose name is all digits is a process. The error code makes an
            // unreadable /proc count as 0 where opening it would otherwise throw.
            const std::string n = e.path().filename().string();
            if (!n.empty() &&
                std::all_of(n.begin(), n.end(), [](unsigned char c) { return std::isdigit(c); }))
                ++h.procs;
        }
    // Distributions without a version number, as rolling ones may be, show the kernel release
    // instead. A VERSION_ID of 24.04 gives "linux 24.04".
    std::string version = ls::osReleaseValue("VERSION_ID");
    if (version.empty()) {
        utsname u{};
        if (::uname(&u) == 0)
            version = u.release;
    }
    h.platform = "linux " + version;
    return h;
}

// The score follows from the snapshot's own sections, so it is recomputed whenever they change.
void scoreSnapshot(MetricsSnapshot& s) {
    // Sections that were not read are scored as empty lists, so a machine without batteries needs
    // no special case here.
    const Score score = calculateHealthScore(
        s.cpu, s.memory, s.disks.value_or(std::vector<DiskStatus>{}), s.disk_io, s.thermal,
        s.batteries.value_or(std::vector<BatteryStatus>{}), s.uptime_seconds);
    s.health_score = score.score;
    s.health_score_msg = score.message;
}

}  // namespace

// The first collection is fast so that something can be shown soon; the next is full, as none has
// been attempted yet. With the last full one at 0 s and the last process read at 9.5 s, 10 s gives
// fast, 10.5 s fast with processes, and 30 s full.
CollectionMode CollectionSchedule::nextMode(TimePoint now) const {
    if (!hasSnapshot)
        return CollectionMode::fast;
    if (!lastFullAttemptAt || now - *lastFullAttemptAt >= 30s)
        return CollectionMode::full;
    if (!lastProcessAttemptAt || now - *lastProcessAttemptAt >= 1s)
        return CollectionMode::fastWithProcesses;
    return CollectionMode::fast;
}

// Attempts are stamped whether or not they reported errors, so a failing full collection is not
// repeated at once. A full one reads the processes too and therefore sets both times.
void recordResult(CollectionSchedule& schedule, const CollectionResult& r) {
    if (r.mode == CollectionMode::full)
        schedule.lastFullAttemptAt = r.completedAt;
    if (r.mode == CollectionMode::full || r.mode == CollectionMode::fastWithProcesses)
        schedule.lastProcessAttemptAt = r.completedAt;
    // A default time means the result carries no snapshot, and the schedule then keeps asking for
    // a first one.
    if (r.data.collected_at != TimePoint{})
        schedule.hasSnapshot = true;
}

namespace {

// A watch collects every second or so: its workers wait for the next collection instead of
// being made and unmade each time, which cost more than the collection itself. Each function
// still runs on a worker of its own. Never destroyed: idle workers may outlive main.
class CollectionWorkers {
  public:
    // Runs every job and returns when all have ended.
    void run(std::vector<std::function<void()>> jobs) {
        // These locals are shared with the queued jobs by reference, so run must not return before
        // the count reaches zero. Jobs must not throw: the count would never drop, and an
        // exception leaving a worker thread ends the program. collectConcurrently catches them for
        // that reason.
        std::mutex doneMu;
        std::condition_variable doneCv;
        std::size_t left = jobs.size();
        {
            std::lock_guard lock(mu_);
            for (auto& job : jobs) {
                // The count falls and the waiter is notified under doneMu, so run cannot wake and
                // destroy the mutex and condition while a worker is still notifying.
                queue_.push_back([&, job = std::move(job)] {
                    job();
                    std::lock_guard done(doneMu);
                    if (--left == 0)
                        doneCv.notify_all();
                });
                // Starts a thread only when the idle and starting ones cannot cover the queue.
                // With 2 idle workers and 5 jobs, the first two jobs start none and the other
                // three start one each. Starting threads are counted, or each further job would
                // start too many.
                if (idle_ + starting_ < queue_.size()) {
                    ++starting_;
                    std::thread([this] { work(); }).detach();
                }
            }
        }
        cv_.notify_all();
        std::unique_lock done(doneMu);
        doneCv.wait(done, [&] { return left == 0; });
    }

  private:
    void work() {
        // mu_ is held from here to the wait, so the worker moves from starting to idle without a
        // moment in which run could miss it.
        std::unique_lock lock(mu_);
        --starting_;
        for (;;) {
            ++idle_;
            // A worker without a job for 30 seconds ends its thread. idle_ is lowered under the
            // lock before that, so run does not count on a worker that is leaving.
            const bool got =
                cv_.wait_for(lock, std::chrono::seconds(30), [&] { return !queue_.empty(); });
            --idle_;
            if (!got)
                return;
            // The job is taken out under the lock and run without it, so the other workers can
            // take theirs and new jobs can be queued meanwhile.
            std::function<void()> job = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            job();
            lock.lock();
        }
    }

    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> queue_;
    std::size_t idle_ = 0, starting_ = 0;
};

CollectionWorkers& collectionWorkers() {
    static auto* workers = new CollectionWorkers;
    return *workers;
}

}  // namespace

// Runs all functions and returns their errors joined by "; ", or nothing if none failed. One
// failure does not stop the others. The errors stand in the order the functions ended, which may
// change from run to run.
std::optional<std::string> collectConcurrently(
    const std::vector<std::function<std::optional<std::string>()>>& functions) {
    std::mutex mu;
    std::optional<std::string> joined;
    std::vector<std::function<void()>> jobs;
    for (const auto& f : functions)
        jobs.push_back([&, f] {
            std::optional<std::string> error;
            // An exception becomes an ordinary error text here, since it must not reach the worker
            // thread.
            try {
                error = f();
            } catch (const std::exception& e) {
                error = std::string("collector panic: ") + e.what();
            } catch (...) {
                error = "collector panic: unknown";
            }
            if (!error)
                return;
            std::lock_guard lock(mu);
            joined = joined ? *joined + "; " + *error : *error;
        });
    collectionWorkers().run(std::move(jobs));
    return joined;
}

std::vector<std::string> currentEnvironmentForPrograms() {
    std::vector<std::string> env;
    // environ may be null, for instance after the environment was cleared, and the list is then
    // empty.
    for (char** e = environ; e && *e; ++e)
        env.push_back(*e);
    return env;
}

// Makes programs print untranslated text that parsers can match. LANG=de_DE.UTF-8 and PATH=/bin
// become PATH=/bin and LC_ALL=C; an entry without an equals sign passes through unchanged.
std::vector<std::string> cLocaleEnv(const std::vector<std::string>& environment) {
    std::vector<std::string> out;
    for (const std::string& e : environment) {
        const std::string name = e.substr(0, e.find('='));
        if (e.find('=') != std::string::npos &&
            (name == "LC_ALL" || name == "LANG" || name.rfind("LC_", 0) == 0))
            continue;
        out.push_back(e);
    }
    out.push_back("LC_ALL=C");
    return out;
}

// Both enrichments start empty: until a full collection or a process read has run, snapshots carry
// only what they measured themselves.
Collector::Collector(ProcessWatchOptions watch)
    : watchConfig_(watch.snapshotConfig()),
      watcher_(std::make_unique<ProcessWatcher>(watch)),
      procReader_(ls::procRoot()),
      enrichment_(nullptr),
      processEnrichment_(nullptr) {
    // Primed now, so the first collection's rates cover the time since the collector was made.
    if (auto counters = ls::networkCounters(ls::procRoot())) {
        for (const auto& c : *counters)
            prevNet_[c.name] = {c.received, c.sent};
        lastNetAt_ = Clock::now();
    }
}

Collector::~Collector() = default;

// Usage is the difference between two readings of the processor times. A full collection takes
// both itself, 100 ms apart; a fast one compares with the reading left by the previous call and so
// never waits.
std::optional<std::string> Collector::collectCpu(bool full, CPUStatus& out) {
    const ls::CoreCounts counts = ls::coreCounts(ls::sysRoot());
    out.core_count = counts.physical;
    // At least 1, since the placeholder list below gets one entry per logical processor.
    out.logical_cpu = std::max(1, counts.logical);
    std::optional<ls::CpuPercents> percents;
    std::string error;
    auto before = ls::cpuTimes(ls::procRoot());
    if (full && before) {
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(100ms);
        auto after = ls::cpuTimes(ls::procRoot());
        // The sleep may last longer than asked, so the time that really passed is used.
        const double secs =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (after)
            percents = ls::perCoreUsageFromTimes(*before, *after, secs, error);
    } else if (before && !lastCoreTimes_.empty()) {
        // Since the previous reading, without waiting.
        std::vector<ls::CoreTimes> prev;
        for (auto [busy, idle] : lastCoreTimes_)
            prev.push_back({busy, idle});
        double secs = 0;
        // Elapsed time is derived from the counters: the largest growth of busy plus idle on any
        // core. Busy from 10.0 to 10.3 and idle from 50.0 to 50.7 give 1.0. Cores present in only
        // one of the readings are left out.
        for (std::size_t i = 0; i < prev.size() && i < before->size(); ++i)
            secs = std::max(
                secs, ((*before)[i].busy + (*before)[i].idle) - (prev[i].busy + prev[i].idle));
        // Two readings in quick succession may show no growth at all; the floor keeps the elapsed
        // time above zero.
        percents = ls::perCoreUsageFromTimes(prev, *before, std::max(secs, 1e-3), error);
    }
    // Both modes leave a fresh reading as the start of the next fast interval. If it cannot be
    // read, the older one stays and the next interval is longer.
    if (auto now = ls::cpuTimes(ls::procRoot())) {
        lastCoreTimes_.clear();
        for (const auto& t : *now)
            lastCoreTimes_.push_back({t.busy, t.idle});
    }
    if (percents && !percents->perCore.empty()) {
        out.per_core = percents->perCore;
        out.usage = percents->overall;
    } else if (full && !before) {
        // Clears the core counts set above as well, so a failed section holds defaults throughout.
        out = CPUStatus{};
        return "cannot read processor times from " + (ls::procRoot() / "stat").string();
    } else {
        // Without usable percentages, as on the first fast collection, each logical processor
        // shows 0 and the flag tells that these are not measured values.
        out.per_core = std::vector<double>(static_cast<std::size_t>(out.logical_cpu), 0.0);
        out.per_core_estimated = true;
        out.usage = 0;
    }
    if (auto loads = ls::loadAverages(ls::procRoot())) {
        out.load1 = loads->load1;
        out.load5 = loads->load5;
        out.load15 = loads->load15;
    }
    // Left out of fast readings; applyEnrichment fills them from the last full collection.
    if (full) {
        out.p_core_count = counts.performance;
        out.e_core_count = counts.efficiency;
    }
    return std::nullopt;
}

// On failure out keeps its defaults, and in a full collection the cached and pressure figures of
// the previous one stay in the enrichment.
std::optional<std::string> Collector::collectMemory(bool full, MemoryStatus& out) {
    auto mem = ls::memory(ls::procRoot(), full);
    if (!mem)
        return "cannot read memory from " + (ls::procRoot() / "meminfo").string();
    out = *mem;
    return std::nullopt;
}

// Turns running byte totals into MiB per second since the last call. The first call only stores
// its totals and answers zero rates. A failed read leaves the stored totals alone, so the next
// rate covers the longer span.
DiskIOStatus Collector::collectDiskIO(TimePoint now) {
    auto bytes = ls::diskBytes(ls::procRoot());
    if (!bytes)
        return {};
    if (!lastDiskAt_) {
        prevDiskIO_ = {bytes->read, bytes->written};
        lastDiskAt_ = now;
        return {};
    }
    double secs = std::chrono::duration<double>(now - *lastDiskAt_).count();
    // The wall clock can be set back, and a zero or negative span must not be divided by.
    if (secs <= 0)
        secs = 1;
    const auto [oldRead, oldWrite] = *prevDiskIO_;
    prevDiskIO_ = {bytes->read, bytes->written};
    lastDiskAt_ = now;
    DiskIOStatus io;
    // A total can fall, for example when a device is removed, and the unsigned difference would
    // then wrap to a huge number. 10 MiB more in 2 seconds gives 5.
    io.read_rate =
        bytes->read > oldRead ? static_cast<double>(bytes->read - oldRead) / 1048576 / secs : 0;
    io.write_rate = bytes->written > oldWrite
                        ? static_cast<double>(bytes->written - oldWrite) / 1048576 / secs
                        : 0;
    return io;
}

// Chooses at most three volumes to show. Space, device key and the external flag come through the
// sources, so the choice itself touches no file system.
std::vector<DiskStatus> pickDisks(const std::vector<ls::Mount>& mounts, const std::string& home,
                                  const DiskSources& sources) {
    // The home folder's volume: the deepest mount point above it.
    std::string homePoint;
    for (const auto& m : mounts) {
        const std::string& p = m.mountPoint;
        // The added slash keeps whole path parts together: /home is above /home/user but not above
        // /homework. The longest match wins, so a separate /home beats the root.
        const bool above = p == "/" || home == p || home.rfind(p + "/", 0) == 0;
        if (!home.empty() && above && p.size() > homePoint.size())
            homePoint = p;
    }
    std::vector<DiskStatus> out;
    // Disks are entered only once a volume of theirs is listed, so a partition skipped for its
    // size does not hide a larger one on the same disk.
    std::set<std::string> taken;
    for (const auto& m : mounts) {
        if (ls::shouldSkipDiskPartition(m.device, m.mountPoint, m.fsType))
            continue;
        const bool holdsHome = m.mountPoint == homePoint;
        std::string key = sources.deviceKey(m);
        if (key.empty())
            key = m.device;
        // Another partition of a disk already listed is skipped, unless it holds the home.
        if (taken.count(key) && !holdsHome)
            continue;
        if (holdsHome)
            homePoint.clear();  // a point mounted over again is listed by its first line
        const auto space = sources.space(m.mountPoint);
        // Volumes of less than 1 GiB, and those whose space cannot be read, are not listed.
        if (!space || space->total < 1073741824ULL)
            continue;
        DiskStatus d;
        d.mount = m.mountPoint;
        d.device = m.device;
        d.fstype = m.fsType;
        d.total = space->total;
        d.used = space->used();
        d.available = space->available;
        d.used_percent = space->inUsePercent().value_or(0);
        d.external = sources.external(m, key);
        d.home = holdsHome;
        out.push_back(d);
        taken.insert(key);
    }
    // The root and the home's volume are never the ones cut.
    const auto rank = [](const DiskStatus& d) { return d.mount == "/" ? 0 : d.home ? 1 : 2; };
    // Internal volumes come before external ones, then the root, then the home's volume, then the
    // larger. An internal root of 50 GiB therefore precedes an internal data volume of 2 TiB.
    // Equal ones keep the order of the mount table.
    std::stable_sort(out.begin(), out.end(), [&](const DiskStatus& a, const DiskStatus& b) {
        if (a.external != b.external)
            return !a.external;
        if (rank(a) != rank(b))
            return rank(a) < rank(b);
        return a.total > b.total;
    });
    if (out.size() > 3)
        out.resize(3);
    return out;
}

// Only an empty mount table is an error; a table in which nothing qualifies gives an empty list
// and success.
std::optional<std::string> Collector::collectDisks(bool full, std::vector<DiskStatus>& out) {
    const auto mountList = ls::mounts(ls::procRoot());
    if (mountList.empty())
        return "cannot list mounted volumes from " + (ls::procRoot() / "self/mountinfo").string();
    DiskSources sources;
    sources.space = [](const std::string& point) { return platform::readDiskSpace(point); };
    sources.deviceKey = [](const ls::Mount& m) {
        return ls::baseDeviceName(m.device, ls::sysRoot());
    };
    // A full collection asks the system about the device, a fast one judges by the usual mount
    // folders of removable media. Both decide the order and the cut in pickDisks.
    sources.external = [full](const ls::Mount& m, const std::string& key) {
        return full ? ls::isRemovable(key, ls::sysRoot())
                    : m.mountPoint.rfind("/media/", 0) == 0 ||
                          m.mountPoint.rfind("/run/media/", 0) == 0;
    };
    // pickDisks compares paths as text, so parts such as "." and ".." are resolved first.
    out = pickDisks(mountList, platform::homeDir().lexically_normal().string(), sources);
    return std::nullopt;
}

// On failure hasProcesses stays false, and the snapshot then falls back to the cached process
// sections.
std::optional<std::string> Collector::collectProcesses(Metrics& m) {
    std::string error;
    auto table = procReader_.read(error);
    if (!table)
        return error;
    m.allProcs = std::move(table->processes);
    m.parentsAvailable = table->parentsAvailable;
    m.hasProcesses = true;
    return std::nullopt;
}

std::vector<BluetoothDevice> Collector::collectBluetooth(TimePoint now) {
    return collectBluetoothCached(lastBT_, lastBTAt_, now, defaultBluetoothSources());
}

// Must run after the collecting functions have ended, because it reads all of m. Sections taken
// from the last full collection are added afterwards by applyEnrichment.
MetricsSnapshot Collector::snapshotFromMetrics(TimePoint now, const Metrics& m) {
    const Host host =
        hostInfo(m.hasProcesses ? std::optional<std::uint64_t>(m.allProcs.size()) : std::nullopt);
    MetricsSnapshot s;
    s.collected_at = now;
    s.host = host.name;
    s.uptime_seconds = host.uptime;
    s.procs = host.procs;
    s.platform = host.platform;
    s.uptime = formatUptime(host.uptime);
    // Empty until a full collection has read the hardware; collectFull updates the cache before it
    // calls this.
    s.hardware = lastHWAt_ ? cachedHW_ : HardwareInfo{};
    s.cpu = m.cpu;
    s.gpu = m.gpu;
    s.memory = m.mem;
    s.disks = m.disks;
    s.trash_size = m.trashSize;
    s.trash_approx = m.trashApprox;
    s.disk_io = m.diskIO;
    s.network = m.net;
    s.proxy = m.proxy;
    s.batteries = m.batteries;
    s.thermal = m.thermal;
    s.bluetooth = m.bluetooth;
    // Every scored section has to be in place by now. applyEnrichment scores again when it
    // replaces some of them.
    scoreSnapshot(s);
    if (m.hasProcesses) {
        s.top_processes = topProcesses(m.allProcs, 5);
        s.process_collected_at = now;
        s.process_stale = false;
        const ZombieSummary z = summarizeZombies(m.allProcs, 3, m.parentsAvailable);
        s.zombie_count = z.count;
        s.zombie_parents = z.parents;
        s.zombie_parents_complete = z.complete;
    }
    {
        // The lock covers each use of the watcher here. Only a fresh process table advances it;
        // without one it is just asked for its present alerts.
        std::lock_guard lock(watchMu_);
        s.process_alerts =
            m.hasProcesses ? watcher_->update(now, m.allProcs) : watcher_->snapshot();
    }
    if (!rxHistory_.empty())
        s.network_history.rx_history = rxHistory_;
    if (!txHistory_.empty())
        s.network_history.tx_history = txHistory_;
    s.process_watch = watchConfig_;
    return s;
}

// Runs on every snapshot. After a full collection it lays over what that collection just stored,
// so a section that failed this time shows the value kept from an earlier one.
void Collector::applyEnrichment(MetricsSnapshot& s, bool hasProcesses) {
    if (enrichment_) {
        const Enrichment& e = *enrichment_;
        s.hardware = e.hardware;
        s.cpu.p_core_count = e.pCores;
        s.cpu.e_core_count = e.eCores;
        s.memory.cached = e.memoryCached;
        s.memory.pressure = e.memoryPressure;
        // The full collection's list wins over the fast one unless it is empty, which would blank
        // out volumes that the fast reading did find.
        if (e.hasDisks && !e.disks.empty())
            s.disks = e.disks;
        s.gpu = e.gpu;
        s.trash_size = e.trashSize;
        s.trash_approx = e.trashApprox;
        s.proxy = e.proxy;
        s.batteries = e.batteries;
        s.thermal = e.thermal;
        s.bluetooth = e.bluetooth;
        // Disks, batteries and thermal figures may have changed above, so the earlier score no
        // longer fits.
        scoreSnapshot(s);
    }
    // A snapshot with its own process data keeps it. Otherwise the cached sections are shown with
    // the time they were collected and marked stale.
    if (!hasProcesses && processEnrichment_) {
        const ProcessEnrichment& p = *processEnrichment_;
        s.top_processes = p.top;
        s.process_collected_at = p.collectedAt;
        s.process_stale = true;
        s.zombie_count = p.zombieCount;
        s.zombie_parents = p.zombieParents;
        s.zombie_parents_complete = p.complete;
        s.process_alerts = p.alerts;
    }
}

void Collector::cacheProcessEnrichment(const MetricsSnapshot& s) {
    // The zombie count is set only together with a process table, so its absence means there is
    // nothing new to keep.
    if (!s.zombie_count)
        return;
    auto p = std::make_unique<ProcessEnrichment>();
    p->top = s.top_processes;
    p->collectedAt = s.process_collected_at.value_or(s.collected_at);
    p->zombieCount = *s.zombie_count;
    p->zombieParents = s.zombie_parents;
    p->complete = s.zombie_parents_complete.value_or(false);
    p->alerts = s.process_alerts;
    processEnrichment_ = std::move(p);
}

std::pair<MetricsSnapshot, std::optional<std::string>> Collector::collectFast(bool withProcesses) {
    // One time is used for the whole collection, so the rates and the snapshot refer to the same
    // moment.
    const TimePoint now = Clock::now();
    Metrics m;
    std::vector<std::function<std::optional<std::string>()>> work = {
        [&] { return collectCpu(false, m.cpu); },
        [&] { return collectMemory(false, m.mem); },
        [&]() -> std::optional<std::string> {
            std::vector<DiskStatus> disks;
            auto error = collectDisks(false, disks);
            if (!error)
                m.disks = disks;
            return error;
        },
        [&]() -> std::optional<std::string> {
            m.diskIO = collectDiskIO(now);
            return std::nullopt;
        },
        [&]() -> std::optional<std::string> {
            m.net = collectNetwork(now, false);
            return std::nullopt;
        },
    };
    if (withProcesses)
        work.push_back([&] { return collectProcesses(m); });
    auto error = collectConcurrently(work);
    // The Trash is measured with the full collections, but a Trash filled or emptied since
    // (by any program) is measured again now, so that no figure of it stays behind.
    if (enrichment_) {
        // Skipped until a full collection has run, so the first fast snapshot shows a size of 0.
        // The stamp is read before measuring, and a change made meanwhile shows up as a difference
        // next time.
        if (const TrashStamp stamp = readTrashStamp(); stamp != enrichment_->trashStamp) {
            auto [size, approx] = ls::trashSize(platform::dataHome() / "Trash/files", 2s);
            enrichment_->trashSize = size;
            enrichment_->trashApprox = approx;
            enrichment_->trashStamp = stamp;
        }
    }
    MetricsSnapshot s = snapshotFromMetrics(now, m);
    // Done before caching, and told whether processes were read, so that stale process sections
    // never overwrite fresh ones.
    applyEnrichment(s, m.hasProcesses);
    if (m.hasProcesses)
        cacheProcessEnrichment(s);
    return {s, error};
}

std::pair<MetricsSnapshot, std::optional<std::string>> Collector::collectFull() {
    const TimePoint now = Clock::now();
    Metrics m;
    // Starts from the previous enrichment, so a section that fails keeps its last known values.
    Enrichment copy = enrichment_ ? *enrichment_ : Enrichment{};
    // The processor sample runs alone, so the other collectors' work does not disturb it.
    const auto cpuError = collectCpu(true, m.cpu);
    if (!cpuError) {
        copy.pCores = m.cpu.p_core_count;
        copy.eCores = m.cpu.e_core_count;
    }
    // Hardware hardly changes, so it is read on the first full collection and again only when more
    // than ten minutes old.
    const bool readHardware = !lastHWAt_ || now - *lastHWAt_ > 600s;
    HardwareInfo hardware;
    // The functions run at the same time and write to m and copy without a lock, so no two of them
    // may fill the same field. The processor's error is passed in as a function of its own just to
    // be joined with the rest.
    std::vector<std::function<std::optional<std::string>()>> work = {
        [&] { return cpuError; },
        [&]() -> std::optional<std::string> {
            auto error = collectMemory(true, m.mem);
            if (!error) {
                copy.memoryCached = m.mem.cached;
                copy.memoryPressure = m.mem.pressure;
            }
            return error;
        },
        [&]() -> std::optional<std::string> {
            std::vector<DiskStatus> disks;
            auto error = collectDisks(true, disks);
            if (!error) {
                m.disks = disks;
                copy.disks = disks;
                copy.hasDisks = true;
            }
            return error;
        },
        [&]() -> std::optional<std::string> {
            // Stamped before it is measured: a change while it is measured is measured again.
            copy.trashStamp = readTrashStamp();
            auto [size, approx] = ls::trashSize(platform::dataHome() / "Trash/files", 2s);
            m.trashSize = copy.trashSize = size;
            m.trashApprox = copy.trashApprox = approx;
            return std::nullopt;
        },
        [&]() -> std::optional<std::string> {
            m.diskIO = collectDiskIO(now);
            return std::nullopt;
        },
        [&]() -> std::optional<std::string> {
            m.net = collectNetwork(now, true);
            m.proxy = copy.proxy = collectProxy(
                ls::networkCounters(ls::procRoot()).value_or(std::vector<ls::InterfaceCounters>{}),
                readDesktopProxySettings());
            return std::nullopt;
        },
        [&]() -> std::optional<std::string> {
            // One power reading serves both the batteries and the thermal section. Without a
            // battery the kept list is reset, or a removed one would live on in later fast
            // snapshots.
            const ls::PowerReadings power = ls::power(ls::sysRoot());
            if (!power.batteries.empty())
                m.batteries = copy.batteries = power.batteries;
            else
                copy.batteries.reset();
            m.thermal = copy.thermal = collectThermal(PowerSnapshot{power});
            return std::nullopt;
        },
        [&]() -> std::optional<std::string> {
            m.gpu = copy.gpu = collectGpu(now);
            return std::nullopt;
        },
        [&]() -> std::optional<std::string> {
            // The collection ends only when its slowest function does, and the default sources
            // allow BlueZ 4 seconds and bluetoothctl another 1.5. A list up to 30 seconds old is
            // therefore taken as it is.
            if (!lastBT_.empty() && lastBTAt_ && now - *lastBTAt_ <= 30s)
                m.bluetooth = lastBT_;
            else
                m.bluetooth = collectBluetooth(now);
            copy.bluetooth = m.bluetooth;
            return std::nullopt;
        },
        [&] { return collectProcesses(m); },
    };
    if (readHardware)
        work.push_back([&]() -> std::optional<std::string> {
            hardware = ls::hardwareStatic(ls::sysRoot(), ls::procRoot());
            return std::nullopt;
        });
    auto error = collectConcurrently(work);
    if (readHardware) {
        // These two come from the memory and disk functions, so they can be filled only after the
        // join. The disk size is that of the first volume in pickDisks' order.
        hardware.total_ram = units::BytesBin(m.mem.total);
        hardware.disk_size =
            m.disks && !m.disks->empty() ? units::BytesBin(m.disks->front().total) : "Unknown";
        cachedHW_ = hardware;
        lastHWAt_ = now;
    }
    MetricsSnapshot s = snapshotFromMetrics(now, m);
    copy.hardware = s.hardware;
    // Replaced before applyEnrichment runs, or the new snapshot would be overlaid with the
    // previous full collection's values.
    enrichment_ = std::make_unique<Enrichment>(copy);
    applyEnrichment(s, m.hasProcesses);
    if (m.hasProcesses)
        cacheProcessEnrichment(s);
    return {s, error};
}

// Reads just the sections asked for, one after another on the calling thread, and leaves the
// enrichments untouched. Errors are joined in reading order, and the sections that did succeed are
// still returned.
std::pair<MetricsSnapshot, std::optional<std::string>> Collector::collectReading(Reading reading) {
    MetricsSnapshot s;
    s.collected_at = Clock::now();
    s.process_watch = watchConfig_;
    std::optional<std::string> joined;
    auto note = [&](std::optional<std::string> error) {
        if (error)
            joined = joined ? *joined + "; " + *error : *error;
    };
    const bool health = reading == Reading::health;
    // The processor is sampled first, before the other reads load the machine.
    if (health || reading == Reading::cpu)
        note(collectCpu(true, s.cpu));
    if (health || reading == Reading::memory)
        note(collectMemory(true, s.memory));
    if (health || reading == Reading::disk) {
        std::vector<DiskStatus> disks;
        auto error = collectDisks(true, disks);
        if (!error)
            s.disks = std::move(disks);
        note(error);
    }
    if (health) {
        // The score's other inputs as a one-shot full collection has them: the batteries and
        // power, the uptime, and no disk traffic yet (a first reading has nothing to compare).
        const ls::PowerReadings power = ls::power(ls::sysRoot());
        if (!power.batteries.empty())
            s.batteries = power.batteries;
        s.thermal = collectThermal(PowerSnapshot{power});
        s.uptime_seconds =
            static_cast<std::uint64_t>(ls::uptimeSeconds(ls::procRoot()).value_or(0));
        // Only the health reading is scored, since the others lack most of what the score is made
        // from.
        scoreSnapshot(s);
    }
    return {std::move(s), std::move(joined)};
}

ThermalStatus Collector::collectThermal(const PowerSnapshot& power) {
    ThermalStatus t;
    t.battery_temp = power.readings.batteryTemp;
    t.adapter_power = power.readings.adapterPower;
    t.battery_power = power.readings.batteryPower;
    t.system_power = power.readings.systemPower;
    // Temperatures and fan speeds are the sensors tool's to report (the app reads them there);
    // the snapshot's fan speed comes from a power report, which Linux does not write, and its
    // processor and graphics temperatures stay 0.
    return t;
}

// The completion time is taken after the collection has ended. recordResult stores it, so the
// schedule's intervals run from the end of one collection and a slow one is not followed at once
// by another.
CollectionResult Collector::collectMode(CollectionMode mode) {
    auto [snapshot, error] = mode == CollectionMode::full
                                 ? collectFull()
                                 : collectFast(mode == CollectionMode::fastWithProcesses);
    return {std::move(snapshot), std::move(error), mode, Clock::now()};
}

}  // namespace tovra::status
