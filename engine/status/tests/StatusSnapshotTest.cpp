/*
 * Checks how a snapshot of machine metrics turns into text: JSON numbers, durations and times, the
 * whole JSON document, the health score with its message, and the one-line diagnosis. The tests
 * fill the metric structs by hand and compare the results with fixed values, so the load of the
 * machine they run on plays no part. Many score and diagnosis cases sit close to a limit, so that
 * a moved threshold or a changed rule order fails a case. The tests that set a clock time run in a
 * fixture that holds the time zone at UTC and puts the old one back.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <nlohmann/json.hpp>

#include "engine/status/Score.h"
#include "engine/status/Snapshot.h"

namespace tovra::status {
namespace {

using namespace std::chrono;

// TZ belongs to the whole process, so without the restore in TearDown a later test would run in
// the wrong zone.
class UtcZone : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* tz = getenv("TZ");
        // The value is copied into a string because the pointer from getenv may no longer be valid
        // once setenv replaces the variable. An unset TZ becomes nullopt, which tells TearDown to
        // remove the variable.
        saved_ = tz ? std::optional<std::string>(tz) : std::nullopt;
        setenv("TZ", "UTC", 1);
        // localtime_r is not bound to read TZ again by itself, so each change of the variable is
        // followed by tzset.
        tzset();
    }
    void TearDown() override {
        if (saved_)
            setenv("TZ", saved_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    std::optional<std::string> saved_;
};

// Small numbers stay plain decimals down to 1e-6 and take an exponent at 1e-7; large ones have it
// at 1e21. The exponent has no padding, so printf's 1e-07 would fail.
TEST(StatusJsonText, NumbersAndDurations) {
    struct Num {
        double v;
        const char* text;
    } nums[] = {{0, "0"},
                {1, "1"},
                {45.3, "45.3"},
                {0.1, "0.1"},
                {1e-7, "1e-7"},
                {1e21, "1e+21"},
                {123456789012, "123456789012"},
                {-2.5, "-2.5"},
                {1e-6, "0.000001"}};
    for (const Num& n : nums)
        EXPECT_EQ(numberText(n.v), n.text) << n.v;
    EXPECT_EQ(numberText(NAN), std::nullopt);
    EXPECT_EQ(numberText(INFINITY), std::nullopt);

    // From one second up, the units run from the largest one needed down to seconds, zeros
    // included: 90 seconds is 1m30s, one hour 1h0m0s. Below a second one smaller unit is used, and
    // zero is written in seconds. The escape is the micro sign.
    struct Dur {
        nanoseconds d;
        const char* text;
    } durs[] = {{minutes(5), "5m0s"},   {seconds(90), "1m30s"},        {hours(1), "1h0m0s"},
                {hours(2), "2h0m0s"},   {milliseconds(1500), "1.5s"},  {milliseconds(500), "500ms"},
                {nanoseconds(0), "0s"}, {microseconds(2), "2\u00B5s"}, {nanoseconds(7), "7ns"}};
    for (const Dur& d : durs)
        EXPECT_EQ(durationText(d.d), d.text);
}

TEST_F(UtcZone, TimesAreRfc3339) {
    // The 123456 microseconds add six digits to the text, while the whole second below must have
    // no decimal point at all.
    const auto t = system_clock::time_point(seconds(1772373909)) + microseconds(123456);
    EXPECT_EQ(rfc3339(t), "2026-03-01T14:05:09.123456Z");
    EXPECT_EQ(rfc3339(system_clock::time_point(seconds(1772373909))), "2026-03-01T14:05:09Z");
}

// Changes one snapshot step by step, so later checks rest on fields set earlier. Null and left out
// are different results here: gpu and sensors stay as null, while purgeable, memory_bytes and
// sensors_detail have no key.
TEST_F(UtcZone, DocumentKeysNullsAndEscapes) {
    MetricsSnapshot s;
    s.collected_at = system_clock::time_point(seconds(1772373909));
    s.host = "a<b>&c";
    s.cpu.logical_cpu = 4;
    // Total minus used would be 90. The last field, 85, is the figure that must appear as
    // available.
    s.disks = std::vector<DiskStatus>{
        DiskStatus{"/", "/dev/vda", 10, 100, 10, "ext4", false, "unknown", 0, 85}};
    s.top_processes =
        std::vector<ProcessInfo>{ProcessInfo{42, 1, "R", "mds", "mds -x", 150, 1.5, 0}};
    s.process_stale = false;
    s.process_collected_at = s.collected_at;
    s.zombie_count = 0;
    s.zombie_parents_complete = true;
    // Compact text has no spaces, so the checks can search for exact pieces and also prove which
    // keys are neighbours.
    const std::string compact = *snapshotJson(s, false);
    EXPECT_NE(compact.find(R"("host":"a\u003cb\u003e\u0026c")"), std::string::npos);
    EXPECT_NE(compact.find(R"("sensors":null)"), std::string::npos);
    EXPECT_NE(compact.find(R"("gpu":null)"), std::string::npos);
    EXPECT_EQ(compact.find("purgeable"), std::string::npos);
    EXPECT_NE(compact.find(R"("total":100,"available":85,"used_percent")"), std::string::npos);
    EXPECT_EQ(compact.find("memory_bytes"), std::string::npos);
    EXPECT_EQ(compact.find("sensors_detail"), std::string::npos);
    // A count of 0 is a known figure and is printed as such, while the list of parents, never set,
    // is null.
    EXPECT_NE(compact.find(R"("process_stale":false,"zombie_count":0,"zombie_parents":null)"),
              std::string::npos);

    // ordered_json keeps the keys as they stand in the text; plain nlohmann::json would sort them
    // and hide a changed order. The whole list is compared, so a new top-level key must be added
    // below at its place.
    const auto doc = nlohmann::ordered_json::parse(*snapshotJson(s, true));
    std::vector<std::string> keys;
    for (const auto& [k, v] : doc.items())
        keys.push_back(k);
    const std::vector<std::string> want = {"collected_at",
                                           "host",
                                           "platform",
                                           "uptime",
                                           "uptime_seconds",
                                           "procs",
                                           "hardware",
                                           "health_score",
                                           "health_score_msg",
                                           "cpu",
                                           "gpu",
                                           "memory",
                                           "disks",
                                           "trash_size",
                                           "trash_approx",
                                           "disk_io",
                                           "network",
                                           "network_history",
                                           "proxy",
                                           "batteries",
                                           "thermal",
                                           "sensors",
                                           "bluetooth",
                                           "top_processes",
                                           "process_collected_at",
                                           "process_stale",
                                           "zombie_count",
                                           "zombie_parents",
                                           "zombie_parents_complete",
                                           "process_watch",
                                           "process_alerts"};
    EXPECT_EQ(keys, want);
    // The test never sets the window, so this is the snapshot's default, written as duration text
    // and not as a number.
    EXPECT_EQ(doc["process_watch"]["window"], "5m0s");

    // The detail is already JSON text and goes in as an object, not as a quoted string. In the
    // compact form its own line breaks and spaces must go too.
    s.sensors_detail = "{\n  \"fans\": [],\n  \"current\": []\n}";
    const auto withDetail = nlohmann::json::parse(*snapshotJson(s, true));
    EXPECT_EQ(withDetail["sensors_detail"]["fans"], nlohmann::json::array());
    EXPECT_NE(snapshotJson(s, false)->find(R"("sensors_detail":{"fans":[],"current":[]})"),
              std::string::npos);

    // One number without a JSON form costs the whole document: the caller gets nullopt, not a
    // document with a gap.
    s.cpu.usage = NAN;
    EXPECT_EQ(snapshotJson(s, false), std::nullopt);
}

TEST(HealthScore, Table) {
    const std::uint64_t day = 86'400;
    // Each case starts from 100 and shows what is taken off. Points and issues have separate
    // limits: CPU at 85 costs 15 points with no issue, at 86 it costs 22 and adds High CPU; 85 and
    // 85.1 degrees cost the same, but only the second is Overheating. Uptime costs 1 point just
    // past 7 days (604800 seconds), and 3 points with an issue just past 14. A failing second disk
    // costs 56. The last case pins the order of the issues and a score of 0.
    struct Case {
        double cpu, mem;
        std::string pressure;
        std::vector<DiskStatus> disks;
        double temp;
        double io;
        std::vector<BatteryStatus> batteries;
        std::uint64_t uptime;
        int score;
        std::string message;
    } cases[] = {
        {0, 0, "", {}, 0, 0, {}, 0, 100, "Excellent"},
        {85, 0, "", {}, 0, 0, {}, 0, 85, "Excellent"},
        {86, 0, "", {}, 0, 0, {}, 0, 78, "Good: High CPU"},
        {0, 88, "", {}, 0, 0, {}, 0, 87, "Excellent"},
        {0, 0, "Warn", {}, 0, 0, {}, 0, 100, "Excellent"},
        {0, 0, "critical", {}, 0, 0, {}, 0, 85, "Excellent: Critical Memory"},
        {0,
         0,
         "",
         {DiskStatus{"/", "", 0, 100, 93, "", false, "unknown", 0}},
         0,
         0,
         {},
         0,
         90,
         "Excellent: Disk Almost Full"},
        {0,
         0,
         "",
         {DiskStatus{"/", "", 0, 1, 0, "", false, "unknown", 0},
          DiskStatus{"/b", "", 0, 1, 0, "", false, "failing", 0}},
         0,
         0,
         {},
         0,
         44,
         "Needs Attention: Disk SMART Failing"},
        {0,
         0,
         "",
         {DiskStatus{"/", "", 0, 1, 0, "", false, "unknown", 0},
          DiskStatus{"/b", "", 0, 1, 0, "", false, "failing", 0}},
         0,
         0,
         {},
         15 * day,
         41,
         "Needs Attention: Disk SMART Failing, Restart Recommended"},
        {0, 0, "", {}, 85, 0, {}, 0, 85, "Excellent"},
        {0, 0, "", {}, 85.1, 0, {}, 0, 85, "Excellent: Overheating"},
        {0, 0, "", {}, 0, 151, {}, 0, 90, "Excellent: Heavy Disk IO"},
        {0,
         0,
         "",
         {},
         0,
         0,
         {BatteryStatus{50, "", "", "", 0, 50}},
         0,
         95,
         "Excellent: Battery Service Soon"},
        {0, 0, "", {}, 0, 0, {}, 604'800, 100, "Excellent"},
        {0, 0, "", {}, 0, 0, {}, 604'801, 99, "Excellent"},
        {0, 0, "", {}, 0, 0, {}, 1'209'601, 97, "Excellent: Restart Recommended"},
        {100,
         100,
         "critical",
         {},
         90,
         200,
         {BatteryStatus{50, "", "", "", 0, 50}},
         15 * day,
         0,
         "Needs Attention: High CPU, High Memory, Critical Memory, Overheating, Heavy Disk IO, "
         "Battery Service Soon, Restart Recommended"},
    };
    for (const Case& c : cases) {
        CPUStatus cpu;
        cpu.usage = c.cpu;
        MemoryStatus mem;
        mem.used_percent = c.mem;
        mem.pressure = c.pressure;
        ThermalStatus thermal;
        thermal.cpu_temp = c.temp;
        // The case's io value goes into the first of the two disk rates and the other stays 0, so
        // 151 here is also their sum.
        const Score s = calculateHealthScore(cpu, mem, c.disks, DiskIOStatus{c.io, 0}, thermal,
                                             c.batteries, c.uptime);
        EXPECT_EQ(s.score, c.score) << c.message;
        EXPECT_EQ(s.message, c.message);
    }
    // The first disk nearly full records the issue only with less than 30 GB free to the user:
    // 50 GB neither used nor available to the user is mostly kept back for root.
    DiskStatus roomy{"/",       "", 950'000'000'000, 990'000'000'000, 95, "", false,
                     "unknown", 0,  40'000'000'000};
    // Total minus used is 50 GB, which is over the limit, so only the 25 GB in the last field can
    // make this disk critical.
    DiskStatus reserved{"/",       "", 950'000'000'000, 1000'000'000'000, 97, "", false,
                        "unknown", 0,  25'000'000'000};
    EXPECT_FALSE(diskIsCritical(roomy));
    EXPECT_TRUE(diskIsCritical(reserved));
    EXPECT_EQ(formatUptime(59), "0m");
    EXPECT_EQ(formatUptime(3'600), "1h 0m");
    // 90000 seconds are one day of 86400 and one hour of 3600. Once there are days, the minutes
    // are dropped.
    EXPECT_EQ(formatUptime(90'000), "1d 1h");
    EXPECT_EQ(uptimeSeverity(8 * day), "warn");
    // The 1200 cycles alone bring the warning; the 0 in the last field does not make it anything
    // worse.
    EXPECT_EQ(batteryHealthLabel(BatteryStatus{0, "", "", "", 1200, 0}).first, "warn");
}

// The line names one problem, so the order of the rules decides which. Each snapshot below starts
// with no problem and gets just the fields its rule needs.
TEST(DiagnosisLine, RuleOrder) {
    auto base = [] {
        MetricsSnapshot s;
        s.health_score_msg = "Excellent";
        return s;
    };
    MetricsSnapshot failing = base();
    // CPU at 100 would give a line of its own, which proves that the failing disk is looked at
    // first.
    failing.cpu.usage = 100;
    failing.disks = std::vector<DiskStatus>{DiskStatus{"/x", "", 0, 1, 0, "", false, "failing", 0}};
    EXPECT_EQ(statusDiagnosisLine(failing), "SMART failing, back up now");

    MetricsSnapshot busy = base();
    busy.cpu.usage = 90;
    busy.process_stale = false;
    busy.top_processes =
        std::vector<ProcessInfo>{ProcessInfo{1, 0, "", std::string(30, 'x'), "", 60, 0, 0}};
    // A name of 30 characters is cut to 17 and an ellipsis, 18 characters in all.
    EXPECT_EQ(statusDiagnosisLine(busy), std::string(17, 'x') + "\u2026 high CPU");
    // The load is still 90, but a process at 45 is not blamed for it, and the line falls back to
    // the general text.
    busy.top_processes->front().cpu = 45;
    EXPECT_EQ(statusDiagnosisLine(busy), "CPU load high");
    // Back at 60 the process would be named again, so staleness is the only reason left for the
    // general text.
    busy.top_processes->front().cpu = 60;
    busy.process_stale = true;
    EXPECT_EQ(statusDiagnosisLine(busy), "CPU load high");

    MetricsSnapshot mem = base();
    mem.memory.pressure = "warn";
    EXPECT_EQ(statusDiagnosisLine(mem), "Memory pressure high");
    // With fresh process data the largest of the listed processes is named, the first of equal
    // ones; a list without a memory share names none.
    mem.process_stale = false;
    mem.top_processes = std::vector<ProcessInfo>{ProcessInfo{1, 0, "", "small", "", 90, 2.0, 0},
                                                 ProcessInfo{2, 0, "", "large", "", 40, 7.5, 0},
                                                 ProcessInfo{3, 0, "", "equal", "", 30, 7.5, 0}};
    EXPECT_EQ(statusDiagnosisLine(mem), "large memory pressure");
    // With normal pressure, 89 percent used is enough to reach the same rule.
    mem.memory.pressure = "normal";
    mem.memory.used_percent = 89;
    EXPECT_EQ(statusDiagnosisLine(mem), "large memory pressure");
    for (auto& p : *mem.top_processes)
        p.memory = 0;
    EXPECT_EQ(statusDiagnosisLine(mem), "Memory pressure high");

    MetricsSnapshot disk = base();
    // The 12000000000 bytes available are 11.2 units of 2^30 and print as 11G. Total minus used
    // would have given 18G.
    disk.disks = std::vector<DiskStatus>{DiskStatus{"/", "", 80'000'000'000, 100'000'000'000, 95,
                                                    "", false, "unknown", 0, 12'000'000'000}};
    // What the user may write, not total minus used.
    EXPECT_EQ(statusDiagnosisLine(disk), "Disk low, 11G free");

    MetricsSnapshot battery = base();
    battery.batteries = std::vector<BatteryStatus>{BatteryStatus{0, "", "", "", 1200, 0}};
    EXPECT_EQ(statusDiagnosisLine(battery), "Battery cycles high");

    MetricsSnapshot io = base();
    // The two rates are added: 100 and 60 make 160 and count as busy, while 75 and 75 make exactly
    // 150 and do not.
    io.disk_io = {100, 60};
    EXPECT_EQ(statusDiagnosisLine(io), "Disk I/O busy");
    io.disk_io = {75, 75};
    EXPECT_EQ(statusDiagnosisLine(io), "All clear");
    // When no rule applies, the health message itself is the line; only the plain Excellent was
    // turned into All clear above.
    io.health_score_msg = "Good: High Memory";
    EXPECT_EQ(statusDiagnosisLine(io), "Good: High Memory");
}

}  // namespace
}  // namespace tovra::status
