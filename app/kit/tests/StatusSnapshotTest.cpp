// The status sample reader over the real status tool's output and over the lines that must be
// refused, each with the key that refused it. Samples are read from the text by the field tables,
// without a parsed document; the document reader, which history records still use, is the rule
// they keep: the same records for a good line, and the same refusal, to the key, for a bad one.

#include <gtest/gtest.h>

#include <QProcess>

#include <filesystem>
#include <string>

#include "app/kit/sources/StatusSnapshot.h"
#include "app/kit/sources/StatusSnapshotFields.h"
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

// The sample is checked field by field first, because comparing two readings of the same text
// would not notice a field that both left out.
TEST(StatusSnapshot, ReadsEveryRecordOfAToolLine) {
    const auto s = StatusSnapshot::read(kStatusLine);
    // The message is built only when the assertion fails, so error() is never asked of a good
    // result.
    ASSERT_TRUE(s) << s.error().key;
    EXPECT_EQ(s->host, "a<b>&c");
    EXPECT_EQ(s->uptimeSeconds, 266400u);
    EXPECT_EQ(s->healthScore, 85);
    EXPECT_EQ(s->cpu->perCore, (std::vector<double>{12, 30.5}));
    EXPECT_EQ(s->memory->pressure, "");  // present and empty, not absent
    EXPECT_FALSE(s->gpu.has_value());    // null is absent
    // An empty list is present with no entries, unlike the null gpu above.
    EXPECT_EQ(s->bluetooth, std::vector<StatusSnapshot::Bluetooth>{});
    ASSERT_EQ(s->disks->size(), 1u);
    // The disk entry has no such key, and a missing member of a list entry is left unset without
    // refusing the entry.
    EXPECT_EQ(s->disks->front().purgeable, std::nullopt);
    EXPECT_EQ(s->topProcesses->front().memoryBytes, 150u);
    EXPECT_EQ(s->processAlerts->front().window, "5m0s");
    EXPECT_EQ(s->networkHistory->rx, (std::vector<double>{1, 2}));
    // The greater of the CPU's 45.5 and the GPU's 52.
    EXPECT_EQ(s->hottest(), 52.0);
    EXPECT_EQ(s->bootDisk()->device, "/dev/vda");
    EXPECT_FALSE(s->sensorsDetail.has_value());

    // The same line twice is one sample; any one changed value is another.
    EXPECT_EQ(StatusSnapshot::decode(kStatusLine), s.value());
    std::string changed = kStatusLine;
    // The 11 characters are the quoted key, the colon and 312. Should the sample text lose this
    // part, find() gives npos and replace() throws, so the test can't pass by changing nothing.
    changed.replace(changed.find("\"procs\":312"), 11, "\"procs\":313");
    EXPECT_NE(StatusSnapshot::decode(changed), s.value());
    std::string swapped = kStatusLine;
    // The same two numbers in another order make a different sample, since the position in the
    // list tells which core a value belongs to.
    swapped.replace(swapped.find("[12,30.5]"), 9, "[30.5,12]");
    EXPECT_NE(StatusSnapshot::decode(swapped), s.value());
}

// One bad value refuses the whole line, so no caller sees a half-filled sample. The key is a path
// from the top: a dot enters a record and a zero-based index in brackets enters a list, so
// disks[1].external is in the second disk. A malformed line has no value to blame and gives an
// empty key.
TEST(StatusSnapshot, RefusesTheWholeSampleNamingTheKey) {
    struct Case {
        std::string line;
        Kind kind;
        std::string key;
    };
    // A line must start with its opening brace, so even one space or tab before it is malformed.
    // The two large numbers are one past the end of their types: 18446744073709551616 is 2^64, for
    // an unsigned field, and 9223372036854775808 is 2^63, for a signed one. In sensors_detail the
    // lists are required, unlike the top-level keys, so leaving out fans is Missing and not just
    // absent.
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
        // A line that is wrongly accepted ends the test here, because the next check needs an
        // error to read.
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), (SnapshotReadError{c.kind, c.key}));
        // decode() must refuse the same lines as read(); it gives no reason.
        EXPECT_FALSE(StatusSnapshot::decode(c.line));
    }
}

TEST(StatusSnapshot, AbsentNullWholeAndUnknownKeys) {
    // No key is required at the top level, so an empty object is a good sample with every field
    // unset, and the derived values must cope with that: no disk, no batteries, totals of zero and
    // no temperature.
    const auto empty = StatusSnapshot::decode("{}");
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, StatusSnapshot{});
    EXPECT_FALSE(empty->bootDisk());
    EXPECT_TRUE(empty->presentBatteries().empty());
    EXPECT_EQ(empty->networkTotals(), (std::pair<double, double>{0, 0}));
    EXPECT_FALSE(empty->hottest());

    // 85.0 is accepted for a whole-number field because it has no fraction, while 85.5 is refused
    // in the cases above. The null inside process_watch does no harm, as unknown content is
    // skipped at any depth.
    const auto s = StatusSnapshot::decode(
        R"({"health_score":85.0,"uptimeSeconds":5,"process_watch":{"x":[null]},"gpu":[]})");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->healthScore, 85);
    EXPECT_FALSE(s->uptimeSeconds);  // camel case is not the key
    EXPECT_EQ(s->gpu, std::vector<StatusSnapshot::GPU>{});
}

// Values worked out from a sample by choosing or adding up its fields, with entries that must not
// count mixed in.
TEST(StatusSnapshot, DerivedValues) {
    // The root disk stands last, so taking the first disk, or the first internal one, would fail.
    // Of the four batteries only 80 and 0 are present: one has no percent and one has -1. Zero is
    // a real charge and must stay.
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
    // Received is 1.5 + 0 and sent is 0.25 + 0.75. The rate of -2 is left out; added in, it would
    // turn the first total into -0.5.
    EXPECT_EQ(s->networkTotals(), (std::pair<double, double>{1.5, 1.0}));
    // A CPU temperature of 0 means no reading, not a cold processor.
    EXPECT_FALSE(s->hottest());

    // With no root mount, the disk that is not external is chosen, although the external one comes
    // first.
    s = StatusSnapshot::decode(
        R"({"disks":[{"mount":"/ext","external":true},{"mount":"/data","external":false}],)"
        R"("thermal":{"battery_temp":40}})");
    EXPECT_EQ(s->bootDisk()->mount, "/data");
    // The battery's 40 degrees do not count towards the hottest value.
    EXPECT_FALSE(s->hottest());
    // An external disk is never taken as the boot disk, even when it is the only one.
    s = StatusSnapshot::decode(R"({"disks":[{"mount":"/ext","external":true}]})");
    EXPECT_FALSE(s->bootDisk());
}

// Holds the reader to what the built tools print, so that a changed key or type in their output
// shows up here and not only in hand-written lines.
TEST(StatusSnapshot, ReadsTheRealToolsOneShotAndWatchOutput) {
    if (!testing::realEngineHasTool("tovra-status"))
        GTEST_SKIP() << "tovra-status is not part of this build";
    base::TempDir home;
    // The status tool gives the sensors tool 3 s, which a sanitized build on a busy machine can
    // outlast: the real sensors reading is taken first, then handed over at once.
    QProcess sensors;
    sensors.start(QStringLiteral(TOVRA_REAL_ENGINE_DIR) + "/bin/tovra-sensors", {"--json"});
    // Waiting also collects the exit code and all the output, which are read next.
    ASSERT_TRUE(sensors.waitForFinished(120000));
    const QByteArray reading = sensors.readAllStandardOutput();
    ASSERT_EQ(sensors.exitCode(), 0) << reading.toStdString();
    base::writeFile(home.path() / "reading.json", reading.toStdString());
    // A small script plays the sensors tool and prints the saved reading at once. The variable
    // passed below points the status tool to it.
    const auto standIn = home.path() / "sensors-now";
    base::writeFile(standIn,
                    "#!/bin/sh\nexec cat \"" + (home.path() / "reading.json").string() + "\"\n");
    std::filesystem::permissions(standIn, std::filesystem::perms::owner_all);
    const auto once =
        testing::runRealEngine({"status", "--json"}, home.path(),
                               {{"TOVRA_SENSORS_BIN", QString::fromStdString(standIn.string())}});
    // Checked before parsing, so that a failed tool shows its own error text and not a refusal of
    // its empty output.
    ASSERT_EQ(once.exitCode, 0) << once.err;
    const auto s = StatusSnapshot::read(once.out);
    ASSERT_TRUE(s) << "refused at " << s.error().key << "\n" << once.out;
    EXPECT_TRUE(s->collectedAt && s->host && s->cpu && s->memory && s->disks);
    // A missing total counts as 0 and fails here too.
    EXPECT_GT(s->memory->total.value_or(0), 0u);
    EXPECT_TRUE(s->bootDisk());
    EXPECT_TRUE(s->sensorsDetail) << "the one-shot document carries the sensors reading";

    // Two lines, so that a sample after the first is read as well.
    const auto lines =
        testing::firstLinesOfRealEngine({"status", "--watch", "--interval", "1s"}, home.path(), 2);
    ASSERT_EQ(lines.size(), 2u);
    for (const auto& line : lines) {
        const auto r = StatusSnapshot::read(line);
        EXPECT_TRUE(r) << "refused at " << r.error().key << "\n" << line;
        // The first operand keeps a refused line from being dereferenced. Watch lines carry no
        // sensors detail, unlike the one-shot document above.
        EXPECT_FALSE(r && r->sensorsDetail);
    }
}

using json_fields::Json;

// The reference the stream reader is compared with: it parses the whole text into a document
// first, then fills the record from it. The first refused key arrives as an exception, which
// becomes the error here, and the partly filled record is dropped.
template <typename R>
base::Expected<R, SnapshotReadError> readByDocument(const std::string& line) {
    // The parser itself would accept leading white space, or a list at the top, so the rule about
    // the first character has to be applied by hand for both readers to agree.
    if (line.empty() || line.front() != '{')
        return base::unexpected(SnapshotReadError{});
    // With the last argument false a syntax error gives a discarded value instead of an exception.
    // Text left over after the object is a syntax error too.
    const Json doc = Json::parse(line, nullptr, false);
    if (doc.is_discarded())
        return base::unexpected(SnapshotReadError{});
    R out;
    try {
        // The empty path is the top of the document; names are added to it on the way down.
        json_fields::readValue(doc, out, json_fields::KeyPath());
    } catch (const json_fields::Refused& r) {
        return base::unexpected(r.error);
    }
    return out;
}

// Reads one line both ways and requires the same outcome: equal records, or equal errors down to
// the key. It doesn't say which outcome is right, so tests that know the answer check it
// separately.
template <typename R>
void expectSameAsDocument(const std::string& line) {
    SCOPED_TRACE(line);
    const auto stream = json_fields::readLine<R>(line);
    const auto document = readByDocument<R>(line);
    // If the two disagree exactly one of them has an error, and the message picks that one. Past
    // this line both have a value or both have an error, which is what makes the two branches
    // below valid.
    ASSERT_EQ(bool(stream), bool(document))
        << (stream ? "document refused at " + document.error().key
                   : "stream refused at " + stream.error().key);
    if (stream)
        EXPECT_TRUE(*stream == *document);
    else
        EXPECT_EQ(stream.error(), document.error());
}

// Every record, list and scalar kind the status table has, with unknown keys of every shape.
const std::string kSample =
    R"({"collected_at":"2026-03-01T14:05:09Z","host":"h\u00e9\"x","uptime_seconds":266400,)"
    R"("procs":312,"hardware":{"model":"VM","total_ram":"24 GB"},"health_score":85.0,)"
    R"("cpu":{"usage":12.5,"per_core":[12,30.5,0],"per_core_estimated":false,"load1":-0.5,)"
    R"("core_count":8},"gpu":[{"name":"g","usage":-1,"core_count":4}],)"
    R"("memory":{"used":1000,"total":4000,"used_percent":25,"pressure":""},)"
    R"("disks":[{"mount":"/","external":false,"fstype":{"x":[1,{"y":null}]}},{"mount":"/m"}],)"
    R"("disk_io":{"read_rate":0,"write_rate":1.5},"network_history":{"rx_history":[1,2],)"
    R"("tx_history":[]},"thermal":{"cpu_temp":45.5,"fan_speed":1200},"bluetooth":[],)"
    R"("top_processes":[{"pid":42,"name":"mds","cpu":1.5,"memory_bytes":150,"ppid":[1]}],)"
    R"("process_watch":{"window":"5m0s","rules":[[],[{}]]},"zombie_parents":null,)"
    R"("sensors_detail":{"platform":"linux","temperatures":[{"id":"t","label":"CPU",)"
    R"("group":"cpu","celsius":50}],"fans":[],"power":[],"voltage":[],"current":[],)"
    R"("summary":[],"hottest":{"id":"t","celsius":50}}})";

TEST(StatusSnapshotStream, ReadsWhatTheDocumentReaderReads) {
    const auto s = json_fields::readLine<StatusSnapshot>(kSample);
    ASSERT_TRUE(s) << s.error().key;
    EXPECT_EQ(s->host, "h\u00e9\"x");
    EXPECT_EQ(s->healthScore, 85);
    EXPECT_EQ(s->cpu->perCore, (std::vector<double>{12, 30.5, 0}));
    EXPECT_EQ(s->disks->size(), 2u);
    EXPECT_EQ(s->disks->at(1).mount, "/m");
    EXPECT_EQ(s->sensorsDetail->temperatures.at(0).celsius, 50);
    // Covers the fields not named above, unknown nested keys included.
    expectSameAsDocument<StatusSnapshot>(kSample);
}

// Each value of the sample, in turn, replaced by values of every other kind; then pairs of them,
// so that which of two broken keys is named is held to the document reader too.
TEST(StatusSnapshotStream, RefusesAsTheDocumentReaderDoesForEveryBrokenValue) {
    const Json doc = Json::parse(kSample);
    // Flattening gives one path for each innermost value, such as /cpu/per_core/1 for 30.5. A
    // record or list with content has no path of its own; an empty one has.
    const Json flat = doc.flatten();
    std::vector<std::string> paths;
    for (const auto& [path, value] : flat.items())
        paths.push_back(path);
    // Chosen to sit on the borders between kinds: -1 for unsigned fields, 1.5 for whole ones, and
    // 18446744073709551615, which fits 64 bits unsigned but not signed. The last two are
    // containers with content of their own, which has to be skipped or refused as a whole.
    const std::vector<Json> others{"x",
                                   nullptr,
                                   Json::array(),
                                   Json::object(),
                                   -1,
                                   1.5,
                                   true,
                                   18446744073709551615ull,
                                   Json::array({nullptr}),
                                   Json::parse(R"({"id":1,"a":[{}]})")};
    // The document is taken by value, so each replacement starts from the intact sample.
    auto withValue = [](Json d, const std::string& path, const Json& v) {
        d[Json::json_pointer(path)] = v;
        return d;
    };
    // Some replacements are still good values, such as null for an optional key; then both readers
    // must accept the line and agree on the record.
    for (const auto& path : paths)
        for (const Json& other : others)
            expectSameAsDocument<StatusSnapshot>(withValue(doc, path, other).dump());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        // Pairs each path with one elsewhere in the list: index 0 with 3, 1 with 10, 2 with 17,
        // wrapping at the end. No flattened path lies inside another, so the second replacement
        // can't remove the first. Should both indexes meet, the list simply replaces the text.
        const std::size_t j = (i * 7 + 3) % paths.size();
        expectSameAsDocument<StatusSnapshot>(
            withValue(withValue(doc, paths[i], "x"), paths[j], Json::array()).dump());
    }
}

// These rules keep the stream reader from returning at the first broken value. Text further on may
// give the key again with a good value, may break the syntax and so outweigh it, or may hold a
// broken key that the table lists earlier. A refusal is therefore settled only at the end of the
// line.
TEST(StatusSnapshotStream, KeysGivenTwiceSyntaxAndOrder) {
    struct Case {
        std::string line;
        bool read;
        SnapshotReadError error;
    };
    // In the disks and cpu case three other broken values are in the text before cpu.usage, yet it
    // is named, because cpu comes before disks in the table and usage before load15. The last two
    // cases show the same order for missing keys: temperatures is named ahead of the incomplete
    // fan, and once it is there, the fan's max is named ahead of the missing power list.
    const Case cases[] = {
        // The last of a key given twice counts, whatever the first was.
        {R"({"procs":"x","procs":1})", true, {}},
        {R"({"procs":1,"procs":"x"})", false, {Kind::WrongType, "procs"}},
        {R"({"cpu":{"per_core":[null]},"cpu":{}})", true, {}},
        // Broken syntax anywhere outweighs a broken value before it.
        {R"({"procs":"x","host":"a",})", false, {}},
        {R"({"procs":"x"} {})", false, {}},
        // Of two broken keys, the one the table lists first is named, not the first in the text.
        {R"({"procs":"x","host":7})", false, {Kind::WrongType, "host"}},
        {R"({"disks":[{"used":"1"},{"mount":1}],"cpu":{"load15":"x","usage":"y"}})",
         false,
         {Kind::WrongType, "cpu.usage"}},
        // A value of the wrong shape is passed over whole, and reading goes on after it.
        {R"({"cpu":[{"usage":"x"},[]],"procs":"y"})", false, {Kind::WrongType, "procs"}},
        {R"({"sensors_detail":{"fans":[{"id":"F","label":"Fan","rpm":1,"min":0}]}})",
         false,
         {Kind::Missing, "sensors_detail.temperatures"}},
        {R"({"sensors_detail":{"temperatures":[],"fans":[{"id":"F","label":"Fan","rpm":1,"min":0}]}})",
         false,
         {Kind::Missing, "sensors_detail.fans[0].max"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const auto r = json_fields::readLine<StatusSnapshot>(c.line);
        // Not an ASSERT, so the remaining cases still run after one fails.
        EXPECT_EQ(bool(r), c.read);
        if (!r)
            EXPECT_EQ(r.error(), c.error);
        expectSameAsDocument<StatusSnapshot>(c.line);
    }
    // Acceptance alone would not show which of the two was kept, so the value is checked too.
    const auto twice = json_fields::readLine<StatusSnapshot>(R"({"procs":"x","procs":1})");
    ASSERT_TRUE(twice);
    EXPECT_EQ(twice->procs, 1u);
}

// The sensors record is also read on its own, as the top of a line, so its key paths start without
// sensors_detail.
TEST(StatusSnapshotStream, SensorsSamplesAsTheDocumentReaderReadsThem) {
    const std::string good =
        R"({"platform":"linux","temperatures":[{"id":"t","label":"CPU","group":"cpu",)"
        R"("celsius":50.5}],"fans":[{"id":"F","label":"Fan","rpm":1200,"min":0,"max":5000}],)"
        R"("power":[{"id":"p","label":"P","value":4}],"voltage":[],"current":[],"summary":[],)"
        R"("hottest":null})";
    const auto s = SensorsSnapshot::read(good);
    ASSERT_TRUE(s) << s.error().key;
    EXPECT_EQ(s->fans.at(0).max, 5000);
    // Null is absent here as well.
    EXPECT_FALSE(s->hottest);
    const Json doc = Json::parse(good);
    const Json flat = doc.flatten();
    // The null hottest has a path too, so it is replaced by text, an empty record and a number in
    // its turn.
    for (const auto& [path, value] : flat.items())
        for (const Json& other : {Json("x"), Json(nullptr), Json::object(), Json(-2)}) {
            Json d = doc;
            d[Json::json_pointer(path)] = other;
            expectSameAsDocument<SensorsSnapshot>(d.dump());
        }
    // The six lists a sensors record must have, left out one at a time. Flattening can't produce
    // these lines, since it only replaces values and never removes a key.
    for (const char* key : {"temperatures", "fans", "power", "voltage", "current", "summary"}) {
        Json d = doc;
        d.erase(key);
        expectSameAsDocument<SensorsSnapshot>(d.dump());
    }
}

}  // namespace
}  // namespace tovra::kit
