/*
 * Checks the sensors tool at two levels. The parser and the text table are called directly with
 * hand-made values, while the remaining tests start the built program and look at its exit status
 * and both output streams. Those runs get their machine from a temporary folder, named to the
 * child through TOVRA_SYSFS_ROOT for a sysfs tree or TOVRA_SIM_SMC for a simulated controller, so
 * the results do not depend on the sensors of the computer running the tests.
 */
#include "engine/sensors/cli/SensorsTool.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "base/Fd.h"
#include "base/Process.h"
#include "base/tests/TempDir.h"
#include "engine/sensors/smc/tests/SimStore.h"

namespace tovra::sensors {
namespace {

namespace fs = std::filesystem;

TEST(SensorsArgs, Table) {
    struct Case {
        std::vector<std::string> args;
        bool ok;
        std::string error;
    } cases[] = {
        {{}, true, ""},
        {{"--json", "--watch", "--interval", "1.5"}, true, ""},
        {{"--interval", "1e1"}, true, ""},
        {{"--interval", "0.5"}, false, "--interval needs seconds (1 or more)"},
        {{"--interval", "abc"}, false, "--interval needs seconds (1 or more)"},
        {{"--interval", "nan"}, false, "--interval needs seconds (1 or more)"},
        {{"--interval"}, false, "--interval needs seconds (1 or more)"},
        {{"--interval", "--json"}, false, "--interval needs seconds (1 or more)"},
        {{"--json", "--bogus"}, false, "Unknown option: --bogus"},
        {{"--JSON"}, false, "Unknown option: --JSON"},
        {{"--json=1"}, false, "Unknown option: --json=1"},
    };
    for (const Case& c : cases) {
        // Both fields are compared in every case, so an accepted command line must also leave the
        // error empty.
        auto r = parseSensorsArgs(c.args);
        EXPECT_EQ(r.options.has_value(), c.ok) << testing::PrintToString(c.args);
        EXPECT_EQ(r.error, c.error) << testing::PrintToString(c.args);
    }
    // Help ends the parsing at "-h": the unknown option after it is never reached and gives no
    // error.
    auto help = parseSensorsArgs({"--json", "-h", "--bogus"});
    ASSERT_TRUE(help.options);
    EXPECT_TRUE(help.options->help);
}

TEST(SensorsText, Table) {
    SensorsSnapshot snap;
    snap.temperatures = {{"TC0P", "CPU", "cpu", 45}};
    EXPECT_EQ(textTable(snap), "");  // temperatures but an empty summary: an empty table
    // 45.25 is exact in binary, so one decimal is a true tie; the C library rounds it to the even
    // digit, hence 45.2 and not 45.3 below.
    snap.summary = {{"cpu", "CPU", "cpu", 45.25}};
    // The second fan has 1 as both minimum and maximum, so its line must show no range.
    snap.fans = {{"F0Ac", "Left fan", 1200, 1200, 5927}, {"F1Ac", "fan1", 900, 1, 1}};
    // The reading of 0 W is there to be left out: the expected table has a single line under
    // Power.
    snap.power = {{"PSTR", "System Total", 12.5}, {"PC0C", "CPU Core", 0}};
    snap.hottest = Hottest{"TC0P", 45.3};
    EXPECT_EQ(textTable(snap),
              "Temperatures\n"
              "  CPU         45.2 \u00B0C\n"
              "Fans\n"
              "  Left fan    1200 rpm  (1200\u20135927)\n"
              "  fan1         900 rpm\n"
              "Power\n"
              "  System Total                12.50 W\n"
              "Hottest   TC0P 45.3 \u00B0C");
    EXPECT_EQ(textTable(SensorsSnapshot{}), "No sensors could be read on this computer.");
}

// Runs the program to its end and collects its output, so it does not suit a watch, which would
// run into the 30 second limit. A failed start is recorded with EXPECT, since gtest's ASSERT
// macros cannot be used in a function that returns a value; the caller then gets a default result.
base::RunResult runTool(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    base::RunOptions o;
    o.spawn.argv = {TOVRA_SENSORS_BIN};
    o.spawn.argv.insert(o.spawn.argv.end(), args.begin(), args.end());
    o.spawn.environment = env;
    o.timeLimit = std::chrono::seconds(30);
    auto r = base::runProcess(o);
    EXPECT_TRUE(r.hasValue());
    return r.hasValue() ? r.value() : base::RunResult{};
}

TEST(SensorsTool, ExitStatusesAndStreams) {
    auto bad = runTool({"--interval", "0.5"}, {});
    EXPECT_EQ(bad.status.code, 2);
    // Usage errors go to standard error alone, so a reader of standard output never takes one for
    // data.
    EXPECT_EQ(bad.out, "");
    EXPECT_EQ(bad.err, "--interval needs seconds (1 or more)\n");
    auto help = runTool({"-h"}, {});
    EXPECT_EQ(help.status.code, 0);
    EXPECT_EQ(help.out, std::string(kSensorsUsage) + "\n");
}

// A machine whose sysfs has a processor, an SSD and a fan: hwmon's channels reach the snapshot
// with their chips' groups instead of being dropped as unknown keys.
TEST(SensorsTool, HwmonChannelsBecomeTheSnapshot) {
    base::TempDir dir;
    const fs::path hwmon = dir.path() / "class/hwmon";
    // Writes one hwmon chip folder: the "name" file that identifies the driver, then the channel
    // files, each ending in a newline as sysfs files do.
    auto chip = [&](const std::string& n, const std::string& name,
                    std::vector<std::pair<std::string, std::string>> files) {
        fs::create_directories(hwmon / n);
        base::writeFile(hwmon / n / "name", name + "\n");
        for (auto& [file, text] : files)
            base::writeFile(hwmon / n / file, text + "\n");
    };
    // The second channel has no label file, and is also the hottest, so an unlabelled channel must
    // still be counted.
    chip("hwmon0", "coretemp",
         {{"temp1_input", "45000"}, {"temp1_label", "Package id 0"}, {"temp2_input", "47000"}});
    chip("hwmon1", "nvme", {{"temp1_input", "38870"}, {"temp1_label", "Composite"}});
    // hwmon gives voltage in millivolts, current in milliamperes and power in microwatts, while
    // fan speed is plain rpm. So 12150 becomes 12.15 V, 15250000 becomes 15.25 W and 1500 becomes
    // 1.5 A below.
    chip("hwmon2", "thinkpad",
         {{"fan1_input", "2100"},
          {"in0_input", "12150"},
          {"power1_average", "15250000"},
          {"curr1_input", "1500"}});

    auto r = runTool({"--json"}, {"TOVRA_SYSFS_ROOT=" + dir.path().string()});
    ASSERT_EQ(r.status.code, 0) << r.err;
    // Parsing throws on anything but one JSON document, so a stray message on standard output
    // fails the test here.
    const auto doc = nlohmann::json::parse(r.out);
    ASSERT_EQ(doc["temperatures"].size(), 3u);
    EXPECT_EQ(doc["temperatures"][0]["label"], "CPU Package id 0");
    EXPECT_EQ(doc["temperatures"][0]["group"], "cpu");
    // Index 2 because the two coretemp channels come first; the label is the channel's own with a
    // name for the kind of chip in front.
    EXPECT_EQ(doc["temperatures"][2]["label"], "NVMe SSD Composite");
    EXPECT_EQ(doc["temperatures"][2]["group"], "storage");
    // 38870 millidegrees are 38.87 °C, which the document carries rounded to one decimal.
    EXPECT_EQ(doc["temperatures"][2]["celsius"], 38.9);
    ASSERT_EQ(doc["summary"].size(), 2u);
    // The summary has one entry per group here, and the processor's is the mean of its channels:
    // (45 + 47) / 2 = 46.
    EXPECT_EQ(doc["summary"][0]["celsius"], 46.0);
    EXPECT_EQ(doc["fans"][0]["rpm"], 2100.0);
    EXPECT_EQ(doc["voltage"][0]["value"], 12.15);
    EXPECT_EQ(doc["power"][0]["value"], 15.25);
    EXPECT_EQ(doc["current"][0]["value"], 1.5);
    // The hottest is the single highest channel, 47, and not the highest summary value, 46.
    EXPECT_EQ(doc["hottest"]["celsius"], 47.0);
}

// Driver labels are outside text: a byte that is not UTF-8 costs that label its byte, not the
// whole document; fan labels come whole, without the padding of the twelve-byte description.
TEST(SensorsTool, DriverLabelsAreRepairedAndKeptWhole) {
    base::TempDir dir;
    const fs::path chip = dir.path() / "class/hwmon/hwmon0";
    fs::create_directories(chip);
    const std::vector<std::pair<std::string, std::string>> files = {
        {"name", "thinkpad"},
        {"temp1_input", "41000"},
        {"temp1_label", "Core\xff"},
        {"fan1_input", "2100"},
        {"fan1_label", "CPU"},
        {"fan2_input", "1900"},
        {"fan2_label", "Chassis rear exhaust"}};
    for (const auto& [file, text] : files)
        base::writeFile(chip / file, text + "\n");
    auto r = runTool({"--json"}, {"TOVRA_SYSFS_ROOT=" + dir.path().string()});
    ASSERT_EQ(r.status.code, 0) << r.err;
    const auto doc = nlohmann::json::parse(r.out);
    ASSERT_EQ(doc["temperatures"].size(), 1u) << r.out;
    // The bad byte 0xFF is replaced by U+FFFD, whose UTF-8 form is EF BF BD. The chip name stands
    // in front of a temperature label, but not in front of the fan labels below.
    EXPECT_EQ(doc["temperatures"][0]["label"], "thinkpad Core\xEF\xBF\xBD");
    ASSERT_EQ(doc["fans"].size(), 2u) << r.out;
    EXPECT_EQ(doc["fans"][0]["label"], "CPU");
    // Twenty characters, well past twelve, so a label cut to that length would show here.
    EXPECT_EQ(doc["fans"][1]["label"], "Chassis rear exhaust");
}

// A fan the driver gives no label is named as the controller names one without a
// description: two such fans are left and right, any other count numbers them.
TEST(SensorsTool, UnlabelledFansGetTheDefaultNames) {
    // The case with one label shows that the position decides: the second of two fans is "Right
    // fan" even when the first has a name of its own.
    struct Case {
        std::vector<std::string> labels;  // "" for a fan without a label file
        std::vector<std::string> names;
    } cases[] = {
        {{"", ""}, {"Left fan", "Right fan"}},
        {{"CPU", ""}, {"CPU", "Right fan"}},
        {{""}, {"Fan #0"}},
        {{"", "", ""}, {"Fan #0", "Fan #1", "Fan #2"}},
    };
    for (const Case& c : cases) {
        base::TempDir dir;
        const fs::path chip = dir.path() / "class/hwmon/hwmon0";
        fs::create_directories(chip);
        base::writeFile(chip / "name", "thinkpad\n");
        for (std::size_t i = 0; i < c.labels.size(); ++i) {
            // hwmon numbers its fan files from 1, while the default names count from 0: fan1
            // without a label is "Fan #0" when it is alone.
            const std::string stem = "fan" + std::to_string(i + 1);
            base::writeFile(chip / (stem + "_input"), "2000\n");
            if (!c.labels[i].empty())
                base::writeFile(chip / (stem + "_label"), c.labels[i] + "\n");
        }
        auto r = runTool({"--json"}, {"TOVRA_SYSFS_ROOT=" + dir.path().string()});
        ASSERT_EQ(r.status.code, 0) << r.err;
        const auto doc = nlohmann::json::parse(r.out);
        ASSERT_EQ(doc["fans"].size(), c.names.size()) << r.out;
        for (std::size_t i = 0; i < c.names.size(); ++i)
            EXPECT_EQ(doc["fans"][i]["label"], c.names[i]) << r.out;
    }
}

// An Apple controller whose key selector this user cannot write (here it cannot be written at
// all) lists nothing: the hwmon channels are read instead.
TEST(SensorsTool, UnwritableAppleControllerFallsBackToHwmon) {
    base::TempDir dir;
    const fs::path apple = dir.path() / "devices/platform/applesmc.768";
    // Opening a folder for writing fails for root too, whereas a read-only file would not stop a
    // test run as root.
    fs::create_directories(apple / "key_at_index");  // a folder: no write reaches it
    // The controller claims five keys, so the fallback cannot come from a key count of zero.
    base::writeFile(apple / "key_count", "5\n");
    const fs::path chip = dir.path() / "class/hwmon/hwmon0";
    fs::create_directories(chip);
    base::writeFile(chip / "name", "coretemp\n");
    base::writeFile(chip / "temp1_input", "52000\n");
    base::writeFile(chip / "temp1_label", "Package id 0\n");
    auto r = runTool({"--json"}, {"TOVRA_SYSFS_ROOT=" + dir.path().string()});
    ASSERT_EQ(r.status.code, 0) << r.err;
    const auto doc = nlohmann::json::parse(r.out);
    ASSERT_EQ(doc["temperatures"].size(), 1u) << r.out;
    EXPECT_EQ(doc["temperatures"][0]["label"], "CPU Package id 0");
    EXPECT_EQ(doc["temperatures"][0]["celsius"], 52.0);
}

// Standard output carries JSON alone, even when the controller cannot be read.
TEST(SensorsTool, BrokenControllerStillPrintsTheEmptyDocument) {
    base::TempDir dir;
    base::writeFile(dir.path() / "smc.json", "{not json");
    auto r = runTool({"--json"}, {"TOVRA_SIM_SMC=" + (dir.path() / "smc.json").string()});
    // A controller that cannot be read is no failure of the run: the status stays 0 and the reason
    // goes to standard error.
    EXPECT_EQ(r.status.code, 0);
    EXPECT_TRUE(nlohmann::json::accept(r.out)) << r.out;
    EXPECT_NE(r.err.find("simulated SMC"), std::string::npos);
}

// The child is started directly because a watch does not end by itself; the test reads two lines
// and then stops it.
TEST(SensorsTool, WatchPrintsOneCompactLinePerSample) {
    base::TempDir dir;
    const auto store = sim::writeSimStore(dir.path(), {}, "Apple M1");
    base::SpawnOptions o;
    o.argv = {TOVRA_SENSORS_BIN, "--json", "--watch", "--interval", "1"};
    o.environment = std::vector<std::string>{"TOVRA_SIM_SMC=" + store.string()};
    auto child = base::Child::spawn(o);
    ASSERT_TRUE(child.hasValue());
    std::string out;
    char buf[4096];
    // One read may bring part of a line or more than one, so newlines are counted over everything
    // received so far.
    while (std::count(out.begin(), out.end(), '\n') < 2) {
        ssize_t n = ::read(child.value().stdoutFd(), buf, sizeof buf);
        // Zero means the child closed its output and a negative value an error; without this check
        // the loop could spin forever.
        ASSERT_GT(n, 0);
        out.append(buf, static_cast<std::size_t>(n));
    }
    // The signal is sent as soon as two lines are in, about a second before a third is due; the
    // wait then collects the ended child.
    child.value().signal(SIGTERM);
    (void)child.value().wait();
    // A store without keys still gives every list, empty, and the platform, but no "hottest"
    // entry. The exact comparison also proves that the two samples are alike and that nothing
    // stands between them.
    const std::string line =
        R"({"current":[],"fans":[],"platform":"m1","power":[],"summary":[],"temperatures":[],"voltage":[]})";
    EXPECT_EQ(out, line + "\n" + line + "\n");
}

}  // namespace
}  // namespace tovra::sensors
