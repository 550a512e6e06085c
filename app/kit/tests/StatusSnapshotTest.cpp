// The status sample reader over the real status tool's output and over the lines that must be
// refused, each with the key that refused it.

#include <gtest/gtest.h>

#include <QProcess>

#include <filesystem>
#include <string>

#include "app/kit/sources/StatusSnapshot.h"
#include "app/kit/tests/support/RealTool.h"
#include "base/tests/TempDir.h"

namespace tovra::kit {
namespace {

using Kind = SnapshotReadError::Kind;

// Shaped like the tool's compact watch line, with every record and list the reader takes.
const std::string kStatusLine =
    R"({"collected_at":"2026-03-01T14:05:09Z","host":"a<b>&c","platform":"linux 6.1",)"
    R"("uptime":"3d 2h","uptime_seconds":266400,"procs":312,)"
    R"("hardware":{"model":"VM","cpu_model":"EPYC","total_ram":"24 GB","disk_size":"100 GB",)"
    R"("os_version":"12","refresh_rate":""},"health_score":85,"health_score_msg":"Good",)"
    R"("cpu":{"usage":12.5,"per_core":[12,30.5],"per_core_estimated":false,"load1":0.5,)"
    R"("load5":0.25,"load15":0.1,"core_count":8,"logical_cpu":8,"p_core_count":0,"e_core_count":0},)"
    R"("gpu":null,"memory":{"used":1000,"total":4000,"available":3000,"used_percent":25,)"
    R"("swap_used":0,"swap_total":0,"cached":7,"pressure":""},)"
    R"("disks":[{"mount":"/","device":"/dev/vda","used":10,"total":100,"used_percent":10,)"
    R"("fstype":"ext4","external":false,"smart_status":"unknown"}],"trash_size":0,)"
    R"("trash_approx":false,"disk_io":{"read_rate":0,"write_rate":1.5},)"
    R"("network":[{"name":"eth0","rx_rate_mbs":1.5,"tx_rate_mbs":0.25,"ip":"10.0.0.2"}],)"
    R"("network_history":{"rx_history":[1,2],"tx_history":[]},)"
    R"("proxy":{"enabled":false,"type":"","host":""},"batteries":null,)"
    R"("thermal":{"cpu_temp":45.5,"gpu_temp":52,"battery_temp":0,"fan_speed":0,"fan_count":0,)"
    R"("system_power":0,"adapter_power":0,"battery_power":0},"sensors":null,"bluetooth":[],)"
    R"("top_processes":[{"pid":42,"ppid":1,"name":"mds","command":"mds -x","cpu":1.5,)"
    R"("memory":0.5,"memory_bytes":150}],"process_collected_at":"2026-03-01T14:05:09Z",)"
    R"("process_stale":false,"zombie_count":0,"zombie_parents":null,)"
    R"("zombie_parents_complete":true,"process_watch":{"window":"5m0s"},)"
    R"("process_alerts":[{"pid":7,"name":"x","command":"x","cpu":90,"threshold":80,)"
    R"("window":"5m0s","status":"active","triggered_at":"t"}]})";

TEST(StatusSnapshot, ReadsEveryRecordOfAToolLine) {
    const auto s = StatusSnapshot::read(kStatusLine);
    ASSERT_TRUE(s) << s.error().key;
    EXPECT_EQ(s->host, "a<b>&c");
    EXPECT_EQ(s->uptimeSeconds, 266400u);
    EXPECT_EQ(s->healthScore, 85);
    EXPECT_EQ(s->cpu->perCore, (std::vector<double>{12, 30.5}));
    EXPECT_EQ(s->memory->pressure, "");  // present and empty, not absent
    EXPECT_FALSE(s->gpu.has_value());    // null is absent
    EXPECT_EQ(s->bluetooth, std::vector<StatusSnapshot::Bluetooth>{});
    ASSERT_EQ(s->disks->size(), 1u);
    EXPECT_EQ(s->disks->front().purgeable, std::nullopt);
    EXPECT_EQ(s->topProcesses->front().memoryBytes, 150u);
    EXPECT_EQ(s->processAlerts->front().window, "5m0s");
    EXPECT_EQ(s->networkHistory->rx, (std::vector<double>{1, 2}));
    EXPECT_EQ(s->hottest(), 52.0);
    EXPECT_EQ(s->bootDisk()->device, "/dev/vda");
    EXPECT_FALSE(s->sensorsDetail.has_value());

    // The same line twice is one sample; any one changed value is another.
    EXPECT_EQ(StatusSnapshot::decode(kStatusLine), s.value());
    std::string changed = kStatusLine;
    changed.replace(changed.find("\"procs\":312"), 11, "\"procs\":313");
    EXPECT_NE(StatusSnapshot::decode(changed), s.value());
    std::string swapped = kStatusLine;
    swapped.replace(swapped.find("[12,30.5]"), 9, "[30.5,12]");
    EXPECT_NE(StatusSnapshot::decode(swapped), s.value());
}

TEST(StatusSnapshot, RefusesTheWholeSampleNamingTheKey) {
    struct Case {
        std::string line;
        Kind kind;
        std::string key;
    };
    const Case cases[] = {
        {"", Kind::Malformed, ""},
        {R"( {"procs":1})", Kind::Malformed, ""},
        {"\t{}", Kind::Malformed, ""},
        {"[1,2]", Kind::Malformed, ""},
        {R"({"procs":1)", Kind::Malformed, ""},
        {R"({"procs":"312"})", Kind::WrongType, "procs"},
        {R"({"procs":-1})", Kind::WrongType, "procs"},
        {R"({"health_score":85.5})", Kind::WrongType, "health_score"},
        {R"({"trash_approx":1})", Kind::WrongType, "trash_approx"},
        {R"({"host":7})", Kind::WrongType, "host"},
        {R"({"cpu":{"per_core":[1,null]}})", Kind::WrongType, "cpu.per_core[1]"},
        {R"({"cpu":[]})", Kind::WrongType, "cpu"},
        {R"({"disks":[{"mount":"/"},{"external":"no"}]})", Kind::WrongType, "disks[1].external"},
        {R"({"uptime_seconds":18446744073709551616})", Kind::WrongType, "uptime_seconds"},
        {R"({"zombie_count":9223372036854775808})", Kind::WrongType, "zombie_count"},
        {R"({"sensors_detail":{"temperatures":[],"power":[],"voltage":[],"current":[],"summary":[]}})",
         Kind::Missing, "sensors_detail.fans"},
        {R"({"sensors_detail":{"temperatures":[],"fans":[{"id":"F0","label":"Fan","rpm":"1200","min":0,"max":1}],"power":[],"voltage":[],"current":[],"summary":[]}})",
         Kind::WrongType, "sensors_detail.fans[0].rpm"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const auto r = StatusSnapshot::read(c.line);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), (SnapshotReadError{c.kind, c.key}));
        EXPECT_FALSE(StatusSnapshot::decode(c.line));
    }
}

TEST(StatusSnapshot, AbsentNullWholeAndUnknownKeys) {
    const auto empty = StatusSnapshot::decode("{}");
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, StatusSnapshot{});
    EXPECT_FALSE(empty->bootDisk());
    EXPECT_TRUE(empty->presentBatteries().empty());
    EXPECT_EQ(empty->networkTotals(), (std::pair<double, double>{0, 0}));
    EXPECT_FALSE(empty->hottest());

    const auto s = StatusSnapshot::decode(
        R"({"health_score":85.0,"uptimeSeconds":5,"process_watch":{"x":[null]},"gpu":[]})");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->healthScore, 85);
    EXPECT_FALSE(s->uptimeSeconds);  // camel case is not the key
    EXPECT_EQ(s->gpu, std::vector<StatusSnapshot::GPU>{});
}

TEST(StatusSnapshot, DerivedValues) {
    auto s = StatusSnapshot::decode(
        R"({"disks":[{"mount":"/ext","external":true},{"mount":"/data"},{"mount":"/"}],)"
        R"("batteries":[{"percent":80},{},{"percent":-1},{"percent":0}],)"
        R"("network":[{"rx_rate_mbs":1.5},{"rx_rate_mbs":-2,"tx_rate_mbs":0.25},)"
        R"({"rx_rate_mbs":0,"tx_rate_mbs":0.75}],"thermal":{"cpu_temp":0}})");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->bootDisk()->mount, "/");
    const auto present = s->presentBatteries();
    ASSERT_EQ(present.size(), 2u);
    EXPECT_EQ(present[0].percent, 80.0);
    EXPECT_EQ(present[1].percent, 0.0);
    EXPECT_EQ(s->networkTotals(), (std::pair<double, double>{1.5, 1.0}));
    EXPECT_FALSE(s->hottest());

    s = StatusSnapshot::decode(
        R"({"disks":[{"mount":"/ext","external":true},{"mount":"/data","external":false}],)"
        R"("thermal":{"battery_temp":40}})");
    EXPECT_EQ(s->bootDisk()->mount, "/data");
    EXPECT_FALSE(s->hottest());
    s = StatusSnapshot::decode(R"({"disks":[{"mount":"/ext","external":true}]})");
    EXPECT_FALSE(s->bootDisk());
}

TEST(StatusSnapshot, ReadsTheRealToolsOneShotAndWatchOutput) {
    if (!testing::realEngineHasTool("tovra-status"))
        GTEST_SKIP() << "tovra-status is not part of this build";
    base::TempDir home;
    // The status tool gives the sensors tool 3 s, which a sanitized build on a busy machine can
    // outlast: the real sensors reading is taken first, then handed over at once.
    QProcess sensors;
    sensors.start(QStringLiteral(TOVRA_REAL_ENGINE_DIR) + "/bin/tovra-sensors", {"--json"});
    ASSERT_TRUE(sensors.waitForFinished(120000));
    const QByteArray reading = sensors.readAllStandardOutput();
    ASSERT_EQ(sensors.exitCode(), 0) << reading.toStdString();
    base::writeFile(home.path() / "reading.json", reading.toStdString());
    const auto standIn = home.path() / "sensors-now";
    base::writeFile(standIn,
                    "#!/bin/sh\nexec cat \"" + (home.path() / "reading.json").string() + "\"\n");
    std::filesystem::permissions(standIn, std::filesystem::perms::owner_all);
    const auto once =
        testing::runRealEngine({"status", "--json"}, home.path(),
                               {{"TOVRA_SENSORS_BIN", QString::fromStdString(standIn.string())}});
    ASSERT_EQ(once.exitCode, 0) << once.err;
    const auto s = StatusSnapshot::read(once.out);
    ASSERT_TRUE(s) << "refused at " << s.error().key << "\n" << once.out;
    EXPECT_TRUE(s->collectedAt && s->host && s->cpu && s->memory && s->disks);
    EXPECT_GT(s->memory->total.value_or(0), 0u);
    EXPECT_TRUE(s->bootDisk());
    EXPECT_TRUE(s->sensorsDetail) << "the one-shot document carries the sensors reading";

    const auto lines =
        testing::firstLinesOfRealEngine({"status", "--watch", "--interval", "1s"}, home.path(), 2);
    ASSERT_EQ(lines.size(), 2u);
    for (const auto& line : lines) {
        const auto r = StatusSnapshot::read(line);
        EXPECT_TRUE(r) << "refused at " << r.error().key << "\n" << line;
        EXPECT_FALSE(r && r->sensorsDetail);
    }
}

}  // namespace
}  // namespace tovra::kit
