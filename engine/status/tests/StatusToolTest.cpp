/*
 * Runs the built status tool as a child process and checks its exit code, its output and its error
 * text. Most tests go through one helper that sets a small environment and a time limit; the
 * stream test spawns its child directly, because it must close the pipe while the tool still runs.
 * Variables in the environment point the tool at a made-up /proc, /sys or sensors program in a
 * temporary directory, which makes the figures predictable. Where they are not set, the checks ask
 * only for what holds on the machine at hand.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "base/Process.h"
#include "base/tests/TempDir.h"

namespace tovra::status {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs the tool to its end with the given arguments and extra variables. An ASSERT cannot be used
// in a function that returns a value, so a failed start is recorded with EXPECT and an empty
// result is returned, and the calling test goes on with that.
base::RunResult run(const std::vector<std::string>& args, std::vector<std::string> env = {}) {
    base::RunOptions o;
    o.spawn.argv = {TOVRA_STATUS_BIN};
    o.spawn.argv.insert(o.spawn.argv.end(), args.begin(), args.end());
    // HOME names a directory that should not exist and PATH is fixed, so the caller's own settings
    // are not passed on.
    env.push_back("HOME=/nonexistent-home");
    env.push_back("PATH=/usr/bin:/bin");
    o.spawn.environment = env;
    o.timeLimit = 30s;
    auto r = base::runProcess(o);
    EXPECT_TRUE(r.hasValue());
    return r.hasValue() ? r.value() : base::RunResult{};
}

TEST(StatusTool, UsageAndBadFlags) {
    auto help = run({"--help"});
    EXPECT_EQ(help.status.code, 0);
    // rfind with position 0 can match only at the start, so this is a test for a prefix.
    EXPECT_EQ(help.out.rfind("Usage: tovra status [OPTIONS]\n\nMonitor system health.", 0), 0u);
    // The exact number of lines is pinned, so an option added to the help text needs a new count
    // here.
    EXPECT_EQ(std::count(help.out.begin(), help.out.end(), '\n'), 18);
    EXPECT_NE(help.out.find("  --proc-cpu-window DURATION      Time above the threshold before "
                            "alerting (default 5m)\n"),
              std::string::npos);
    // The message names the flag with one dash although it was given with two.
    auto bad = run({"--bogus"});
    EXPECT_EQ(bad.status.code, 1);
    EXPECT_EQ(
        bad.err,
        "flag provided but not defined: -bogus\nUse 'tovra status --help' for usage information\n");
    auto interval = run({"--watch", "--interval", "0s"});
    EXPECT_EQ(interval.status.code, 1);
    EXPECT_EQ(interval.err.rfind("invalid --interval \"0s\" (must be > 0)\n", 0), 0u);
}

// Standard output is a pipe here, so without options the tool prints one document.
TEST(StatusTool, OneDocumentOfThisMachineWithTheSensorsDetail) {
    base::TempDir dir;
    const fs::path fake = dir.path() / "sensors";
    // The fake sensors program is a shell script that prints fixed JSON, and it needs the execute
    // permission set below to be started.
    base::writeFile(fake, "#!/bin/sh\necho '{\"current\":[],\"fans\":[]}'\n");
    fs::permissions(fake, fs::perms::owner_all);
    auto r = run({}, {"TOVRA_SENSORS_BIN=" + fake.string()});
    // This must stop the test on failure, because parse throws on text that is not JSON.
    ASSERT_EQ(r.status.code, 0) << r.err;
    const auto doc = nlohmann::json::parse(r.out);
    EXPECT_GT(doc["cpu"]["logical_cpu"].get<int>(), 0);
    EXPECT_GT(doc["memory"]["total"].get<std::uint64_t>(), 0u);
    // The two keys are separate: sensors stays null even though the script's output arrives in
    // sensors_detail.
    EXPECT_TRUE(doc["sensors"].is_null());
    EXPECT_EQ(doc["sensors_detail"], (nlohmann::json{{"current", nlohmann::json::array()},
                                                     {"fans", nlohmann::json::array()}}));
    EXPECT_FALSE(doc["process_stale"].get<bool>());
    EXPECT_TRUE(doc["top_processes"].is_array());

    // Three kinds of useless sensors program follow: output that is not JSON, valid JSON with exit
    // code 1, and a directory in place of a program. Each time the key is left out and the rest of
    // the document still parses.
    base::writeFile(fake, "#!/bin/sh\necho not json\n");
    EXPECT_FALSE(nlohmann::json::parse(run({"--json"}, {"TOVRA_SENSORS_BIN=" + fake.string()}).out)
                     .contains("sensors_detail"));
    base::writeFile(fake, "#!/bin/sh\necho '{}'\nexit 1\n");
    EXPECT_FALSE(nlohmann::json::parse(run({"--json"}, {"TOVRA_SENSORS_BIN=" + fake.string()}).out)
                     .contains("sensors_detail"));
    EXPECT_FALSE(
        nlohmann::json::parse(run({"--json"}, {"TOVRA_SENSORS_BIN=" + dir.path().string()}).out)
            .contains("sensors_detail"));
}

// A hot processor and a spinning fan on hwmon stay out of the snapshot's thermal block: its
// temperatures are the sensors tool's, and its fan speed comes from a power report only.
TEST(StatusTool, ThermalBlockLeavesTemperaturesToTheSensorsTool) {
    base::TempDir dir;
    // hwmon gives temperatures in thousandths of a degree, so 99000 is 99 degrees, far above the
    // 85 at which the score reports overheating. If the tool used it, both the thermal block and
    // the health message would show it.
    const fs::path chip = dir.path() / "class/hwmon/hwmon0";
    fs::create_directories(chip);
    for (const auto& [file, text] :
         std::vector<std::pair<std::string, std::string>>{{"name", "coretemp"},
                                                          {"temp1_input", "99000"},
                                                          {"temp1_label", "Package id 0"},
                                                          {"fan1_input", "4200"}})
        base::writeFile(chip / file, text + "\n");
    // The directory given as the sensors program cannot be run, so no temperature can arrive that
    // way either.
    auto r = run({"--json"}, {"TOVRA_SYSFS_ROOT=" + dir.path().string(),
                              "TOVRA_SENSORS_BIN=" + dir.path().string()});
    ASSERT_EQ(r.status.code, 0) << r.err;
    const auto doc = nlohmann::json::parse(r.out);
    EXPECT_EQ(doc["thermal"]["cpu_temp"], 0);
    EXPECT_EQ(doc["thermal"]["gpu_temp"], 0);
    EXPECT_EQ(doc["thermal"]["fan_speed"], 0);
    // Only the missing issue is checked, not the whole message, since the real /proc of the
    // machine still feeds the score.
    EXPECT_EQ(doc["health_score_msg"].get<std::string>().find("Overheating"), std::string::npos)
        << doc["health_score_msg"];
}

// A sample of one figure, on a small /proc and /sys: the document holds the collection time and
// that figure's keys alone, the same values the whole document has, and only the temperature
// starts the sensors tool.
TEST(StatusTool, AReadingsDocumentHoldsItsFigureAloneAsTheWholeOneHasIt) {
    base::TempDir dir;
    const fs::path proc = dir.path() / "proc", sys = dir.path() / "sys";
    auto put = [](const fs::path& file, const std::string& text) {
        fs::create_directories(file.parent_path());
        base::writeFile(file, text);
    };
    // These files never change between runs, which is what allows the values of separate runs to
    // be compared for equality further down.
    put(proc / "stat", "cpu  10 0 10 80 0 0 0 0 0 0\ncpu0 10 0 10 80 0 0 0 0 0 0\n");
    put(proc / "loadavg", "0.50 0.40 0.30 1/100 4242\n");
    // 1300000 seconds are a little over 15 days, past the 14 at which a restart is recommended.
    put(proc / "uptime", "1300000.00 100.00\n");
    put(proc / "meminfo",
        "MemTotal: 1000000 kB\nMemFree: 10000 kB\nMemAvailable: 50000 kB\nCached: 1000 kB\n"
        "SwapTotal: 0 kB\nSwapFree: 0 kB\n");
    put(proc / "pressure/memory", "some avg10=0.00\nfull avg10=0.00\n");
    // No volume worth listing: the disk figure is an empty list, and the score has no disk part.
    put(proc / "self/mountinfo", "23 22 0:5 / /proc rw - proc proc rw\n");
    // A full charge of 60000000 against a design value of 100000000 leaves the battery at 60
    // percent of its capacity.
    const fs::path battery = sys / "class/power_supply/BAT0";
    for (const auto& [file, text] :
         std::vector<std::pair<std::string, std::string>>{{"type", "Battery"},
                                                          {"capacity", "50"},
                                                          {"status", "Discharging"},
                                                          {"energy_full", "60000000"},
                                                          {"energy_full_design", "100000000"},
                                                          {"energy_now", "30000000"},
                                                          {"power_now", "10000000"}})
        put(battery / file, text + "\n");
    // The script adds a line to sensors-ran whenever it is started, so the existence of that file
    // tells whether the tool used it.
    const fs::path ran = dir.path() / "sensors-ran", sensors = dir.path() / "sensors";
    put(sensors, "#!/bin/sh\necho run >> '" + ran.string() +
                     "'\necho '{\"hottest\":{\"id\":\"cpu\",\"celsius\":61.5}}'\n");
    fs::permissions(sensors, fs::perms::owner_all);
    const std::vector<std::string> env = {"TOVRA_PROC_ROOT=" + proc.string(),
                                          "TOVRA_SYSFS_ROOT=" + sys.string(),
                                          "TOVRA_SENSORS_BIN=" + sensors.string()};
    // Copies the common environment for each call, so one reading's variable does not stay for the
    // next run.
    auto withReading = [&](const std::string& name) {
        auto e = env;
        e.push_back("TOVRA_STATUS_READING=" + name);
        return e;
    };

    auto whole = run({"--json"}, env);
    ASSERT_EQ(whole.status.code, 0) << whole.err;
    const auto full = nlohmann::json::parse(whole.out);
    // Memory, the uptime and the worn battery (2 points) all reach the score.
    ASSERT_EQ(full["health_score"], 74) << full;
    // Of the 26 points lost, 2 are the battery's and 3 the uptime's, which leaves 21 for the rest,
    // with only 50000 of 1000000 kB of memory available. The battery's loss brings no issue into
    // the message.
    ASSERT_EQ(full["health_score_msg"], "Good: High Memory, Restart Recommended");
    // The whole document has just started the script, and its mark would spoil the first case
    // below.
    fs::remove(ran);

    // Each reading is paired with the keys it may print. The temperature is found in
    // sensors_detail, not in the thermal block.
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"health", {"health_score", "health_score_msg"}},
        {"cpu", {"cpu"}},
        {"memory", {"memory"}},
        {"disk", {"disks"}},
        {"temperature", {"sensors_detail"}}};
    for (const auto& [name, keys] : cases) {
        SCOPED_TRACE(name);
        auto r = run({"--json"}, withReading(name));
        ASSERT_EQ(r.status.code, 0) << r.err;
        EXPECT_EQ(r.err, "");
        const auto doc = nlohmann::json::parse(r.out);
        std::vector<std::string> got;
        for (const auto& item : doc.items())
            got.push_back(item.key());
        // nlohmann::json lists its keys sorted, so this order holds because collected_at sorts
        // before the keys of each case. A case with an earlier key, or with its keys unsorted,
        // would need want sorted too.
        std::vector<std::string> want = {"collected_at"};
        want.insert(want.end(), keys.begin(), keys.end());
        EXPECT_EQ(got, want);
        for (const std::string& key : keys)
            EXPECT_EQ(doc[key], full[key]) << key;
        EXPECT_EQ(fs::exists(ran), std::string(name) == "temperature");
        // Clears the mark for the next case; removing a file that is not there is no error.
        fs::remove(ran);
    }

    // Names are matched with their case, so CPU is refused although cpu is valid, and nothing
    // reaches standard output.
    auto unknown = run({"--json"}, withReading("CPU"));
    EXPECT_EQ(unknown.status.code, 1);
    EXPECT_EQ(unknown.out, "");
    EXPECT_EQ(unknown.err,
              "status: unknown reading \"CPU\" in TOVRA_STATUS_READING (health, cpu, memory, disk "
              "or temperature)\n");
    // A figure that cannot be read is an error, as the whole document's would be.
    fs::remove(proc / "meminfo");
    // This comes last because the runs above need meminfo. The error names the path under the
    // made-up root.
    auto noMemory = run({"--json"}, withReading("memory"));
    EXPECT_EQ(noMemory.status.code, 1);
    EXPECT_EQ(noMemory.out, "");
    EXPECT_EQ(noMemory.err, "status: collect failed: cannot read memory from " +
                                (proc / "meminfo").string() + "\n");
}

// The stream: a fast line, at once a full one, then one per interval; a reader that goes away
// ends it quietly.
TEST(StatusTool, WatchStreamEndsWhenTheReaderLeaves) {
    base::SpawnOptions o;
    o.argv = {TOVRA_STATUS_BIN, "--watch", "--interval", "200ms"};
    o.environment = std::vector<std::string>{"HOME=/nonexistent-home", "PATH=/usr/bin:/bin"};
    // The helper above waits for the tool to end, but a stream ends only when its reader leaves,
    // so the child is handled by hand here.
    auto child = base::Child::spawn(o);
    ASSERT_TRUE(child.hasValue());
    const int out = child.value().takeStdout();
    std::string text;
    char buf[65536];
    // A read may return part of a line or several lines, so line ends are counted over all the
    // text so far. A result of 0 would mean that the stream ended too early.
    while (std::count(text.begin(), text.end(), '\n') < 3) {
        const ssize_t n = ::read(out, buf, sizeof buf);
        ASSERT_GT(n, 0);
        text.append(buf, static_cast<std::size_t>(n));
    }
    // Three line ends have arrived, so the first two lines are complete even if the text stops in
    // the middle of a later one.
    std::istringstream lines(text);
    std::string first, second;
    std::getline(lines, first);
    std::getline(lines, second);
    EXPECT_FALSE(nlohmann::json::parse(first).contains("process_stale"));  // fast, no processes
    EXPECT_FALSE(
        nlohmann::json::parse(second)["hardware"]["os_version"].get<std::string>().empty());
    ::close(out);
    // The pipe has to be closed before this wait, or the tool would go on streaming. Its next
    // write then fails, and it must take that as a normal end: exited() is false for a process
    // killed by a signal such as SIGPIPE.
    auto status = child.value().wait();
    ASSERT_TRUE(status.hasValue());
    EXPECT_TRUE(status.value().exited());
    EXPECT_EQ(status.value().code, 0);
}

}  // namespace
}  // namespace tovra::status
