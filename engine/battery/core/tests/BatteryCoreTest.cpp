/*
 * Pins down the battery core from settings text to firmware writes, with temporary folders and an
 * in-memory key store in place of hardware. Settings and commands are parsed and written back, the
 * policy turns settings and a level into a decision, and a controller turns a decision into key
 * writes; the tests follow that order. Later ones join the parts: a fake sysfs tree feeds the
 * probe and the status record, and helper commands run against a settings file. Many rules sit in
 * tables of inputs and exact results, so a changed limit or default shows as a failing row.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "base/tests/TempDir.h"
#include "engine/battery/core/Command.h"
#include "engine/battery/core/Helper.h"
#include "engine/battery/core/Policy.h"
#include "engine/battery/core/Settings.h"
#include "engine/battery/core/Status.h"

namespace tovra::battery {
namespace {

using Mode = BatterySettings::Mode;
namespace fs = std::filesystem;

}  // namespace

// GoogleTest finds a printer by argument-dependent lookup, which does not see into an unnamed
// namespace, so both printers stand in tovra::battery itself and not among the tests.
void PrintTo(const BatterySettings& s, std::ostream* os) {
    *os << s.text();
}
void PrintTo(const Decision& d, std::ostream* os) {
    *os << "charging=" << d.charging << " adapter=" << d.adapter << " " << d.settings.text();
}

namespace {

// Builds expected settings. Normal mode and a sail of 5 match a default BatterySettings, so
// settings(Mode::normal) equals {} and a row names just what differs.
BatterySettings settings(Mode mode, std::optional<int> limit = {}, int sail = 5,
                         std::optional<int> target = {}, bool adapterOff = false) {
    return {mode, limit, sail, target, adapterOff};
}

// Bad values are dropped without an error, and the mode is then checked against what is left.
// Maintain without a limit becomes normal; charge without a target becomes maintain if there is a
// limit. Allowed are 20 to 100 for the limit, 0 to 20 for the sail and from 1 up for the target.
TEST(BatterySettingsFile, ParseTable) {
    // The last line for a key wins even when it is bad: limit=80 followed by limit=5 leaves no
    // limit, so maintain falls back to the defaults. A leading = is skipped, but 80=90 is no
    // number. Keys and values are case-sensitive, and Unicode spaces and the U+2028 line separator
    // work like their ASCII kin.
    struct Case {
        const char* text;
        BatterySettings want;
    } cases[] = {
        {"", {}},
        {"\n\n", {}},
        {"mode=maintain\n", {}},
        {"mode=charge\nlimit=80\n", settings(Mode::maintain, 80)},
        {"mode=maintain\nlimit=19\n", {}},
        {"mode=maintain\nlimit=101\n", {}},
        {"mode=maintain\nlimit=20\n", settings(Mode::maintain, 20)},
        {"mode=maintain\nlimit=100\n", settings(Mode::maintain, 100)},
        {"sail=-1\n", {}},
        {"sail=21\n", {}},
        {"sail=abc\n", {}},
        {"sail=0\n", settings(Mode::normal, {}, 0)},
        {"target=0\n", {}},
        {"target=1\n", settings(Mode::normal, {}, 5, 1)},
        {"mode=discharge\ntarget=10\n", settings(Mode::discharge, {}, 5, 10)},
        {"  mode  =  discharge  \ntarget=30", settings(Mode::discharge, {}, 5, 30)},
        {"MODE=maintain\nlimit=80\n", settings(Mode::normal, 80)},
        {"mode=maintain\nlimit=80=90\n", {}},
        {"=80\nlimit=\n", {}},
        {"adapter=OFF\n", {}},
        {"adapter=on\n", {}},
        {"adapter=off\n", settings(Mode::normal, {}, 5, {}, true)},
        {"mode=maintain\nlimit=80\nlimit=5\n", {}},
        {"mode=maintain\r\nlimit=80\r\n", settings(Mode::maintain, 80)},
        // A byte-order mark is no part of the first key, as the app reads it too.
        {"\xEF\xBB\xBFmode=maintain\nlimit=80\n", settings(Mode::maintain, 80)},
        {"=mode=maintain\n==limit=80\n", settings(Mode::maintain, 80)},
        {"mode=maintain\xE2\x80\xA8limit=80", settings(Mode::maintain, 80)},
        {"mode=maintain\nlimit=\xC2\xA0"
         "80\xE3\x80\x80",
         settings(Mode::maintain, 80)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BatterySettings::parse(c.text), c.want) << c.text;
}

// Mode and sail are written even at their defaults, the other lines when they hold something, in
// the fixed order mode, sail, limit, target, adapter.
TEST(BatterySettingsFile, TextAndRoundTrip) {
    EXPECT_EQ(settings(Mode::maintain, 80).text(), "mode=maintain\nsail=5\nlimit=80\n");
    const BatterySettings all = settings(Mode::charge, 80, 3, 100, true);
    EXPECT_EQ(all.text(), "mode=charge\nsail=3\nlimit=80\ntarget=100\nadapter=off\n");
    EXPECT_EQ(BatterySettings::parse(all.text()), all);
}

// The file is read as the screens read it: one that is missing or not UTF-8 gives the defaults,
// whatever lines it holds.
TEST(BatterySettingsFile, ReadingTheFile) {
    base::TempDir dir;
    const fs::path file = dir.path() / "battery.conf";
    EXPECT_EQ(readSettings(file), BatterySettings{});
    base::writeFile(file, "mode=maintain\nlimit=80\n");
    EXPECT_EQ(readSettings(file), settings(Mode::maintain, 80));
    // The byte 0xff occurs nowhere in UTF-8. It stands in the last line, so this also shows that
    // the two good lines before it are not kept.
    base::writeFile(file, "mode=maintain\nlimit=80\n# \xff\n");
    EXPECT_EQ(readSettings(file), BatterySettings{});
}

// A row holds either the command wanted or the error text. A percent sign before or after the
// number is ignored, the sail is 5 unless given, and of two --sail options the last counts. A
// number too large to hold gets the same message as a word, while 19 gets the one about the range.
TEST(BatteryCommandWords, ParseTable) {
    struct Case {
        std::vector<std::string> words;
        std::optional<BatteryCommand> want;
        std::string error;
    } cases[] = {
        {{}, Status{}, ""},
        {{"status", "anything"}, Status{}, ""},
        {{"maintain"}, {}, "maintain needs a level in percent (20-100)"},
        {{"maintain", "abc"}, {}, "maintain needs a level in percent (20-100)"},
        {{"maintain", "19"}, {}, "maintain must be between 20 and 100 %"},
        {{"maintain", "80%"}, Maintain{80, 5}, ""},
        {{"maintain", "%80"}, Maintain{80, 5}, ""},
        {{"maintain", "80", "--sail"}, {}, "--sail needs a level in percent (0-20)"},
        {{"maintain", "80", "--sail="}, {}, "--sail needs a level in percent (0-20)"},
        {{"maintain", "80", "--sail", "21"}, {}, "--sail must be between 0 and 20 %"},
        {{"maintain", "80", "--sail=3", "--sail", "7"}, Maintain{80, 7}, ""},
        {{"maintain", "80", "--sail=3"}, Maintain{80, 3}, ""},
        {{"maintain", "stop", "80"}, MaintainStop{}, ""},
        {{"charge", "0"}, {}, "charge must be between 1 and 100 %"},
        {{"charge", "100"}, Charge{100}, ""},
        {{"discharge", "14"}, {}, "discharge must be between 15 and 100 %"},
        {{"discharge", "50"}, Discharge{50}, ""},
        {{"adapter"}, {}, "adapter needs on or off"},
        {{"adapter", "ON"}, {}, "adapter needs on or off"},
        {{"adapter", "off"}, Adapter{false}, ""},
        {{"Maintain", "80"}, {}, "unknown battery command: Maintain"},
        {{"maintain", "99999999999999999999"}, {}, "maintain needs a level in percent (20-100)"},
    };
    for (const Case& c : cases) {
        const std::string label = testing::PrintToString(c.words);
        // A good row is also turned back into words and parsed again: the helper gets its commands
        // as word lists, so both directions have to agree.
        if (c.want) {
            EXPECT_EQ(parseCommand(c.words), *c.want) << label;
            EXPECT_EQ(parseCommand(commandWords(*c.want)), *c.want) << label;
        } else {
            try {
                parseCommand(c.words);
                ADD_FAILURE() << label << " parsed";
            } catch (const ParseError& e) {
                EXPECT_EQ(e.what(), c.error) << label;
            }
        }
    }
    EXPECT_EQ(commandWords(Maintain{80, 5}),
              (std::vector<std::string>{"maintain", "80", "--sail", "5"}));
}

TEST(BatteryCommandWords, ApplyAndKeys) {
    const BatterySettings maintaining = settings(Mode::maintain, 80);
    // The limit of 80 stays beside the new target of 100, so that the policy can go back to
    // maintaining it once the charge is done.
    EXPECT_EQ(applyCommand(Charge{100}, maintaining), settings(Mode::charge, 80, 5, 100));
    EXPECT_EQ(applyCommand(Adapter{false}, maintaining), settings(Mode::maintain, 80, 5, {}, true));
    // Limit and sail are replaced and the pending target of 90 is dropped, but a cut adapter stays
    // cut; only maintain stop, below, clears that too.
    EXPECT_EQ(applyCommand(Maintain{70, 2}, settings(Mode::charge, 80, 5, 90, true)),
              settings(Mode::maintain, 70, 2, {}, true));
    EXPECT_EQ(applyCommand(MaintainStop{}, settings(Mode::charge, 80, 5, 90, true)),
              BatterySettings{});
    // Maintain needs charging to be switchable, discharge needs the adapter. Stopping needs
    // neither, so it is accepted even on a machine with no keys.
    const KeySet adapterOnly{KeySet::Charging::none, KeySet::AdapterKey::chie};
    EXPECT_FALSE(supportedBy(Maintain{80, 5}, adapterOnly));
    EXPECT_TRUE(supportedBy(Discharge{50}, adapterOnly));
    EXPECT_TRUE(supportedBy(MaintainStop{}, KeySet{}));
}

// Maintaining charges below a band, stops at the limit and in between keeps what is going on,
// which avoids switching back and forth. For 80 with sail 5 the band starts at 75: 74 charges, 80
// does not, and 77 follows chargingNow, or charges when that is unknown. The band never starts
// below 20: 30 with sail 15 gives 15, raised to 20, so 19 charges and 20 does not, while 41 with
// sail 20 starts at 21.
TEST(ChargePolicy, DecisionTable) {
    // A finished charge or discharge falls back to maintain if a limit is kept, else to normal,
    // and the two switches already follow the new mode: with limit 80, charging stops at 90 and
    // starts at 50. Discharging ends at 15 even for a target of 10, and a cut adapter comes back
    // at 15 or when the level is unknown, its flag cleared.
    struct Case {
        BatterySettings s;
        std::optional<int> level;
        std::optional<bool> chargingNow;
        bool charging, adapter;
        BatterySettings after;
    } cases[] = {
        {settings(Mode::maintain, 80), 74, {}, true, true, settings(Mode::maintain, 80)},
        {settings(Mode::maintain, 80), 80, {}, false, true, settings(Mode::maintain, 80)},
        {settings(Mode::maintain, 80), 77, true, true, true, settings(Mode::maintain, 80)},
        {settings(Mode::maintain, 80), 77, false, false, true, settings(Mode::maintain, 80)},
        {settings(Mode::maintain, 80), 77, {}, true, true, settings(Mode::maintain, 80)},
        {settings(Mode::maintain, 30, 15), 19, false, true, true, settings(Mode::maintain, 30, 15)},
        {settings(Mode::maintain, 30, 15), 20, false, false, true,
         settings(Mode::maintain, 30, 15)},
        {settings(Mode::maintain, 41, 20), 20, false, true, true, settings(Mode::maintain, 41, 20)},
        {settings(Mode::charge, 80, 5, 90), 90, {}, false, true, settings(Mode::maintain, 80)},
        {settings(Mode::charge, {}, 5, 90), 90, {}, true, true, settings(Mode::normal)},
        {settings(Mode::charge, {}, 5, 90), 89, {}, true, true, settings(Mode::charge, {}, 5, 90)},
        {settings(Mode::discharge, {}, 5, 10),
         16,
         {},
         false,
         false,
         settings(Mode::discharge, {}, 5, 10)},
        {settings(Mode::discharge, {}, 5, 10), 15, {}, true, true, settings(Mode::normal)},
        {settings(Mode::discharge, 80, 5, 50),
         51,
         {},
         false,
         false,
         settings(Mode::discharge, 80, 5, 50)},
        {settings(Mode::discharge, 80, 5, 50), 50, {}, true, true, settings(Mode::maintain, 80)},
        {settings(Mode::normal, {}, 5, {}, true),
         16,
         {},
         true,
         false,
         settings(Mode::normal, {}, 5, {}, true)},
        {settings(Mode::normal, {}, 5, {}, true), 15, {}, true, true, settings(Mode::normal)},
        {settings(Mode::discharge, {}, 5, 30, true),
         40,
         {},
         false,
         false,
         settings(Mode::discharge, {}, 5, 30, true)},
        {settings(Mode::maintain, 80, 5, {}, true),
         {},
         {},
         true,
         true,
         settings(Mode::maintain, 80)},
    };
    for (const Case& c : cases) {
        const Decision d = decide(c.s, {c.level, c.chargingNow, true});
        EXPECT_EQ(d, (Decision{c.charging, c.adapter, c.after}))
            << c.s.text() << " at " << (c.level ? std::to_string(*c.level) : "?");
    }
    // Within 2 points of a maintained limit the next pass comes after 10 seconds, since that is
    // where charging has to be switched; 77 is 3 away from 80 and gets the usual 60. Normal mode
    // and an unknown level get 60 as well.
    EXPECT_EQ(passInterval(settings(Mode::maintain, 80), 78), 10);
    EXPECT_EQ(passInterval(settings(Mode::maintain, 80), 82), 10);
    EXPECT_EQ(passInterval(settings(Mode::maintain, 80), 77), 60);
    EXPECT_EQ(passInterval(settings(Mode::normal), 80), 60);
    EXPECT_EQ(passInterval(settings(Mode::maintain, 80), std::nullopt), 60);
}

// Firmware keys held in memory; a key listed in `refuse` rejects writes.
class MemoryAccess : public ChargeAccess {
  public:
    std::map<std::string, std::vector<std::uint8_t>> keys;
    std::set<std::string> refuse;
    std::optional<std::vector<std::uint8_t>> readBytes(const std::string& key) override {
        auto it = keys.find(key);
        return it == keys.end() ? std::nullopt : std::optional(it->second);
    }
    bool writeBytes(const std::string& key, const std::vector<std::uint8_t>& bytes) override {
        // A write must fit the key it replaces, with the same number of bytes. The count test has
        // to come before keys[key], which would otherwise create the missing key.
        if (refuse.count(key) || !keys.count(key) || keys[key].size() != bytes.size())
            return false;
        keys[key] = bytes;
        return true;
    }
};

TEST(ChargeControls, ProbeReadBackAndDiffOnlyWrites) {
    MemoryAccess m;
    m.keys = {{"CH0B", {0}}, {"CH0C", {0}}, {"CHIE", {0}}};
    const KeySet keys = KeySet::probe(m);
    EXPECT_EQ(keys, (KeySet{KeySet::Charging::ch0b, KeySet::AdapterKey::chie}));
    Controller c(m, keys);
    EXPECT_TRUE(c.apply(false, true));
    EXPECT_EQ(c.writes(), (std::vector<std::string>{"CH0B=02", "CH0C=02"}));
    EXPECT_TRUE(c.apply(false, true));  // already so: nothing written
    EXPECT_EQ(c.writes().size(), 2u);
    m.refuse.insert("CHIE");
    // A refused adapter write makes the result false but does not hold up the charging keys, which
    // are still set back after it.
    EXPECT_FALSE(c.apply(true, false));
    EXPECT_EQ(c.writes(), (std::vector<std::string>{"CH0B=02", "CH0C=02", "CHIE=08 refused",
                                                    "CH0B=00", "CH0C=00"}));

    MemoryAccess chte;
    chte.keys = {{"CHTE", {0, 0, 0, 0}}};
    const KeySet only = KeySet::probe(chte);
    EXPECT_FALSE(only.canCutAdapter());
    Controller c2(chte, only);
    chte.keys.erase("CHTE");  // unreadable: written even though nothing is known
    // The index operator puts the key back with no bytes: reading gives an empty value that tells
    // no state, and the four-byte write fails on the size check in writeBytes.
    chte.keys["CHTE"];
    EXPECT_FALSE(c2.apply(false, true));
    EXPECT_EQ(c2.writes(), (std::vector<std::string>{"CHTE=01000000 refused"}));
}

// A battery folder like the kernel's, with charge_behaviour offering all three choices.
fs::path fakeBattery(const fs::path& root, int capacity, const std::string& behaviour) {
    const fs::path bat = root / "class/power_supply/BAT0";
    fs::create_directories(bat);
    base::writeFile(bat / "type", "Battery\n");
    base::writeFile(bat / "present", "1\n");
    base::writeFile(bat / "capacity", std::to_string(capacity) + "\n");
    base::writeFile(bat / "status", "Not charging\n");
    base::writeFile(bat / "charge_behaviour", behaviour + "\n");
    return bat;
}

// The kernel has one file for what the firmware splits into two keys, so the access presents it as
// both chte and chie. The file holds one word at a time: with both switched off, force-discharge
// has to win over inhibit-charge.
TEST(ChargeControls, SysfsBehaviourCarriesBothControls) {
    base::TempDir dir;
    const fs::path bat = fakeBattery(dir.path(), 85, "[auto] inhibit-charge force-discharge");
    SysfsChargeAccess access(dir.path());
    const KeySet keys = KeySet::probe(access);
    EXPECT_EQ(keys, (KeySet{KeySet::Charging::chte, KeySet::AdapterKey::chie}));
    Controller c(access, keys);
    c.apply(false, true);
    EXPECT_EQ(base::readFile(bat / "charge_behaviour"), "inhibit-charge");
    c.apply(false, false);
    EXPECT_EQ(base::readFile(bat / "charge_behaviour"), "force-discharge");
    c.apply(false, true);  // power back: charging stays inhibited
    EXPECT_EQ(base::readFile(bat / "charge_behaviour"), "inhibit-charge");
    // Counted here since the list has grown with the changes above; the two added below are one
    // for each control, from the first of the equal calls.
    const auto writes = c.writes().size();
    c.apply(true, false);
    c.apply(true, false);  // a cut adapter with charging wanted is stable: no repeated writes
    EXPECT_EQ(c.writes().size(), writes + 2);
    c.apply(true, true);
    EXPECT_EQ(base::readFile(bat / "charge_behaviour"), "auto");

    base::TempDir none;
    fakeBattery(none.path(), 50, "[auto]");
    SysfsChargeAccess plain(none.path());
    EXPECT_EQ(KeySet::probe(plain), KeySet{});
}

// Sysfs gives micro-units: 20 V times 3.25 A makes 65 W, and 43.8 of 50 Wh is 87.6, rounded to 88
// percent. The temperature comes in tenths, so 305 is 30.5 degrees.
TEST(BatteryStatusRecord, SysfsReadingAndFields) {
    base::TempDir dir;
    const fs::path bat = fakeBattery(dir.path(), 57, "[auto]");
    base::writeFile(bat / "status", "Charging\n");
    base::writeFile(bat / "energy_full", "43800000\n");
    base::writeFile(bat / "energy_full_design", "50000000\n");
    base::writeFile(bat / "cycle_count", "312\n");
    base::writeFile(bat / "temp", "305\n");
    const fs::path usb = dir.path() / "class/power_supply/ucsi-source-psy-1";
    fs::create_directories(usb);
    base::writeFile(usb / "type", "USB\n");
    base::writeFile(usb / "online", "1\n");
    base::writeFile(usb / "voltage_max", "20000000\n");
    base::writeFile(usb / "current_max", "3250000\n");
    const BatteryReading r = BatteryReading::fromSysfs(dir.path());
    EXPECT_EQ(r, (BatteryReading{true, 57, true, true, 65, 88, 312, 30.5}));

    BatteryStatus s{r, KeySet{}, settings(Mode::normal), std::nullopt, std::nullopt, "missing"};
    const auto fields = nlohmann::json::parse(s.fieldsJson(false));
    EXPECT_EQ(fields.size(), 19u);
    EXPECT_TRUE(fields["limit"].is_null());
    EXPECT_TRUE(fields["optimizedCharging"].is_null());
    EXPECT_FALSE(fields["supported"]);
    EXPECT_EQ(fields["keys"], (nlohmann::json{{"adapter", "none"}, {"charging", "none"}}));
    // Checked on the raw text because the parsed object sorts its keys and would hide the order in
    // which they were written. Finding the text at position 0 makes it a prefix.
    EXPECT_EQ(s.fieldsJson(false).rfind(
                  R"({"adapter":true,"adapterOff":false,"canCutAdapter":false,)", 0),
              0u);

    EXPECT_EQ(BatteryReading::fromSysfs(dir.path() / "nothing"), BatteryReading{});

    // Figures no int holds are unknown, not wrapped around one.
    base::writeFile(bat / "energy_full_design", "1\n");
    base::writeFile(bat / "energy_full", "9000000000000000000\n");
    // This is 2^32 + 312: cut down to 32 bits it would read as a believable 312 cycles.
    base::writeFile(bat / "cycle_count", "4294967608\n");
    base::writeFile(usb / "voltage_max", "9000000000000000000\n");
    const BatteryReading huge = BatteryReading::fromSysfs(dir.path());
    EXPECT_EQ(huge.health, std::nullopt);
    EXPECT_EQ(huge.cycles, std::nullopt);
    EXPECT_EQ(huge.watts, std::nullopt);
    EXPECT_EQ(huge.level, 57);
}

// The codes seen here are 0 for done, 1 for not saved, 2 for not understood and 3 for not
// supported by the machine. A command that is refused or has nothing to do must leave the settings
// file alone.
TEST(HelperCommand, CodesAndFileEffects) {
    base::TempDir dir;
    const fs::path file = dir.path() / "etc/tovra/battery.conf";
    const KeySet both{KeySet::Charging::chte, KeySet::AdapterKey::chie};
    const KeySet none{};

    EXPECT_EQ(runHelperCommand({"maintain", "85"}, none, file, nullptr, 50).code, 3);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(runHelperCommand({"discharge", "50"}, both, file, nullptr, 40),
              (HelperReply{0, "already at 40 %"}));
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(runHelperCommand({"bogus"}, both, file, nullptr, 40),
              (HelperReply{2, "unknown battery command: bogus"}));
    EXPECT_EQ(runHelperCommand({"status"}, both, file, nullptr, 40), (HelperReply{0, "ok"}));
    EXPECT_FALSE(fs::exists(file));

    EXPECT_EQ(runHelperCommand({"maintain", "80"}, both, file, nullptr, 90).code, 0);
    EXPECT_EQ(runHelperCommand({"adapter", "off"}, both, file, nullptr, 90).code, 0);
    EXPECT_EQ(base::readFile(file), "mode=maintain\nsail=5\nlimit=80\nadapter=off\n");
    // Unlike the discharge above, a charge to 80 at 90 is stored all the same; the policy ends it
    // on its next pass.
    EXPECT_EQ(runHelperCommand({"charge", "80"}, both, file, nullptr, 90).code, 0);
    EXPECT_EQ(readSettings(file).mode, Mode::charge);

    MemoryAccess m;
    m.keys = {{"CHTE", {1, 0, 0, 0}}, {"CHIE", {8}}};
    Controller controller(m, KeySet::probe(m));
    EXPECT_EQ(runHelperCommand({"maintain", "stop"}, both, file, &controller, 90).code, 0);
    EXPECT_EQ(base::readFile(file), "mode=normal\nsail=5\n");
    EXPECT_EQ(controller.writes(), (std::vector<std::string>{"CHIE=00", "CHTE=00000000"}));

    // A settings folder that cannot be made.
    base::writeFile(dir.path() / "blocker", "");
    // A plain file stands where the folder should be, which makes the save fail even when the
    // tests run as root.
    const HelperReply failed = runHelperCommand({"maintain", "80"}, both,
                                                dir.path() / "blocker/battery.conf", nullptr, 50);
    EXPECT_EQ(failed.code, 1);
    EXPECT_EQ(failed.message.rfind("could not save ", 0), 0u);
}

// Anything of the wrong shape is refused as a whole: a list with one number in it gives no words
// at all, not the words it does hold. A newline inside a message must survive, although a bare one
// ends a message on the socket.
TEST(HelperWire, RequestsRepliesAndSimulatedMachines) {
    EXPECT_EQ(decodeRequest(encodeRequest({"maintain", "80"})),
              (std::vector<std::string>{"maintain", "80"}));
    EXPECT_EQ(decodeRequest(R"(["a", 1])"), std::nullopt);
    EXPECT_EQ(decodeRequest("{}"), std::nullopt);
    EXPECT_EQ(decodeReply(encodeReply({3, "x\ny"})), (HelperReply{3, "x\ny"}));
    EXPECT_EQ(decodeReply(R"({"code":"0","message":"ok"})"), std::nullopt);
    // The JSON parser stops at a NUL byte; what follows it must not ride along unread.
    using namespace std::string_view_literals;
    // The sv suffix keeps the NUL and what follows it; a plain C string would end there and decode
    // without complaint.
    EXPECT_EQ(decodeRequest("[\"maintain\",\"80\"]\0[\"x\""sv), std::nullopt);
    EXPECT_EQ(decodeReply("{\"code\":0,\"message\":\"ok\"}\0junk"sv), std::nullopt);

    base::TempDir dir;
    auto load = [&](const std::string& text) {
        base::writeFile(dir.path() / "m.json", text);
        return FakeMachine::load(dir.path() / "m.json");
    };
    auto empty = load("{}");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->reading.present);
    EXPECT_EQ(empty->reading.level, std::nullopt);
    EXPECT_EQ(empty->keys, KeySet{});
    EXPECT_EQ(empty->helper, "enabled");
    EXPECT_EQ(load(R"({"keys":{"charging":"CHTE"}})")->keys.charging, KeySet::Charging::none);
    // The fraction is cut off, not rounded: 57.9 gives 57.
    EXPECT_EQ(load(R"({"reading":{"level":57.9}})")->reading.level, 57);
    EXPECT_FALSE(load("[]"));
    EXPECT_FALSE(load("{"));
    EXPECT_FALSE(FakeMachine::load(dir.path() / "missing.json"));
    FakeHelper off(*load(R"({"helper":"disabled"})"));
    EXPECT_EQ(off.perform({"status"}, std::chrono::milliseconds(10)), std::nullopt);
}

}  // namespace
}  // namespace tovra::battery
