#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <thread>

#include "base/tests/ScopedEnv.h"
#include "base/tests/TempDir.h"
#include "engine/sensors/sensors/Platform.h"
#include "engine/status/Collector.h"
#include "engine/status/LinuxSources.h"
#include "engine/status/Prefs.h"
#include "engine/status/ProcessWatch.h"
#include "engine/status/Processes.h"
#include "engine/status/Score.h"
#include "engine/status/StatusArgs.h"

namespace tovra::status {
namespace {

namespace fs = std::filesystem;
namespace ls = linux_sources;
using namespace std::chrono;

// The Trash is measured with the full collections; a Trash filled or emptied by another program
// is measured again by the next fast one, so no screen keeps its old figure until the next full.
TEST(StatusCollection, TheTrashIsMeasuredAgainOnceItChanges) {
    base::TempDir data;
    base::ScopedEnv home("XDG_DATA_HOME", data.path().string());
    Collector collector(ProcessWatchOptions{});
    EXPECT_EQ(collector.collectFull().first.trash_size, 0u);
    const fs::path trash = data.path() / "Trash";
    fs::create_directories(trash / "files");
    fs::create_directories(trash / "info");
    {
        std::ofstream(trash / "files/report.pdf") << std::string(200'000, 'x');
        std::ofstream(trash / "info/report.pdf.trashinfo") << "[Trash Info]\nPath=/r.pdf\n";
    }
    const std::uint64_t filled = collector.collectFast(false).first.trash_size;
    EXPECT_GE(filled, 200'000u);
    EXPECT_EQ(collector.collectFast(false).first.trash_size, filled) << "unchanged";
    fs::remove(trash / "files/report.pdf");
    fs::remove(trash / "info/report.pdf.trashinfo");
    EXPECT_EQ(collector.collectFast(false).first.trash_size, 0u) << "emptied";
}

TEST(StatusArgsTest, FlagsAndErrors) {
    struct Case {
        std::vector<std::string> args;
        std::string error;
    } cases[] = {
        {{"-json"}, ""},
        {{"--json=false"}, ""},
        {{"--proc-cpu-threshold", "0"}, ""},
        {{"--interval", "2s", "stray", "--bogus"}, ""},
        {{"--bogus"}, "flag provided but not defined: -bogus"},
        {{"--interval"}, "flag needs an argument: -interval"},
        {{"--proc-cpu-threshold", "-1"}, "--proc-cpu-threshold must be >= 0"},
        {{"--proc-cpu-window", "0s"}, "--proc-cpu-window must be > 0"},
        {{"--proc-cpu-window=abc"}, "invalid value \"abc\" for flag -proc-cpu-window: parse error"},
        {{"--json=maybe"}, "invalid boolean value \"maybe\" for -json: parse error"},
        {{"---json"}, "bad flag syntax: ---json"},
    };
    for (const Case& c : cases) {
        std::string error;
        auto o = parseStatusArgs(c.args, error);
        EXPECT_EQ(o.has_value(), c.error.empty()) << c.args[0];
        EXPECT_EQ(error, c.error);
    }
    std::string error;
    EXPECT_EQ(parseStatusArgs({"-json"}, error)->json, true);
    EXPECT_EQ(parseStatusArgs({"--proc-cpu-window", "1m30s"}, error)->procCpuWindow, seconds(90));
    EXPECT_EQ(parseWatchInterval("", error), seconds(1));
    EXPECT_EQ(parseWatchInterval("500ms", error), milliseconds(500));
    EXPECT_FALSE(parseWatchInterval("0s", error));
    EXPECT_EQ(error, "invalid --interval \"0s\" (must be > 0)");
    EXPECT_FALSE(parseWatchInterval("abc", error));
    EXPECT_EQ(error,
              "invalid --interval \"abc\" (want e.g. 1s, 2s): time: invalid duration \"abc\"");
}

TEST(Schedule, ModesAndBookkeeping) {
    CollectionSchedule s;
    const auto t0 = system_clock::now();
    EXPECT_EQ(s.nextMode(t0), CollectionMode::fast);
    CollectionResult first;
    first.data.collected_at = t0;
    first.completedAt = t0;
    recordResult(s, first);
    EXPECT_EQ(s.nextMode(t0), CollectionMode::full);
    CollectionResult full;
    full.mode = CollectionMode::full;
    full.completedAt = t0;
    recordResult(s, full);
    EXPECT_EQ(s.nextMode(t0 + milliseconds(500)), CollectionMode::fast);
    EXPECT_EQ(s.nextMode(t0 + seconds(1)), CollectionMode::fastWithProcesses);
    EXPECT_EQ(s.nextMode(t0 + seconds(30)), CollectionMode::full);
}

TEST(Disks, TheHomesVolumeIsListedAndWatchedBesideTheRoot) {
    constexpr std::uint64_t G = 1'000'000'000;
    const std::map<std::string, platform::DiskSpace> spaces{
        {"/", {100 * G, 60 * G, 55 * G}},        // 40 % in use
        {"/home", {500 * G, 30 * G, 5 * G}},     // 94 % in use, 5 GB left to the user
        {"/boot", {2 * G, 1 * G, 1 * G}},        // the root's disk again
        {"/data", {900 * G, 800 * G, 800 * G}},  // three more disks: one too many
        {"/srv", {700 * G, 600 * G, 600 * G}},  {"/media/u/usb", {64 * G, 60 * G, 60 * G}},
    };
    const std::vector<linux_sources::Mount> mounts{
        {"/dev/sda2", "/", "ext4"},         {"/dev/sda1", "/boot", "ext4"},
        {"/dev/sda3", "/home", "ext4"},     {"/dev/sdc1", "/data", "ext4"},
        {"/dev/sdd1", "/srv", "ext4"},      {"/dev/sde1", "/media/u/usb", "vfat"},
        {"tmpfs", "/home/me/tmp", "tmpfs"},
    };
    DiskSources sources;
    sources.space = [&](const std::string& point) -> std::optional<platform::DiskSpace> {
        const auto it = spaces.find(point);
        return it == spaces.end() ? std::nullopt : std::optional(it->second);
    };
    sources.deviceKey = [](const linux_sources::Mount& m) { return m.device.substr(5, 3); };
    sources.external = [](const linux_sources::Mount& m, const std::string&) {
        return m.mountPoint.rfind("/media/", 0) == 0;
    };
    const auto mountsOf = [](const std::vector<DiskStatus>& disks) {
        std::vector<std::string> out;
        for (const auto& d : disks)
            out.push_back(d.mount + (d.home ? " (home)" : ""));
        return out;
    };
    const auto disks = pickDisks(mounts, "/home/me/", sources);
    EXPECT_EQ(mountsOf(disks), (std::vector<std::string>{"/", "/home (home)", "/data"}));
    // A home on the root's volume: "/home" is another partition of a disk already listed.
    EXPECT_EQ(mountsOf(pickDisks(mounts, "/root", sources)),
              (std::vector<std::string>{"/ (home)", "/data", "/srv"}));

    // The score and the diagnosis watch the fuller of the two, not the first listed.
    const Score score = calculateHealthScore({}, {}, disks, {}, {}, {}, 0);
    EXPECT_LT(score.score, 90);
    EXPECT_NE(score.message.find("Disk Almost Full"), std::string::npos) << score.message;
    MetricsSnapshot s;
    s.disks = disks;
    EXPECT_EQ(statusDiagnosisLine(s).rfind("Disk low, ", 0), 0u) << statusDiagnosisLine(s);
    // And "/" when it is the fuller.
    auto rootFull = disks;
    std::swap(rootFull[0].used_percent, rootFull[1].used_percent);
    std::swap(rootFull[0].available, rootFull[1].available);
    EXPECT_NE(calculateHealthScore({}, {}, rootFull, {}, {}, {}, 0).message.find("Disk Almost"),
              std::string::npos);
}

TEST(Concurrency, ErrorsJoinAndThrowsBecomePanics) {
    auto joined = collectConcurrently(
        {[] { return std::optional<std::string>(); },
         []() -> std::optional<std::string> { throw std::runtime_error("boom"); }});
    EXPECT_EQ(joined, "collector panic: boom");
    auto two = collectConcurrently({[] { return std::optional<std::string>("a"); },
                                    [] {
                                        std::this_thread::sleep_for(milliseconds(50));
                                        return std::optional<std::string>("b");
                                    }});
    EXPECT_EQ(two, "a; b");
    EXPECT_EQ(cLocaleEnv({"PATH=/bin", "LANG=de_DE", "LC_TIME=x", "NOEQUALS", "LC_ALL=fr"}),
              (std::vector<std::string>{"PATH=/bin", "NOEQUALS", "LC_ALL=C"}));
}

// A small /proc: two processor cores, memory with pressure figures, disks, two interfaces.
class ProcFixture : public ::testing::Test {
  protected:
    fs::path proc() const { return dir_.path(); }
    void write(const std::string& rel, const std::string& text) {
        fs::create_directories((proc() / rel).parent_path());
        base::writeFile(proc() / rel, text);
    }
    base::TempDir dir_;
};

TEST_F(ProcFixture, CpuMemoryPressureAndCounters) {
    const long hz = ::sysconf(_SC_CLK_TCK);
    auto stat = [&](long busy0, long idle0, long busy1, long idle1) {
        write("stat",
              "cpu  1 2 3 4 5 6 7 8 0 0\n"
              "cpu0 " +
                  std::to_string(busy0) + " 0 0 " + std::to_string(idle0) + " 0 0 0 0 0 0\n" +
                  "cpu1 " + std::to_string(busy1) + " 0 0 " + std::to_string(idle1) +
                  " 0 0 0 0 0 0\n");
    };
    stat(0, 0, 0, 0);
    auto before = ls::cpuTimes(proc());
    stat(hz / 2, hz / 2, hz, 0);
    auto after = ls::cpuTimes(proc());
    ASSERT_TRUE(before && after);
    std::string error;
    auto pct = ls::perCoreUsageFromTimes(*before, *after, 1.0, error);
    ASSERT_TRUE(pct) << error;
    EXPECT_NEAR(pct->perCore[0], 50, 1e-9);
    EXPECT_NEAR(pct->perCore[1], 100, 1e-9);
    EXPECT_NEAR(pct->overall, 75, 1e-9);
    EXPECT_FALSE(ls::perCoreUsageFromTimes(*before, {}, 1.0, error));
    EXPECT_EQ(error, "mismatched cpu times snapshots");

    write("meminfo",
          "MemTotal: 1000 kB\nMemFree: 100 kB\nMemAvailable: 250 kB\nCached: 300 kB\n"
          "SwapTotal: 400 kB\nSwapFree: 100 kB\n");
    write("pressure/memory",
          "some avg10=12.00 avg60=1 avg300=0 total=1\nfull avg10=0.50 avg60=0 avg300=0 total=1\n");
    auto mem = ls::memory(proc(), true);
    ASSERT_TRUE(mem);
    EXPECT_EQ(mem->total, 1024000u);
    EXPECT_EQ(mem->used, 750u * 1024);
    EXPECT_DOUBLE_EQ(mem->used_percent, 75);
    EXPECT_EQ(mem->swap_used, 300u * 1024);
    EXPECT_EQ(mem->pressure, "warn");
    EXPECT_EQ(ls::memoryPressure("some avg10=0.00\nfull avg10=10.00\n"), "critical");
    EXPECT_EQ(ls::memoryPressure("some avg10=0.50\nfull avg10=0.00\n"), "normal");
    EXPECT_EQ(ls::memoryPressure(""), "");

    write("net/dev",
          "Inter-|   Receive\n face |bytes ...\n"
          "  eth0: 1000 1 0 0 0 0 0 0 2000 1 0 0 0 0 0 0\n"
          "    lo: 5 1 0 0 0 0 0 0 5 1 0 0 0 0 0 0\n");
    auto net = ls::networkCounters(proc());
    ASSERT_TRUE(net);
    ASSERT_EQ(net->size(), 2u);
    EXPECT_EQ((*net)[0].name, "eth0");
    EXPECT_EQ((*net)[0].received, 1000u);
    EXPECT_EQ((*net)[0].sent, 2000u);
    write("net/route",
          "Iface\tDestination\tGateway\nwlan0\t0000A8C0\t00000000\neth0\t00000000\t0100A8C0\n");
    EXPECT_EQ(ls::defaultRouteInterface(proc()), "eth0");

    write("self/mountinfo",
          "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
          "23 22 0:5 / /proc rw - proc proc rw\n"
          "24 22 7:0 / /snap/core rw - squashfs /dev/loop0 ro\n"
          "25 22 0:40 / /mnt/my\\040share rw - cifs //srv/share rw\n");
    auto mounts = ls::mounts(proc());
    ASSERT_EQ(mounts.size(), 4u);
    EXPECT_EQ(mounts[3].mountPoint, "/mnt/my share");
    EXPECT_FALSE(
        ls::shouldSkipDiskPartition(mounts[0].device, mounts[0].mountPoint, mounts[0].fsType));
    for (std::size_t i = 1; i < 4; ++i)
        EXPECT_TRUE(
            ls::shouldSkipDiskPartition(mounts[i].device, mounts[i].mountPoint, mounts[i].fsType))
            << i;
}

// Drivers and processors write what they like: a blank processor name is no name, and a
// battery figure no int holds reads as unknown rather than as whatever a cast makes of it.
TEST_F(ProcFixture, BlankNamesAndFiguresOutOfRangeReadAsUnknown) {
    const struct {
        const char* cpuinfo;
        const char* model;
    } names[] = {
        {"processor\t: 0\nmodel name\t: AMD Ryzen 7\n", "AMD Ryzen 7"},
        {"processor\t: 0\nmodel name\t:\n", ""},
        {"model name\t: \t \n", ""},
    };
    for (const auto& n : names) {
        write("cpuinfo", n.cpuinfo);
        EXPECT_EQ(ls::hardwareStatic(proc(), proc()).cpu_model, n.model) << n.cpuinfo;
        EXPECT_EQ(sensors::brandFromCpuinfo(n.cpuinfo), n.model) << n.cpuinfo;
    }

    const std::string battery = "class/power_supply/BAT0/";
    write(battery + "type", "Battery\n");
    write(battery + "status", "Discharging\n");
    write(battery + "energy_full", "50000000\n");
    write(battery + "energy_full_design", "50000000\n");
    write(battery + "energy_now", "25000000\n");
    const struct {
        const char* cycles;
        const char* rate;
        int cycleCount;
        const char* timeLeft;
    } figures[] = {
        {"312", "12500000", 312, "2:00"},
        {"1e30", "1e-300", 0, ""},
        {"-3e12", "nan", 0, ""},
        {"12.5", "12500000", 0, "2:00"},
    };
    for (const auto& f : figures) {
        write(battery + "cycle_count", std::string(f.cycles) + "\n");
        write(battery + "power_now", std::string(f.rate) + "\n");
        const auto read = ls::power(proc());
        ASSERT_EQ(read.batteries.size(), 1u) << f.cycles;
        EXPECT_EQ(read.batteries[0].cycle_count, f.cycleCount) << f.cycles;
        EXPECT_EQ(read.batteries[0].time_left, f.timeLeft) << f.rate;
    }
    // A full charge far above the design reads as whole, not wrapped around an int.
    write(battery + "energy_full", "30000000000\n");
    write(battery + "energy_full_design", "10\n");
    EXPECT_EQ(ls::power(proc()).batteries.at(0).capacity, 100);
}

TEST_F(ProcFixture, ProcessTableDeltasZombiesAndRanking) {
    write("meminfo", "MemTotal: 1048576 kB\n");
    auto proc1 = [&](int pid, int ppid, char state, long ticks, const std::string& name,
                     int threads = 1) {
        write(std::to_string(pid) + "/stat",
              std::to_string(pid) + " (" + name + ") " + state + " " + std::to_string(ppid) +
                  " 0 0 0 0 0 0 0 0 0 " + std::to_string(ticks) + " 0 0 0 20 0 " +
                  std::to_string(threads) + " 0 100 0 256 0\n");
        write(std::to_string(pid) + "/cmdline",
              "/usr/bin/" + name + std::string(1, '\0') + "--flag");
    };
    proc1(1, 0, 'S', 0, "init");
    proc1(42, 1, 'R', 0, "a b) c");
    proc1(43, 42, 'Z', 0, "dead");
    proc1(44, 1, 'R', 0, "pool", 4);
    ProcReader reader(proc());
    std::string error;
    auto first = reader.read(error);
    ASSERT_TRUE(first) << error;
    proc1(42, 1, 'R', ::sysconf(_SC_CLK_TCK) * 1000, "a b) c");
    proc1(44, 1, 'R', ::sysconf(_SC_CLK_TCK) * 1000, "pool", 4);
    auto second = reader.read(error);
    ASSERT_TRUE(second);
    auto top = topProcesses(second->processes, 5);
    ASSERT_EQ(top.size(), 4u);
    EXPECT_EQ(top[0].pid, 44);
    EXPECT_EQ(top[0].cpu, 400);  // four threads: four cores at most
    top.erase(top.begin());
    EXPECT_EQ(top[0].pid, 42);
    EXPECT_EQ(top[0].name, "a b) c");
    EXPECT_EQ(top[0].command, "a b) c");  // the program's name, not its arguments
    // A thousand seconds of work since the last reading, by a single thread: one core at most.
    EXPECT_EQ(top[0].cpu, 100);
    EXPECT_EQ(top[0].memory_bytes, 256u * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE)));
    const ZombieSummary z = summarizeZombies(second->processes, 3, second->parentsAvailable);
    EXPECT_EQ(z.count, 1);
    EXPECT_EQ(z.parents, (std::vector<ZombieParent>{{42, "a b) c", 1}}));
    EXPECT_TRUE(z.complete);
}

// Descriptors kept between readings follow the listing: a process that left it is closed and
// no longer reported, and one that ended behind a kept descriptor is not read as alive.
TEST_F(ProcFixture, KeptStatFilesFollowTheListing) {
    write("meminfo", "MemTotal: 1048576 kB\n");
    for (int pid : {1, 2, 3})
        write(std::to_string(pid) + "/stat", std::to_string(pid) +
                                                 " (p) S 1 0 0 0 0 0 0 0 0 0 5 0 0 0 20 0 1 0 "
                                                 "100 0 10 0\n");
    ProcReader reader(proc());
    std::string error;
    ASSERT_TRUE(reader.read(error)) << error;
    EXPECT_EQ(reader.keptOpen(), 3u);
    fs::remove_all(proc() / "2");
    const auto table = reader.read(error);
    ASSERT_TRUE(table) << error;
    std::vector<int> pids;
    for (const auto& p : table->processes)
        pids.push_back(p.pid);
    std::sort(pids.begin(), pids.end());
    EXPECT_EQ(pids, (std::vector<int>{1, 3}));
    EXPECT_EQ(reader.keptOpen(), 2u);
}

TEST(ProcessTables, AChildThatEndedIsNoLongerListed) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::pause();
        ::_exit(0);
    }
    ProcReader reader("/proc");
    std::string error;
    const auto listed = [&](const ProcessTable& t) {
        return std::any_of(t.processes.begin(), t.processes.end(),
                           [&](const ProcessInfo& p) { return p.pid == child; });
    };
    const auto before = reader.read(error);
    ASSERT_TRUE(before) << error;
    EXPECT_TRUE(listed(*before));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    const auto after = reader.read(error);
    ASSERT_TRUE(after) << error;
    EXPECT_FALSE(listed(*after));
}

TEST(ProcessTables, ParsersRankingAndZombieParents) {
    std::string error;
    auto rows = parseProcessOutputStrict(
        "  1   0 Ss   0.0  0.1  1024 launchd\n"
        " 99   1 R+  12.5  2.0  2048 Safari Web Content\n",
        error);
    ASSERT_TRUE(rows) << error;
    EXPECT_EQ((*rows)[1].command, "Safari Web Content");
    EXPECT_EQ((*rows)[1].memory_bytes, 2048u * 1024);
    EXPECT_FALSE(parseProcessOutputStrict("1 0 X 0 0 1 bad\n", error));
    EXPECT_EQ(error, "unexpected ps process row");
    EXPECT_FALSE(parseProcessOutputStrict("", error));
    EXPECT_EQ(error, "empty ps process table");
    auto aux = parsePsAuxOutputStrict(
        "USER PID %CPU %MEM VSZ RSS TT STAT STARTED TIME COMMAND\n"
        "me 7 1.0 0.5 100 200 ?? S 9:00 0:01 /usr/local/bin/tool /opt/jobs/run.sh --x\n",
        error);
    ASSERT_TRUE(aux) << error;
    EXPECT_EQ((*aux)[0].name, "run.sh");
    EXPECT_EQ((*aux)[0].ppid, 0);

    std::vector<ProcessInfo> list;
    for (int pid : {5, 3, 4, 1, 2})
        list.push_back(ProcessInfo{pid, 0, "S", "p", "p", 10, 1, 0});
    const auto top = topProcesses(list, 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(top[static_cast<std::size_t>(i)].pid, i + 1);
    EXPECT_EQ(topProcesses(std::vector<ProcessInfo>(list.begin(), list.begin() + 3), 5).size(), 3u);

    std::vector<ProcessInfo> zs = {
        {100, 1, "S", "p", "", 0, 0, 0}, {50, 1, "S", "p", "", 0, 0, 0},
        {7, 100, "Z", "", "", 0, 0, 0},  {8, 100, "Z", "", "", 0, 0, 0},
        {9, 50, "Z", "", "", 0, 0, 0},   {10, 999, "Z", "", "", 0, 0, 0}};
    const ZombieSummary z = summarizeZombies(zs, 1, true);
    EXPECT_EQ(z.count, 4);
    EXPECT_EQ(z.parents, (std::vector<ZombieParent>{{100, "p", 2}}));
    EXPECT_FALSE(z.complete);
    EXPECT_EQ(formatProcessLabel(ProcessInfo{42, 0, "", "mds", "", 0, 0, 0}), "mds (42)");
    EXPECT_EQ(formatProcessLabel(ProcessInfo{42, 0, "", "", "", 0, 0, 0}), "pid 42");
}

TEST(ProcessWatchTest, WindowRestartsAndOrder) {
    ProcessWatcher w(ProcessWatchOptions{true, 100, minutes(5)});
    const auto t0 = system_clock::now();
    auto p = [](int pid, double cpu) { return ProcessInfo{pid, 1, "R", "n", "cmd", cpu, 0, 0}; };
    EXPECT_TRUE(w.update(t0, {p(1, 100)}).empty());
    EXPECT_EQ(w.update(t0 + seconds(300), {p(1, 100)}).size(), 1u);
    EXPECT_TRUE(w.update(t0 + seconds(301), {p(1, 99.9)}).empty());
    EXPECT_TRUE(w.update(t0 + seconds(400), {p(1, 150)}).empty());
    const auto alerts = w.update(t0 + seconds(700), {p(1, 150), p(2, 0)});
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].window, "5m0s");
    EXPECT_EQ(alerts[0].triggered_at, t0 + seconds(700));
    EXPECT_TRUE(w.update(t0 + seconds(701), {}).empty());

    ProcessWatcher off(ProcessWatchOptions{false, 100, minutes(5)});
    EXPECT_TRUE(off.update(t0, {p(1, 500)}).empty());
    EXPECT_FALSE(ProcessWatchOptions({false, 100, minutes(5)}).snapshotConfig().enabled);
}

TEST(StatusPrefs, LockedAtomicRewrite) {
    base::TempDir dir;
    const fs::path path = dir.path() / "new/status-prefs";
    EXPECT_EQ(loadCPUCores(path), 2);
    fs::create_directories(path.parent_path());
    base::writeFile(path, "# note\ncpu_cores = 8 \ntheme=dark\na=b=c\n");
    EXPECT_EQ(loadCPUCores(path), 8);
    EXPECT_EQ(loadPrefs(path)["a"], "b=c");
    saveCPUCores(path, 4);
    EXPECT_EQ(base::readFile(path), "a=b=c\ncpu_cores=4\ntheme=dark\n");
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                  fs::perms::others_read);
    for (const char* bad : {"-1", "abc"}) {
        base::writeFile(path, std::string("cpu_cores=") + bad + "\n");
        EXPECT_EQ(loadCPUCores(path), 2) << bad;
    }
}

// Tunnels are found among all interfaces by their byte counters: one that does not carry the
// default route, or was idle during the last interval, is still a tunnel.
TEST(Proxy, TunnelsFromEveryInterfacesCounters) {
    for (const char* name :
         {"https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"})
        ::unsetenv(name);
    using C = linux_sources::InterfaceCounters;
    auto text = [](const ProxyStatus& p) {
        return std::string(p.enabled ? "on " : "off ") + p.type + " " + p.host +
               (p.isTunnel ? " tunnel" : "");
    };
    EXPECT_EQ(text(collectProxy({C{"eth0", 5000, 4000}, C{"tun0", 120, 80}}, {})),
              "on TUN tun0 tunnel");
    EXPECT_EQ(text(collectProxy({C{"utun3", 1, 0}, C{"tun1", 0, 9}, C{"tun9", 0, 0}}, {})),
              "on TUN tun1+ tunnel");
    EXPECT_EQ(text(collectProxy({C{"eth0", 5000, 4000}, C{"tun0", 0, 0}, C{"wg0", 10, 10}}, {})),
              "off  ");
}

TEST(Proxy, UserInformationNeverShown) {
    EXPECT_EQ(parseProxyHost("socks5://user:secret@proxy.local:1080"), "proxy.local:1080");
    EXPECT_EQ(parseProxyHost("proxy.local:3128"), "proxy.local:3128");
    EXPECT_EQ(parseProxyHost("http://a:b@"), "");
}

// The variables come first, then GNOME's settings, then KDE's, then tunnels; a variable no host
// can be read from is shown as it stands, unless it holds a password.
TEST(Proxy, SourcesInTheirOrder) {
    for (const char* name :
         {"https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"})
        ::unsetenv(name);
    using C = linux_sources::InterfaceCounters;
    const std::vector<C> tunnel{C{"tun0", 120, 80}};
    const DesktopProxySettings gnome{
        "org.gnome.system.proxy mode 'manual'\n"
        "org.gnome.system.proxy.http host 'gnome.lan'\n"
        "org.gnome.system.proxy.http port 3128\n",
        std::nullopt};
    const DesktopProxySettings kde{
        std::nullopt, "[Proxy Settings]\nProxyType=1\nhttpProxy=http://kde.lan 8080\n"};
    const DesktopProxySettings both{gnome.gsettings, kde.kioslaverc};
    const DesktopProxySettings gnomeOff{"org.gnome.system.proxy mode 'none'\n", kde.kioslaverc};
    auto host = [](const ProxyStatus& p) { return p.type + " " + p.host; };
    EXPECT_EQ(host(collectProxy(tunnel, both)), "HTTP gnome.lan:3128");
    EXPECT_EQ(host(collectProxy(tunnel, gnomeOff)), "HTTP kde.lan:8080");
    EXPECT_EQ(host(collectProxy(tunnel, {})), "TUN tun0");
    ::setenv("http_proxy", "proxy.env:3128", 1);
    EXPECT_EQ(host(collectProxy(tunnel, both)), "HTTP proxy.env:3128");
    ::setenv("http_proxy", " http:// ", 1);
    EXPECT_EQ(host(collectProxy(tunnel, both)), "HTTP http://");
    ::setenv("http_proxy", "http://user:secret@", 1);
    EXPECT_EQ(host(collectProxy(tunnel, both)), "HTTP ");
    ::unsetenv("http_proxy");
}

}  // namespace
}  // namespace tovra::status

namespace tovra::status {
namespace {

TEST(GraphicsFallback, NvidiaSmiLinesAndNotices) {
    const auto gpus =
        nvidiaGpus(std::string("37, 1024, 8192, NVIDIA GeForce RTX 3060\nbad line\n"));
    ASSERT_EQ(gpus.size(), 1u);
    EXPECT_EQ(gpus[0].name, "NVIDIA GeForce RTX 3060");
    EXPECT_EQ(gpus[0].usage, 37);
    EXPECT_EQ(gpus[0].memory_used, 1024);
    EXPECT_EQ(gpus[0].memory_total, 8192);
    EXPECT_EQ(nvidiaGpus(std::nullopt)[0].name, "No GPU metrics available");
    EXPECT_EQ(nvidiaGpus(std::nullopt)[0].note,
              "Install nvidia-smi or use platform-specific metrics");
    EXPECT_EQ(nvidiaGpus(std::string(""))[0].name, "GPU read failed");
}

}  // namespace
}  // namespace tovra::status
