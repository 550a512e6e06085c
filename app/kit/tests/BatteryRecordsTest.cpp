// The battery screen's records: the day of charge samples and its file, the battery read from
// the power supply class, the charge configuration file and the helper's status word.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTimeZone>
#include <cstring>

#include "app/kit/features/battery/BatteryConf.h"
#include "app/kit/features/battery/BatteryHelperControl.h"
#include "app/kit/features/battery/BatteryHistory.h"
#include "app/kit/features/battery/PowerReading.h"
#include "app/kit/tests/support/EngineTesting.h"
#include "base/tests/TempDir.h"

namespace tovra::kit {
namespace {

using testing::q;
using Sample = BatteryHistory::Sample;

// A fixed instant in UTC, so that sample times and expected results depend on neither the
// machine's clock nor its time zone.
const QDateTime kT0 = QDateTime::fromSecsSinceEpoch(1'800'000'000, QTimeZone::utc());

// Converts to whole milliseconds, so fractions survive: at(0.25) is 250 ms after kT0, and negative
// seconds give an earlier time.
QDateTime at(double seconds) {
    return kT0.addMSecs(static_cast<qint64>(seconds * 1000));
}

// Drops the times, so a test can compare which samples were kept, and in which order, by level
// alone.
std::vector<int> levels(const BatteryHistory& h) {
    std::vector<int> out;
    for (const Sample& s : h.samples)
        out.push_back(s.level);
    return out;
}

TEST(BatteryHistoryTest, RecordRefusesRepeatsAndOutOfRangeLevels) {
    struct Case {
        const char* name;
        int level;
        double after;  // seconds after the one sample of 80
        bool added;
        std::vector<int> result;
    };
    // The same level is refused until 299 s have passed, while a new level is taken after one
    // second. A new level dated before the last sample removes what lies after it: 70 at -60 s
    // leaves no 80 at 0 s. The same level dated earlier changes nothing.
    const Case cases[] = {
        {"above 100", 101, 600, false, {80}},
        {"below 0", -1, 600, false, {80}},
        {"same level at 298 s", 80, 298, false, {80}},
        {"same level at 299 s", 80, 299, true, {80, 80}},
        {"new level a second later", 81, 1, true, {80, 81}},
        {"same level dated before", 80, -60, false, {80}},
        {"new level dated before replaces later samples", 70, -60, true, {70}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from its own history holding the single sample of 80, so a case that
        // replaces samples cannot affect the next one.
        BatteryHistory h;
        ASSERT_TRUE(h.record(80, at(0)));
        EXPECT_EQ(h.record(c.level, at(c.after)), c.added);
        EXPECT_EQ(levels(h), c.result);
    }
}

TEST(BatteryHistoryTest, AnEarlierSampleKeepsThoseAtItsOwnTime) {
    BatteryHistory h;
    h.record(50, at(0));
    h.record(60, at(600));
    h.record(70, at(1200));
    // The new time equals that of the 60, so the 60 stays and the 65 follows it. The 70 at 1200 s
    // lies later than the new sample and is dropped.
    ASSERT_TRUE(h.record(65, at(600)));
    EXPECT_EQ(levels(h), (std::vector<int>{50, 60, 65}));
}

TEST(BatteryHistoryTest, KeepsOneDayAndAtMostFourHundredSamples) {
    BatteryHistory h;
    // Levels alternate between 60 and 40 because samples 10 s apart with the same level would be
    // refused as repeats. The 401st sample goes over the limit, so the one at 0 s is removed and
    // the one at 10 s becomes the first.
    for (int i = 0; i < 401; ++i)
        ASSERT_TRUE(h.record(i % 2 ? 40 : 60, at(i * 10.0)));
    ASSERT_EQ(h.samples.size(), 400u);
    EXPECT_EQ(h.samples.front().time, at(10)) << "the oldest goes";

    BatteryHistory day;
    // The samples are set directly, so nothing but prune decides what stays. With now at 86400.5 s
    // the day begins at 0.5 s: the sample at 0 s goes and the one at exactly 0.5 s stays.
    day.samples = {{at(0), 10}, {at(0.5), 20}, {at(86400), 30}, {at(90000), 40}};
    day.prune(at(86400.5));
    EXPECT_EQ(levels(day), (std::vector<int>{20, 30, 40}))
        << "exactly a day old stays; a fraction older goes; later than now stays";
}

TEST(BatteryHistoryTest, FileRoundTripsAndBadFilesLoadEmpty) {
    base::TempDir dir;
    // Neither directory of this path exists yet, so save has to create both before it can write
    // the file.
    const QString path = q(dir.path() / "Tovra/deeper/battery-history.json");
    BatteryHistory h;
    h.record(55, at(0.25));
    h.record(56, at(300));
    h.save(path);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    EXPECT_TRUE(bytes.startsWith("{\"samples\":[{")) << bytes.toStdString();
    EXPECT_FALSE(bytes.contains('\n')) << "written compactly";
    EXPECT_EQ(BatteryHistory::load(path, at(600)), h) << "the fraction of a second is kept";
    // With now at 86401 s the day begins at 1 s, so the sample at 0.25 s is dropped on loading and
    // the one at 300 s remains.
    EXPECT_TRUE(BatteryHistory::load(path, at(86400 + 1)).samples.size() == 1)
        << "loading prunes to the day before now";

    // A file that is not of the expected shape gives an empty history instead of an error. A level
    // of 50.5 is not rounded to fit, and a sample without a time is not given one.
    const std::pair<const char*, const char*> bad[] = {
        {"empty", ""},
        {"no samples", "{\"other\":[]}"},
        {"not an object", "[1,2]"},
        {"level not a whole number", "{\"samples\":[{\"time\":1,\"level\":50.5}]}"},
        {"time missing", "{\"samples\":[{\"level\":50}]}"},
    };
    for (const auto& [name, text] : bad) {
        SCOPED_TRACE(name);
        const QString p = q(dir.path() / "bad.json");
        QFile out(p);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(text);
        // QFile buffers its writes, so the file is closed before load opens the same path;
        // otherwise load could see it still empty.
        out.close();
        EXPECT_TRUE(BatteryHistory::load(p, at(0)).samples.empty());
    }
    EXPECT_TRUE(BatteryHistory::load(q(dir.path() / "missing.json"), at(0)).samples.empty());
    const QByteArray known = "{\"samples\":[{\"time\":0.5,\"level\":40,\"extra\":1}],\"x\":2}";
    QFile known_(q(dir.path() / "known.json"));
    ASSERT_TRUE(known_.open(QIODevice::WriteOnly));
    known_.write(known);
    known_.close();
    // Times in the file count seconds from the start of 2001 in UTC, not from 1970. Now is
    // therefore given on the same scale, at 100 s, which keeps the sample at 0.5 s within the day.
    const auto loaded = BatteryHistory::load(q(dir.path() / "known.json"),
                                             BatteryHistory::fromReferenceSeconds(100));
    ASSERT_EQ(loaded.samples.size(), 1u) << "other keys are ignored";
    EXPECT_EQ(loaded.samples[0].time,
              QDateTime(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc()).addMSecs(500));
}

// ---- the power supply class -----------------------------------------------------------------

class PowerSourceTest : public ::testing::Test {
  protected:
    // Writes one supply's attribute files, each ending in a newline. A second call for the same
    // name overwrites the files it lists and leaves the others in place, which lets a test change
    // a few attributes of a battery set up earlier.
    void supply(const std::string& name, const std::map<std::string, std::string>& files) {
        const auto d = dir_.path() / "class/power_supply" / name;
        std::filesystem::create_directories(d);
        for (const auto& [file, text] : files) {
            QFile f(q(d / file));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(QByteArray::fromStdString(text + "\n"));
        }
    }
    // Builds a new source for each reading, so no state of the source object carries over from one
    // reading to the next.
    std::optional<PowerReading> read() const { return SystemPowerSource(q(dir_.path())).read(); }
    base::TempDir dir_;
};

TEST_F(PowerSourceTest, LevelFromTheCountersRoundedHalfUp) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> files;
        std::optional<int> level;
    };
    // The level is now divided by full, times 100: 745 of 1000 is 74.5 % and becomes 75. Without a
    // usable full value the divisor is 100, so 42 stays 42. The result is not capped, so 1100 of
    // 1000 gives 110. The driver's capacity serves when there are no counters.
    const Case cases[] = {
        {"energy counters", {{"energy_now", "745"}, {"energy_full", "1000"}}, 75},
        {"99.5 % is 100", {{"charge_now", "995"}, {"charge_full", "1000"}}, 100},
        {"full of 0 counts against 100", {{"energy_now", "42"}, {"energy_full", "0"}}, 42},
        {"no full counts against 100", {{"energy_now", "42"}}, 42},
        {"above full is above 100", {{"energy_now", "1100"}, {"energy_full", "1000"}}, 110},
        {"only the driver's percentage", {{"capacity", "63"}}, 63},
        {"nothing readable", {{"capacity", "n/a"}}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // supply leaves files it is not given, so without this the counters of one case would
        // still be there for the next, and the capacity case would be read from them.
        std::filesystem::remove_all(dir_.path() / "class");
        auto files = c.files;
        files["type"] = "Battery";
        supply("BAT0", files);
        const auto r = read();
        // Compares presence first, so the last case, whose capacity is not a number, passes by
        // giving no reading at all.
        ASSERT_EQ(r.has_value(), c.level.has_value());
        if (r)
            EXPECT_EQ(r->level, *c.level);
    }
}

TEST_F(PowerSourceTest, OnlyTheFirstInternalBatteryCountsAndTimesArePositive) {
    supply("AC", {{"type", "Mains"}, {"online", "1"}});
    supply("BAT0", {{"type", "Battery"}, {"present", "0"}, {"capacity", "10"}});
    supply("BAT1", {{"type", "Battery"},
                    {"status", "Discharging"},
                    {"energy_now", "30000000"},
                    {"energy_full", "60000000"},
                    {"power_now", "15000000"}});
    supply("BAT2", {{"type", "Battery"}, {"capacity", "99"}});
    supply("hid-mouse", {{"type", "Battery"}, {"scope", "Device"}, {"capacity", "5"}});
    auto r = read();
    ASSERT_TRUE(r);
    // BAT1 holds 30000000 of 60000000, which is 50 %. At a draw of 15000000 that lasts two hours,
    // hence 120 minutes to empty, and no time to full while discharging. The supply with scope
    // "Device" and the second usable battery do not change the result.
    EXPECT_EQ(*r, (PowerReading{50, 120, std::nullopt}))
        << "an empty slot is skipped; two hours at this draw";

    // Only these three files change; type and the energy counters stay from the first call. The
    // driver gives its times in seconds, so 3900 becomes 65 minutes.
    supply("BAT1",
           {{"status", "Charging"}, {"time_to_empty_now", "0"}, {"time_to_full_now", "3900"}});
    r = read();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->minutesToEmpty, std::nullopt) << "0 gives no estimate";
    EXPECT_EQ(r->minutesToFull, 65);

    // Negative times count as no estimate. The energy and power files are still there, and the
    // status is still "Charging", yet no time to full is worked out from them in place of the
    // driver's -1.
    supply("BAT1", {{"time_to_empty_now", "-60"}, {"time_to_full_now", "-1"}});
    r = read();
    EXPECT_EQ(r->minutesToEmpty, std::nullopt);
    EXPECT_EQ(r->minutesToFull, std::nullopt);
}

TEST_F(PowerSourceTest, NoBatteryNoReading) {
    // Nothing has been supplied yet, so the class directory does not even exist. That gives no
    // reading, just as a machine with mains power alone does.
    EXPECT_EQ(read(), std::nullopt);
    supply("AC", {{"type", "Mains"}});
    EXPECT_EQ(read(), std::nullopt);
}

// ---- battery.conf ---------------------------------------------------------------------------

TEST(BatteryConfTest, ParsesTheHelpersLines) {
    struct Case {
        const char* name;
        QString text;
        BatteryConf conf;
    };
    // The expected values are mode, limit and target, in that order. A mode that was never set is
    // "normal", and a number that was missing or could not be read is empty. Where a key comes
    // twice the later line counts, even when its number is unreadable. An empty "mode=" is passed
    // over, while "mode= " has a value, the blank, which trims to an empty mode.
    const Case cases[] = {
        {"empty", "", {"normal", {}, {}}},
        {"maintain with a limit",
         "mode=maintain\nlimit=80\nsail=5\nadapter=on\n",
         {"maintain", 80, {}}},
        {"blanks around key and value",
         " \tmode = charge \t\n  target = 100\t\n",
         {"charge", {}, 100}},
        {"percent sign", "limit=80%", {"normal", {}, {}}},
        {"plus sign", "limit=+80", {"normal", 80, {}}},
        {"no range check", "limit=-5", {"normal", -5, {}}},
        {"later unreadable number clears", "limit=80\nlimit=abc", {"normal", {}, {}}},
        {"leading equals skipped", "=mode=discharge", {"discharge", {}, {}}},
        {"value keeps its equals", "mode==x", {"=x", {}, {}}},
        {"nothing after the equals is ignored", "mode=maintain\nmode=", {"maintain", {}, {}}},
        {"a blank after the equals empties", "mode=maintain\nmode= ", {"", {}, {}}},
        {"keys are case-sensitive", "Mode=maintain", {"normal", {}, {}}},
        {"carriage returns alone", "mode=charge\rtarget=90\r", {"charge", {}, 90}},
        {"CR LF pairs", "mode=charge\r\ntarget=90\r\n", {"charge", {}, 90}},
        {"Unicode line separator",
         QStringLiteral("mode=charge\u2028target=90"),
         {"charge", {}, 90}},
        {"beyond 64 bits", "limit=99999999999999999999", {"normal", {}, {}}},
        {"space inside a number", "limit=8 0", {"normal", {}, {}}},
        {"byte-order mark", QStringLiteral("\uFEFFmode=maintain\nlimit=80"), {"maintain", 80, {}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BatteryConf::parse(c.text), c.conf);
    }
}

TEST(BatteryConfTest, MenuLineNeedsItsNumber) {
    EXPECT_EQ(BatteryConf::parse("mode=maintain\nlimit=80").menuLine(),
              QStringLiteral("Kept at 80 %"));
    // A mode without its own number gives no line instead of a default. Draining reads the target,
    // so the limit of 50 in the discharge case further down does not stand in for it.
    EXPECT_EQ(BatteryConf::parse("mode=maintain").menuLine(), std::nullopt);
    EXPECT_EQ(BatteryConf::parse("mode=charge\ntarget=100").menuLine(),
              QStringLiteral("Charging to 100 %"));
    EXPECT_EQ(BatteryConf::parse("mode=discharge\ntarget=50").menuLine(),
              QStringLiteral("Draining to 50 %"));
    EXPECT_EQ(BatteryConf::parse("mode=discharge\nlimit=50").menuLine(), std::nullopt);
    EXPECT_EQ(BatteryConf::parse("").menuLine(), std::nullopt);
}

TEST(BatteryConfTest, ReadsOnlyReadableUtf8) {
    base::TempDir dir;
    const QString good = q(dir.path() / "battery.conf");
    QFile f(good);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("mode=maintain\nlimit=75\n");
    f.close();
    EXPECT_EQ(BatteryConf::read(good), (BatteryConf{"maintain", 75, {}}));
    const QString bad = q(dir.path() / "latin1.conf");
    QFile b(bad);
    ASSERT_TRUE(b.open(QIODevice::WriteOnly));
    // The byte 0xE9 followed by a newline is not valid UTF-8. It stands in a line that sets
    // nothing, yet the whole file is refused and the two good lines before it do not count.
    b.write("mode=maintain\nlimit=75\n# caf\xe9\n");
    b.close();
    EXPECT_EQ(BatteryConf::read(bad), std::nullopt);
    EXPECT_EQ(BatteryConf::read(q(dir.path() / "none.conf")), std::nullopt);
}

// ---- the helper's status --------------------------------------------------------------------

TEST(BatteryHelperStatusTest, WordFollowsTheSocketAndTheInstalledUnit) {
    base::TempDir dir;
    std::filesystem::create_directories(dir.path() / "units");
    // The socket file does not exist yet, and the first unit directory never does. The search must
    // go on past the missing directory to find a unit in the second.
    const SystemBatteryHelper::Paths paths{q(dir.path() / "battery.sock"),
                                           {q(dir.path() / "none"), q(dir.path() / "units")}};
    EXPECT_EQ(SystemBatteryHelper(paths).status(), "not_found");
    // The unit file stays empty: that it is there is enough to move the word from "not_found" to
    // "not_registered".
    QFile unit(q(dir.path() / "units" / SystemBatteryHelper::unitName));
    ASSERT_TRUE(unit.open(QIODevice::WriteOnly));
    unit.close();
    EXPECT_EQ(SystemBatteryHelper(paths).status(), "not_registered");

    // A socket file whose helper is gone is not a running helper.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string p = (dir.path() / "battery.sock").string();
    std::strcpy(addr.sun_path, p.c_str());
    // Binding creates the socket file, but a connection is refused until the socket listens, so
    // the status must not change yet.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    EXPECT_EQ(SystemBatteryHelper(paths).status(), "not_registered");
    ASSERT_EQ(::listen(fd, 4), 0);
    // Once the socket listens, the kernel completes connections into the backlog, so no accept is
    // needed here. The word then depends on the groups of the account running the test, and the
    // expectation follows that so it holds either way.
    EXPECT_EQ(SystemBatteryHelper(paths).status(),
              SystemBatteryHelper::inHelperGroup() ? "enabled" : "needs_approval");
    ::close(fd);
    // Closing the descriptor does not remove the socket file, so the path is still there while
    // connections are refused again.
    EXPECT_EQ(SystemBatteryHelper(paths).status(), "not_registered") << "read anew every call";
}

}  // namespace
}  // namespace tovra::kit
