/*
 * Feeds captured or made-up output of system programs to the parsers and compares the resulting
 * values, without running any program. Nearly all tests walk a table of input and expected result,
 * and the rows mark the boundaries: units, precedence between sources, near-miss key names and
 * unreadable numbers. The parsers report failure in different ways, as an empty optional, an error
 * text, or a neutral value such as 0, -1 or an empty string, and the tests pin which one applies.
 * No state is shared except one constant property list, which three tests read.
 */
#include "engine/status/ProgramParsers.h"

#include <gtest/gtest.h>

namespace tovra::status::programs {
namespace {

// ---- Power, battery and thermal ----

TEST(PMSetTest, BatteryLines) {
    // The text yields only percentage, status and remaining time. Health, cycle count and capacity
    // are passed in by the caller and must arrive unchanged in the battery.
    const auto batteries = parsePMSet(
        "Now drawing from 'Battery Power'\n"
        " -InternalBattery-0 (id=4653155)\t85%; discharging; 5:23 remaining present: true\n",
        "Normal", 120, 91);
    ASSERT_EQ(batteries.size(), 1u);
    EXPECT_EQ(batteries[0].percent, 85);
    EXPECT_EQ(batteries[0].status, "discharging");
    EXPECT_EQ(batteries[0].time_left, "5:23");
    EXPECT_EQ(batteries[0].health, "Normal");
    EXPECT_EQ(batteries[0].cycle_count, 120);
    EXPECT_EQ(batteries[0].capacity, 91);
}

TEST(PMSetTest, TimeLeftCarriesOverAndMissingWordsDefault) {
    // A time seen on an earlier line is kept for the battery line that follows, as with 2:10 here.
    // A missing status word becomes "Unknown", but an unreadable percentage drops the battery
    // altogether.
    struct Case {
        std::string text;
        std::size_t count;
        std::string status, timeLeft;
    } cases[] = {
        {"Now drawing from 'AC Power'\n", 0, "", ""},
        {" -InternalBattery-0 (id=1)\t85%; charging; present: true\n", 1, "charging", ""},
        {"estimate 2:10 remaining\n -InternalBattery-0 (id=1)\t85%; charging;\n", 1, "charging",
         "2:10"},
        {" -InternalBattery-0 (id=1)\t85%;\n", 1, "Unknown", ""},
        {" -InternalBattery-0 (id=1)\tabc%; charging;\n", 0, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto batteries = parsePMSet(c.text, "", 0, 0);
        // The count must stop the test on a mismatch, because the first element is read below;
        // rows expecting no battery end before that.
        ASSERT_EQ(batteries.size(), c.count);
        if (c.count == 0)
            continue;
        EXPECT_EQ(batteries[0].status, c.status);
        EXPECT_EQ(batteries[0].time_left, c.timeLeft);
    }
}

TEST(SystemPowerTest, JsonFirstEntryWithFacts) {
    // The adapter entry holds no battery facts and is passed over. The next entry answers with all
    // three, so the count of 5 in the last one is never used.
    const auto report = parseSystemPowerJSON(R"({"SPPowerDataType":[
        {"_name":"spac_adapter"},
        {"sppower_battery_health_info":{"sppower_battery_cycle_count":212,
         "sppower_battery_health":"Good","sppower_battery_health_maximum_capacity":"87%"}},
        {"sppower_battery_health_info":{"sppower_battery_cycle_count":5}}]})");
    ASSERT_TRUE(report);
    EXPECT_EQ(*report, (PowerReport{"Good", 212, 87}));

    // A single fact is enough for a report; the others stay at their empty values. Blanks around
    // the number and before the percent sign are accepted.
    const auto capacityOnly = parseSystemPowerJSON(
        R"({"SPPowerDataType":[{"sppower_battery_health_info":{"sppower_battery_health_maximum_capacity":" 90 % "}}]})");
    ASSERT_TRUE(capacityOnly);
    EXPECT_EQ(*capacityOnly, (PowerReport{"", 0, 90}));
}

TEST(SystemPowerTest, JsonFindsNothing) {
    // A cycle count of 0 is not a fact, so an entry with nothing else counts as empty. Empty text
    // and broken JSON end in the same empty result as a report without a battery.
    for (
        const char* text : {
            "",
            "not json",
            R"({"SPPowerDataType":[]})",
            R"({"SPPowerDataType":[{"_name":"spac_adapter"}]})",
            R"({"SPPowerDataType":[{"sppower_battery_health_info":{"sppower_battery_cycle_count":0}}]})",
            // A cycle count that is not a number spoils the document, good entries included.
            R"({"SPPowerDataType":[{"sppower_battery_health_info":{"sppower_battery_health":"Good"}},
                {"sppower_battery_health_info":{"sppower_battery_cycle_count":"12"}}]})",
        }) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(parseSystemPowerJSON(text));
    }
}

TEST(SystemPowerTest, TextLaterLinesOverride) {
    // Labels match in either letter case, so the upper-case line replaces 10 with 300. The last
    // line has no colon and therefore leaves the condition at Normal.
    const auto report = parseSystemPowerText(
        "Battery Information:\n"
        "      Health Information:\n"
        "          Cycle Count: 10\n"
        "          Condition: Normal\n"
        "          Maximum Capacity: 91%\n"
        "          CYCLE COUNT: 300\n"
        "          Condition without colon\n");
    EXPECT_EQ(report, (PowerReport{"Normal", 300, 91}));
    // This parser returns a plain report and no optional, so an unreadable count shows up as 0.
    EXPECT_EQ(parseSystemPowerText("Cycle Count: many\n").cycles, 0);
}

TEST(SystemPowerTest, PercentInt) {
    // Exactly one percent sign is removed and the rest must be a whole number: "87%%" leaves "87%"
    // and gives 0. Callers can't tell such a failure from a real 0.
    struct Case {
        const char* text;
        int want;
    } cases[] = {{"87%", 87}, {" 87 % ", 87}, {"87", 87}, {"87%%", 0}, {"", 0}, {"8.5%", 0}};
    for (const auto& c : cases)
        EXPECT_EQ(parsePercentInt(c.text), c.want) << c.text;
}

TEST(SmartBatteryTest, HealthFromRegistry) {
    // Health is the maximum capacity as a share of the design capacity: 4400 of 5000 gives 88, and
    // 5200 of 5000 is limited to 100. Keys must match in full, so AppleRawDesignCapacity does not
    // supply the design capacity and the last row stays at 0. The first acceptable cycle count is
    // kept, hence 5 and not 7.
    struct Case {
        const char* text;
        SmartBatteryHealth want;
    } cases[] = {
        {"  \"CycleCount\" = 412\n  \"DesignCapacity\" = 5000\n  \"AppleRawMaxCapacity\" = 4400\n",
         {412, 88}},
        // The nominal capacity stands in for a missing or zero raw maximum.
        {"\"DesignCapacity\" = 5000\n\"NominalChargeCapacity\" = 4000\n", {0, 80}},
        {"\"DesignCapacity\" = 5000\n\"NominalChargeCapacity\" = 4000\n\"AppleRawMaxCapacity\" = "
         "0\n",
         {0, 80}},
        {"\"DesignCapacity\" = 5000\n\"AppleRawMaxCapacity\" = 5200\n", {0, 100}},
        // Out-of-range cycle counts are not kept; a later line may still give one.
        {"\"CycleCount\" = 0\n", {0, 0}},
        {"\"CycleCount\" = 100000\n\"CycleCount\" = 7\n", {7, 0}},
        {"\"CycleCount\" = 5\n\"CycleCount\" = 7\n", {5, 0}},
        {"\"AppleRawDesignCapacity\" = 9000\n\"NominalChargeCapacity\" = 4000\n", {0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseAppleSmartBatteryHealth(c.text), c.want);
    }
}

TEST(SmartBatteryTest, HealthPercent) {
    // A positive raw maximum wins over the nominal capacity: 4400 gives 88 even though 4000 is
    // also there. Without a positive design capacity, or without a positive maximum of either
    // kind, the result is 0 and nothing is divided.
    struct Case {
        int design, nominal, rawMax, want;
    } cases[] = {
        {5000, 0, 4400, 88},  {5000, 4000, 0, 80}, {5000, 4000, 4400, 88},
        {5000, 0, 5200, 100}, {0, 4000, 4400, 0},  {-1, 0, 4400, 0},
        {5000, 0, 0, 0},      {5000, 0, -10, 0},   {200, 0, 1, 1},  // 0.5 rounds away from zero
    };
    for (const auto& c : cases)
        EXPECT_EQ(batteryHealthPercent(c.design, c.nominal, c.rawMax), c.want)
            << c.design << " " << c.nominal << " " << c.rawMax;
}

TEST(SmartBatteryTest, Thermal) {
    // Large temperatures are read as hundredths, so 3055 becomes 30.55, while 35 is taken as
    // degrees already. Power arrives in milliwatts, 5230 giving 5.23; a zero SystemPowerIn gives
    // way to SystemPower, and an implausible 1000000 is not kept. Without a power figure, voltage
    // times current stands in: 20000 mV by 3000 mA is 60 W.
    struct Case {
        const char* text;
        // A negative current is printed as an unsigned 64-bit number: 18446744073709550616 is 2^64
        // - 1000, thus -1000 mA. At 12000 mV that is -12 W, and the sign is turned so that
        // discharging counts as positive. InstantAmperage goes before Amperage, and a usable
        // BatteryPower goes before both and keeps its own sign.
        double temp, system, adapter, battery;
        // Set only when the registry says that no battery is installed and no system power was
        // found: a reading of 4 W is enough to clear it. The adapter rows show that the first
        // AdapterDetails line counts and that the raw variant is not read.
        bool probe;
    } cases[] = {
        {"\"Temperature\" = 3055\n", 30.55, 0, 0, 0, false},
        {"\"Temperature\" = 35\n", 35, 0, 0, 0, false},
        {"\"SystemPowerIn\" = 5230\n", 0, 5.23, 0, 0, false},
        {"\"SystemPowerIn\" = 0\n\"SystemPower\" = 7000\n", 0, 7, 0, 0, false},
        {"\"SystemPowerIn\" = 1000000\n", 0, 0, 0, 0, false},
        {"\"Amperage\" = 18446744073709550616\n\"Voltage\" = 12000\n", 0, 0, 0, 12, false},
        {"\"InstantAmperage\" = 500\n\"Amperage\" = 18446744073709550616\n\"Voltage\" = 12000\n", 0,
         0, 0, -6, false},
        {"\"BatteryPower\" = 18446744073709545616\n\"Amperage\" = 1000\n\"Voltage\" = 12000\n", 0,
         0, 0, -6, false},
        {"\"BatteryPower\" = 250000\n", 0, 0, 0, 0, false},
        {"\"SystemVoltageIn\" = 20000\n\"SystemCurrentIn\" = 3000\n", 0, 60, 0, 0, false},
        {"\"AdapterDetails\" = {\"Watts\"=96,\"Name\"=\"96W\"}\n"
         "\"AdapterDetails\" = {\"Watts\"=30}\n"
         "\"AppleRawAdapterDetails\" = ({\"Watts\"=140})\n",
         0, 0, 96, 0, false},
        {"\"AppleRawAdapterDetails\" = ({\"Watts\"=140})\n", 0, 0, 0, 0, false},
        {"\"BatteryInstalled\" = No\n", 0, 0, 0, 0, true},
        {"\"BatteryInstalled\" = No\n\"SystemPowerIn\" = 4000\n", 0, 4, 0, 0, false},
        {"\"BatteryInstalled\" = Yes\n", 0, 0, 0, 0, false},
    };
    // The text is attached to the failures in this round, since the compared numbers alone would
    // not tell which row was at fault.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto t = parseAppleSmartBatteryThermal(c.text);
        EXPECT_DOUBLE_EQ(t.battery_temp, c.temp);
        EXPECT_DOUBLE_EQ(t.system_power, c.system);
        EXPECT_DOUBLE_EQ(t.adapter_power, c.adapter);
        EXPECT_DOUBLE_EQ(t.battery_power, c.battery);
        EXPECT_EQ(t.probeDesktopPower, c.probe);
    }
}

TEST(SystemPowerTest, FanSpeed) {
    // The words for fan and speed must stand on one line with a colon before the number. When
    // several lines qualify, the last readable one wins, so 2400 replaces 1200; the unit may be
    // missing.
    struct Case {
        const char* text;
        int want;
    } cases[] = {
        {"Fans:\n  Fan 1:\n    Speed: 1200 rpm\n", 0},  // no line names both
        {"  Fan Speed: 1200 rpm\n", 1200},
        {"  Fan Speed: 1200 rpm\n  Right Fan Speed:  2400\n", 2400},
        {"  Fan Speed: fast\n", 0},
        {"  Fan speed 1200\n", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fanSpeedFromPowerReport(c.text), c.want) << c.text;
}

TEST(IORegTest, ValueForKey) {
    // The key is matched together with its quotes, which keeps Amperage from being found inside
    // InstantAmperage. Blanks or tabs around the equals sign are optional, and a bare value ends
    // at a comma or a closing bracket. An empty value, quoted or not, counts as absent.
    struct Case {
        const char* line;
        const char* key;
        std::optional<std::string> want;
    } cases[] = {
        {"\"CycleCount\" = 412", "CycleCount", "412"},
        {"  |   \"Name\"\t=\t\"bq40z651\"", "Name", "bq40z651"},
        {"{\"Watts\"=96,\"Name\"=\"96W\"}", "Watts", "96"},
        {"{\"Watts\"=96}", "Watts", "96"},
        {"(\"Voltage\"=12000)", "Voltage", "12000"},
        {"\"Voltage\" = ", "Voltage", std::nullopt},
        {"\"Voltage\" = ,1", "Voltage", std::nullopt},
        {"\"Voltage\" : 1", "Voltage", std::nullopt},
        {"\"Name\" = \"\"", "Name", std::nullopt},
        {"\"InstantAmperage\" = 5", "Amperage", std::nullopt},
        {"Voltage = 5", "Voltage", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ioRegValueForKey(c.line, c.key), c.want) << c.line;
    // The numeric readers build on the same line format and give an empty optional for text that
    // is not a number, so a real 0 stays distinguishable.
    EXPECT_EQ(parseIORegFloatValue("\"Temperature\" = 30.5", "Temperature"), 30.5);
    EXPECT_EQ(parseIORegFloatValue("\"Temperature\" = hot", "Temperature"), std::nullopt);
    // The unsigned form is undone here too: 2^64 - 1 stands for -1.
    EXPECT_EQ(parseIORegSignedNumber("\"Amperage\" = 18446744073709551615", "Amperage"), -1);
}

TEST(IORegTest, SignedInteger) {
    // Numbers above 2^63 are taken as negative ones printed unsigned, by subtracting 2^64: 2^63 +
    // 1 becomes INT64_MIN + 1. Exactly 2^63 and anything from 2^64 up are refused, and so is text
    // with a fraction or trailing letters.
    struct Case {
        const char* text;
        std::optional<std::int64_t> want;
    } cases[] = {
        {"42", 42},
        {"-42", -42},
        {"+42", 42},
        {"9223372036854775807", INT64_MAX},
        {"9223372036854775808", std::nullopt},  // 2^63
        {"9223372036854775809", INT64_MIN + 1},
        {"18446744073709551615", -1},
        {"18446744073709550616", -1000},
        {"18446744073709551616", std::nullopt},  // 2^64
        {"", std::nullopt},
        {"12a", std::nullopt},
        {"1.5", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseIORegSignedInteger(c.text), c.want) << c.text;
}

// ---- Disks ----

TEST(DiskutilTest, Metadata) {
    // The expected values are whether the disk is external, its normalised SMART word, and an
    // error text. The error is set only when neither the internal flag nor the location was found,
    // and a SMART word read from the same report is still kept beside it.
    struct Case {
        const char* text;
        DiskMetadata want;
    } cases[] = {
        {"   Device Identifier:        disk4\n   Internal:                 No\n"
         "   SMART Status:             Verified\n",
         {true, "verified", ""}},
        {"   Internal:                 Yes\n   SMART Status:             Failing\n",
         {false, "failing", ""}},
        // The location counts only while no internal flag has been seen.
        {"   Device Location:          External\n", {true, "unknown", ""}},
        {"   Device Location:          Internal\n   SMART Status: Not Supported\n",
         {false, "unsupported", ""}},
        {"   Internal:                 Yes\n   Device Location:          External\n",
         {false, "unknown", ""}},
        {"   Device Location:          External\n   Internal:                 Yes\n",
         {false, "unknown", ""}},
        {"   SMART Status:             Verified\n",
         {false, "verified", "diskutil info missing Internal field"}},
        {"", {false, "unknown", "diskutil info missing Internal field"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseDiskMetadata(c.text), c.want);
    }
}

TEST(DiskutilTest, SmartStatusWords) {
    // The whole trimmed text has to match, regardless of case. "About to fail" contains a familiar
    // word but is no known status, so it becomes "unknown" and not "failing".
    struct Case {
        const char* text;
        const char* want;
    } cases[] = {
        {"Verified", "verified"},         {" FAILING ", "failing"},       {"Failed", "failing"},
        {"Not Supported", "unsupported"}, {"unsupported", "unsupported"}, {"", "unknown"},
        {"About to fail", "unknown"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(normalizeSmartStatus(c.text), c.want) << c.text;
}

// Shared by the property list tests below, which rely on its odd spots: blanks around the DiskSize
// number, an empty VolumeName, a malformed integer under Broken, and no key named exactly
// TotalSize or Size.
constexpr std::string_view kPlist = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0">
<dict>
	<key>APFSContainerFree</key>
	<integer>150000000000</integer>
	<key>DiskSize</key>
	<integer> 494384795648 </integer>
	<key>Internal</key>
	<true/>
	<key>Removable</key>
	<false/>
	<key>SMARTStatus</key>
	<string>Verified</string>
	<key>VolumeName</key>
	<string></string>
	<key>Broken</key>
	<integer>12x</integer>
</dict>
</plist>
)";

TEST(PlistTest, UnsignedIntegers) {
    // The first present key answers; a later key is not looked at.
    auto v = extractPlistUint(kPlist, {"TotalSize", "DiskSize", "APFSContainerFree"});
    ASSERT_TRUE(v);
    EXPECT_EQ(*v, 494384795648u);
    v = extractPlistUint(kPlist, {"APFSContainerFree"});
    ASSERT_TRUE(v);
    EXPECT_EQ(*v, 150000000000u);

    // DiskSize is in the list, yet it does not answer for Size, since key names are compared in
    // full. The error joins the requested names with a slash in the order they were asked for.
    v = extractPlistUint(kPlist, {"TotalSize", "Size"});
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error(), "TotalSize/Size not found");
    // A key with no integer anywhere after it moves on.
    v = extractPlistUint("<key>Size</key><string>x</string>", {"Size"});
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error(), "Size not found");
    // A malformed integer is an error even when a later key would read.
    v = extractPlistUint(kPlist, {"Broken", "DiskSize"});
    ASSERT_FALSE(v);
    // Only the start of the message is compared, which leaves the wording of the reason after the
    // key free to change.
    EXPECT_EQ(v.error().rfind("failed to parse Broken: ", 0), 0u) << v.error();
    // Negative numbers and 2^64, one more than the type can hold, are errors and are not wrapped
    // around.
    EXPECT_FALSE(extractPlistUint("<key>S</key><integer>-1</integer>", {"S"}));
    EXPECT_FALSE(extractPlistUint("<key>S</key><integer>18446744073709551616</integer>", {"S"}));
}

TEST(PlistTest, BoolsAndStrings) {
    // The result is an optional, so comparing it with false also proves that a value was found; an
    // empty optional would not be equal to false.
    EXPECT_EQ(extractPlistBool(kPlist, "Internal"), true);
    EXPECT_EQ(extractPlistBool(kPlist, "Removable"), false);
    EXPECT_EQ(extractPlistBool(kPlist, "SMARTStatus"), std::nullopt);
    EXPECT_EQ(extractPlistBool(kPlist, "Ejectable"), std::nullopt);

    EXPECT_EQ(extractPlistString(kPlist, "SMARTStatus"), "Verified");
    // A present but empty string is a value of its own, different from the empty optional for a
    // missing key.
    EXPECT_EQ(extractPlistString(kPlist, "VolumeName"), "");
    // The value has to follow its key directly: a string element does come later in the list, but
    // it belongs to SMARTStatus and must not be returned for Internal.
    EXPECT_EQ(extractPlistString(kPlist, "Internal"), std::nullopt);
    EXPECT_EQ(extractPlistString("<key>A</key><string>open", "A"), std::nullopt);
}

TEST(PlistTest, DiskMetadata) {
    // The first member is the Internal flag reversed, so true in the list gives false here. Both
    // Internal and SMARTStatus are required, and with either one missing there is no result at
    // all, unlike the text parser, which fills in defaults.
    EXPECT_EQ(diskMetadataFromPlist(kPlist), (DiskMetadata{false, "verified", ""}));
    EXPECT_EQ(diskMetadataFromPlist("<key>Internal</key><false/>"
                                    "<key>SMARTStatus</key><string>Not Supported</string>"),
              (DiskMetadata{true, "unsupported", ""}));
    EXPECT_EQ(diskMetadataFromPlist("<key>Internal</key><true/>"), std::nullopt);
    EXPECT_EQ(diskMetadataFromPlist("<key>SMARTStatus</key><string>Verified</string>"),
              std::nullopt);
}

TEST(FinderTest, StartupDiskSpace) {
    auto space = parseFinderDiskSpace(" 150000000000, 500000000000\n");
    ASSERT_TRUE(space);
    EXPECT_EQ(*space, (FinderDiskSpace{150'000'000'000, 500'000'000'000}));
    // Large numbers may arrive in scientific notation: 1.5E+11 must give the same whole byte count
    // as 150000000000.
    space = parseFinderDiskSpace("1.5E+11, 5.0E+11");
    ASSERT_TRUE(space);
    EXPECT_EQ(*space, (FinderDiskSpace{150'000'000'000, 500'000'000'000}));

    // Two failures are told apart: text without a comma is unexpected output, while a pair that
    // can't be read as two acceptable numbers is a parse error. Zero and negative values are
    // refused as well as words and a third number. The quoted text is trimmed, so the newline of
    // the first row is gone.
    struct Case {
        const char *text, *error;
    } cases[] = {
        {"150000000000\n", "unexpected osascript output: \"150000000000\""},
        {"", "unexpected osascript output: \"\""},
        {"0, 500", "failed to parse osascript output: \"0, 500\""},
        {"12, many", "failed to parse osascript output: \"12, many\""},
        {"12, 5, 6", "failed to parse osascript output: \"12, 5, 6\""},
        {"-1, 5", "failed to parse osascript output: \"-1, 5\""},
    };
    for (const auto& c : cases) {
        space = parseFinderDiskSpace(c.text);
        ASSERT_FALSE(space) << c.text;
        EXPECT_EQ(space.error(), c.error);
    }
}

TEST(DiskutilTest, BaseDeviceName) {
    // For names made of "disk" and digits, what follows the first run of digits is cut off, so
    // slices and snapshots lead back to their whole disk: disk3s1s1 becomes disk3. Other names
    // only lose the /dev/ prefix, and sda1 keeps its partition number.
    struct Case {
        const char* device;
        const char* want;
    } cases[] = {
        {"/dev/disk3s1s1", "disk3"},
        {"/dev/disk3s5", "disk3"},
        {"disk12s2", "disk12"},
        {"/dev/disk0", "disk0"},
        {"disk", "disk"},
        {"/dev/sda1", "sda1"},
        {"map auto_home", "map auto_home"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(baseDeviceName(c.device), c.want) << c.device;
}

// ---- Processor and hardware ----

TEST(HardwareTest, CoreTopology) {
    // Two positive numbers on separate lines are required. If one is missing, zero or unreadable,
    // the other is discarded too and the default topology is returned, so there is never half a
    // result.
    struct Case {
        const char* text;
        CoreTopology want;
    } cases[] = {
        {"8\n4\n", {8, 4}}, {"  6 \n 2 \n", {6, 2}}, {"8\n", {}},
        {"8\n0\n", {}},     {"8\nx\n", {}},          {"", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseCoreTopology(c.text), c.want) << c.text;
}

TEST(HardwareTest, Model) {
    // Model Identifier shares its first word with Model Name but must not replace it, and the core
    // count line must not disturb the chip name.
    EXPECT_EQ(
        parseHardwareModel("Hardware:\n\n    Hardware Overview:\n\n"
                           "      Model Name: MacBook Pro\n"
                           "      Model Identifier: Mac15,3\n"
                           "      Chip: Apple M3\n"
                           "      Total Number of Cores: 8 (4 performance and 4 efficiency)\n"),
        (HardwareModel{"MacBook Pro", "Apple M3"}));
    // An Intel report names the processor; a chip line overrides it, a later processor line
    // does not. A value holding another ":" is not taken.
    EXPECT_EQ(parseHardwareModel("Processor Name: 8-Core Intel Core i9\n"
                                 "Model Name: iMac\nModel Name: a:b\n"),
              (HardwareModel{"iMac", "8-Core Intel Core i9"}));
    // The reverse order of the case above: once a chip line has been read, a processor line after
    // it changes nothing. The missing model name stays empty.
    EXPECT_EQ(parseHardwareModel("Chip: Apple M1\nProcessor Name: Other\n"),
              (HardwareModel{"", "Apple M1"}));
}

TEST(HardwareTest, RefreshRate) {
    // The number has to stand before the unit, with or without a blank, and the unit matches in
    // either letter case. The result is rewritten in one form without decimals or blank, as 144HZ
    // becomes "144Hz". A rate of 1000 is not accepted and gives an empty string.
    struct Case {
        const char* text;
        const char* want;
    } cases[] = {
        {"UI Looks like: 1512 x 982 @ 60.00Hz\nUI Looks like: 3024 x 1964 @ 120 Hz\n", "120Hz"},
        {"Refresh Rate: 1000 Hz\n", ""},
        {"Refresh Rate: 144HZ\n", "144Hz"},
        {"Hz alone\n", ""},
        {"Resolution: 2560 x 1440\n", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseRefreshRate(c.text), c.want) << c.text;
}

TEST(HardwareTest, ParseInt) {
    // Reading stops at the first character after the digits, so "120.00" gives 120. A leading "@"
    // or minus is skipped and not interpreted, which turns "-5" into 5. Numbers too large for an
    // int give 0, the same as text without digits.
    struct Case {
        const char* text;
        int want;
    } cases[] = {{"120.00", 120}, {".5", 0}, {" @60 ", 60},     {"x", 0},
                 {"", 0},         {"-5", 5}, {"99999999999", 0}};
    for (const auto& c : cases)
        EXPECT_EQ(parseInt(c.text), c.want) << c.text;
}

TEST(CpuFallbackTest, UptimeLoadAverages) {
    // The label may be singular or plural and the numbers may be separated by commas, blanks or
    // both, which covers the output styles of different systems.
    struct Case {
        const char* text;
        std::array<double, 3> want;
    } cases[] = {
        {"10:02  up 3 days,  2:11, 2 users, load averages: 1.52 1.48 1.39\n", {1.52, 1.48, 1.39}},
        {" 10:02:11 up 3 days, load average: 0.00, 0.01, 0.05\n", {0, 0.01, 0.05}},
        // The last label counts, and unreadable words are skipped.
        {"load average: 9 9 9 load average: ;2.5; x 3,, 4 5\n", {2.5, 3, 4}},
    };
    for (const auto& c : cases) {
        const auto loads = parseUptimeLoadAverages(c.text);
        ASSERT_TRUE(loads) << c.text;
        // Exact comparison of doubles is fine here: both sides are the same decimal text converted
        // once, with no arithmetic in between.
        EXPECT_EQ(*loads, c.want) << c.text;
    }
    auto loads = parseUptimeLoadAverages("10:02 up 3 days\n");
    ASSERT_FALSE(loads);
    EXPECT_EQ(loads.error(), "load averages not found in uptime output");
    // The label is there but only two numbers follow. Three are required, and this failure has a
    // message different from that of a missing label.
    loads = parseUptimeLoadAverages("load averages: 1.0 2.0\n");
    ASSERT_FALSE(loads);
    EXPECT_EQ(loads.error(), "could not parse load averages from uptime output");
}

TEST(CpuFallbackTest, ProcessTableSum) {
    // The shares of the processes are added and divided by the core count: 100 + 80.5 + 69.5 =
    // 250, over 8 cores gives 31.25. A core count of 0 is treated as 1, so there is no division by
    // zero. Words are skipped, and so is "nan", which would otherwise turn the whole sum into nan.
    struct Case {
        const char* text;
        int cores;
        double share;
        std::size_t perCore;
    } cases[] = {
        {"%CPU\n 100.0\n 80.5\n 69.5\n", 8, 31.25, 8},
        {"\n  \n 50\n 50\n", 2, 50, 2},  // no header: the first value counts
        {"%CPU\n 900\n", 2, 100, 2},     // limited to what the cores can do
        {"%CPU\n 10\n junk\n nan\n 20\n", 0, 30, 1},
        {"", 4, 0, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto e = cpuFromProcessTable(c.text, c.cores);
        EXPECT_DOUBLE_EQ(e.usage, c.share);
        ASSERT_EQ(e.perCore.size(), c.perCore);
        // The process table says nothing about single cores, so the average is repeated once per
        // core.
        for (double v : e.perCore)
            EXPECT_DOUBLE_EQ(v, c.share);
    }
}

TEST(GpuProgramsTest, DisplaysReport) {
    auto gpus = parseDisplaysReport(R"({"SPDisplaysDataType":[
        {"_name":"Apple M3 Pro","sppci_cores":"18","spdisplays_metal":"spdisplays_metal3",
         "spdisplays_vendor":"sppci_vendor_Apple","spdisplays_ndrvs":[{"_name":"Built-in"}]},
        {"_name":"","sppci_cores":"4"},
        {"_name":"Radeon Pro 560X","spdisplays_vram":"4 GB","sppci_cores":"many"}]})");
    ASSERT_TRUE(gpus);
    // The entry with an empty name is left out, so the third entry of the report ends up at index
    // 1.
    ASSERT_EQ(gpus->size(), 2u);
    EXPECT_EQ((*gpus)[0].name, "Apple M3 Pro");
    // -1 stands for an unknown load, since this report names the devices but does not measure
    // them; 0 would read as idle.
    EXPECT_EQ((*gpus)[0].usage, -1);
    EXPECT_EQ((*gpus)[0].core_count, 18);
    EXPECT_EQ((*gpus)[0].note, "spdisplays_metal3 · sppci_vendor_Apple");
    // A core count that is not a number becomes 0 and the device is still listed.
    EXPECT_EQ((*gpus)[1].core_count, 0);
    EXPECT_EQ((*gpus)[1].note, "VRAM 4 GB");

    // A readable report without devices gives one placeholder entry and no error, so the caller
    // still has something to show.
    gpus = parseDisplaysReport(R"({"SPDisplaysDataType":[]})");
    ASSERT_TRUE(gpus);
    ASSERT_EQ(gpus->size(), 1u);
    EXPECT_EQ((*gpus)[0].name, "GPU info unavailable");
    EXPECT_EQ((*gpus)[0].note, "Unable to parse system_profiler output");

    // Text that is not JSON, or a name of the wrong type, makes the whole report an error instead
    // of a placeholder.
    EXPECT_FALSE(parseDisplaysReport("not json"));
    EXPECT_FALSE(parseDisplaysReport(R"({"SPDisplaysDataType":[{"_name":7}]})"));
}

TEST(GpuProgramsTest, PowermetricsResidency) {
    // The active share is used directly when it reads well; otherwise the load is 100 minus the
    // idle share, so 90.5 idle gives 9.5. The percentages in brackets are the split by frequency
    // and must not be picked up. -1 means that neither line could be used.
    struct Case {
        const char* text;
        double want;
    } cases[] = {
        {"**** GPU usage ****\nGPU HW active frequency: 444 MHz\n"
         "GPU HW active residency:  12.34% (389 MHz:  12%)\nGPU idle residency:  87.66%\n",
         12.34},
        {"GPU idle residency:  90.5%\n", 9.5},
        // A malformed active figure falls back to the idle one.
        {"GPU HW active residency:  1.2.3%\nGPU idle residency: 60%\n", 40},
        {"GPU HW active residency:12%\n", -1},  // at least one blank before the number
        {"powermetrics must be invoked as the superuser\n", -1},
        {"", -1},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(gpuUsageFromPowermetrics(c.text), c.want) << c.text;
}

// ---- Memory ----

TEST(MemoryProgramsTest, PressureLevels) {
    // The trimmed text must be exactly 1, 2 or 4. "12" is therefore not read as level 1, and an
    // unknown level such as 3 gives an empty string.
    struct Case {
        const char* text;
        const char* want;
    } cases[] = {{"1\n", "normal"}, {"2\n", "warn"}, {" 4 ", "critical"},
                 {"3\n", ""},       {"", ""},        {"12", ""}};
    for (const auto& c : cases)
        EXPECT_EQ(memoryPressureFromSysctl(c.text), c.want) << c.text;
}

TEST(MemoryProgramsTest, FileBackedPages) {
    struct Case {
        const char* text;
        std::uint64_t want;
    } cases[] = {
        {"Mach Virtual Memory Statistics: (page size of 16384 bytes)\n"
         "Pages free:                               12345.\n"
         "File-backed pages:                       123456.\n",
         2'022'703'104},
        {"Pages free: 1.\nFile-backed pages: 10.\n", 40960},
        // Only the first line names the page size; an unreadable count is passed over.
        {"Statistics\n(page size of 16384 bytes)\nFile-backed pages: many.\n"
         "File-backed pages: 2.\n",
         8192},
        {"Mach Virtual Memory Statistics: (page size of lots bytes)\nFile-backed pages: 1.\n",
         4096},
        {"Pages free: 1.\n", 0},
        {"", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fileBackedBytesFromVmStat(c.text), c.want) << c.text;
}

// ---- Network and proxy ----

TEST(RouteTest, DefaultInterface) {
    // The first interface line answers and en1 after it is ignored. A label that only begins the
    // same way, such as "interfaces:", does not count, and no match gives an empty string.
    EXPECT_EQ(defaultRouteInterfaceFromRoute("   route to: default\ndestination: default\n"
                                             "    gateway: 192.168.1.1\n  interface: en0\n"
                                             "  interface: en1\n"),
              "en0");
    EXPECT_EQ(defaultRouteInterfaceFromRoute("route: writing to routing socket: not in table\n"),
              "");
    EXPECT_EQ(defaultRouteInterfaceFromRoute("  interfaces: en0\n"), "");
}

TEST(ScutilProxyTest, ValuesAndHostPort) {
    // HTTPSEnableX is a near miss on purpose: it begins with HTTPSEnable, and a search by prefix
    // would wrongly report that proxy as enabled.
    constexpr std::string_view text =
        "<dictionary> {\n  HTTPEnable : 1\n  HTTPPort : 8080\n  HTTPProxy : proxy.lan\n"
        "  HTTPSEnableX : 1\n}\n";
    EXPECT_EQ(scutilProxyValue(text, "HTTPEnable"), "1");
    EXPECT_EQ(scutilProxyValue(text, "HTTPProxy"), "proxy.lan");
    EXPECT_EQ(scutilProxyValue(text, "HTTPSEnable"), "");
    EXPECT_EQ(scutilProxyValue(text, "SOCKSEnable"), "");

    // A port that is missing or not a number is left off, since the host alone is still useful. A
    // port without a host gives nothing. Both parts are trimmed before they are joined.
    struct Case {
        const char *host, *port, *want;
    } cases[] = {
        {"proxy.lan", "8080", "proxy.lan:8080"},
        {" proxy.lan ", " 3128 ", "proxy.lan:3128"},
        {"proxy.lan", "", "proxy.lan"},
        {"proxy.lan", "abc", "proxy.lan"},
        {"", "8080", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(joinHostPort(c.host, c.port), c.want) << c.host;
}

TEST(ScutilProxyTest, FirstEnabledProxy) {
    // Only the value 1 enables a proxy, so "yes" and 0 leave it off even where a host is given. An
    // enabled proxy without a host gets a fixed label such as "System Proxy". For automatic
    // configuration, just host and port of the address are kept, which drops the user name, the
    // password and the path.
    struct Case {
        const char* text;
        const char *type, *host;  // type nullptr: no proxy
    } cases[] = {
        {"<dictionary> {\n  HTTPEnable : 1\n}\n", "HTTP", "System Proxy"},
        {"  HTTPEnable : 1\n  HTTPProxy : proxy.lan\n  HTTPPort : abc\n", "HTTP", "proxy.lan"},
        // SOCKS comes before HTTPS, which comes before HTTP.
        {"  HTTPEnable : 1\n  HTTPProxy : h\n  SOCKSEnable : 1\n  SOCKSProxy : s\n"
         "  SOCKSPort : 1080\n  HTTPSEnable : 1\n",
         "SOCKS", "s:1080"},
        {"  HTTPEnable : 1\n  HTTPSEnable : 1\n  HTTPSProxy : secure\n  HTTPSPort : 443\n", "HTTPS",
         "secure:443"},
        {"  ProxyAutoConfigEnable : 1\n"
         "  ProxyAutoConfigURLString : http://user:pw@wpad.corp:8080/proxy.pac\n",
         "PAC", "wpad.corp:8080"},
        {"  ProxyAutoConfigEnable : 1\n", "PAC", "PAC"},
        {"  ProxyAutoDiscoveryEnable : 1\n", "WPAD", "Auto Discovery"},
        {"  HTTPEnable : 0\n  HTTPProxy : proxy.lan\n  SOCKSEnable : yes\n", nullptr, nullptr},
        {"", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto p = collectProxyFromScutilOutput(c.text);
        // These rows have no host to compare and p is empty, so the round must end before p is
        // dereferenced.
        if (!c.type) {
            EXPECT_FALSE(p);
            continue;
        }
        ASSERT_TRUE(p);
        EXPECT_TRUE(p->enabled);
        // A proxy found in these settings is reported as a plain proxy, not as a tunnel.
        EXPECT_FALSE(p->isTunnel);
        EXPECT_EQ(p->type, c.type);
        EXPECT_EQ(p->host, c.host);
    }
}

// GNOME keeps its proxy in gsettings, KDE in kioslaverc; both are judged as the system settings
// are (SOCKS, then HTTPS, then HTTP, then automatic configuration, then discovery).
TEST(ProgramParsers, DesktopProxySettings) {
    // For GNOME the mode decides first: with 'none' a stored host is ignored, and with 'auto' an
    // empty address means discovery. In manual mode an empty SOCKS host is passed over in favour
    // of HTTP despite its higher rank, and port 0 means that no port is shown.
    struct Case {
        // Selects the parser for the row. In KDE's file ProxyType 1 is manual, 2 a configuration
        // script, 3 discovery and 0 none, and it counts only inside the [Proxy Settings] section.
        // The port may follow a blank or a colon, and both come out as host:port.
        bool gnome;
        const char* text;
        const char *type, *host;  // type nullptr: no proxy
    } cases[] = {
        {true,
         "org.gnome.system.proxy mode 'manual'\n"
         "org.gnome.system.proxy.http host 'proxy.lan'\norg.gnome.system.proxy.http port 3128\n"
         "org.gnome.system.proxy.socks host ''\norg.gnome.system.proxy.socks port 0\n",
         "HTTP", "proxy.lan:3128"},
        {true,
         "org.gnome.system.proxy mode 'manual'\n"
         "org.gnome.system.proxy.http host 'proxy.lan'\norg.gnome.system.proxy.http port 3128\n"
         "org.gnome.system.proxy.socks host 'socks.lan'\norg.gnome.system.proxy.socks port 0\n",
         "SOCKS", "socks.lan"},
        {true,
         "org.gnome.system.proxy mode 'auto'\n"
         "org.gnome.system.proxy autoconfig-url 'http://wpad.corp/proxy.pac'\n",
         "PAC", "wpad.corp"},
        {true, "org.gnome.system.proxy mode 'auto'\norg.gnome.system.proxy autoconfig-url ''\n",
         "WPAD", "Auto Discovery"},
        {true,
         "org.gnome.system.proxy mode 'none'\n"
         "org.gnome.system.proxy.http host 'proxy.lan'\n",
         nullptr, nullptr},
        {true, "", nullptr, nullptr},
        {false, "[Proxy Settings]\nProxyType=1\nhttpProxy=http://proxy.lan 3128\n", "HTTP",
         "proxy.lan:3128"},
        {false,
         "[Proxy Settings]\nProxyType=1\nhttpsProxy=http://user:pw@secure.lan:443\n"
         "httpProxy=http://proxy.lan 3128\n",
         "HTTPS", "secure.lan:443"},
        {false, "[Proxy Settings]\nProxyType=2\nProxy Config Script=http://wpad.corp/p.pac\n",
         "PAC", "wpad.corp"},
        {false, "[Proxy Settings]\nProxyType=3\n", "WPAD", "Auto Discovery"},
        {false, "[Proxy Settings]\nProxyType=0\nhttpProxy=http://proxy.lan 3128\n", nullptr,
         nullptr},
        {false, "[Other]\nProxyType=1\nhttpProxy=http://proxy.lan 3128\n", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto p = c.gnome ? proxyFromGsettings(c.text) : proxyFromKioslaverc(c.text);
        if (!c.type) {
            EXPECT_FALSE(p);
            continue;
        }
        ASSERT_TRUE(p);
        EXPECT_EQ(p->type, c.type);
        EXPECT_EQ(p->host, c.host);
    }
}

}  // namespace
}  // namespace tovra::status::programs
