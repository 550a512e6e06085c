/*
 * Checks how a flat list of sensors and fans becomes a snapshot ready for output.
 * SensorsSnapshot::from drops unusable readings, rounds the rest, sorts them into lists by type,
 * labels each temperature with a group word and derives the summary and the hottest entry. The
 * JSON tests then take a snapshot through text and back. Since rounding happens while the snapshot
 * is built, the decoded copy can be compared for plain equality.
 */
#include "engine/sensors/sensors/SensorsSnapshot.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tovra::sensors {
namespace {

// Returns the variant type that the snapshot takes; a test that must alter a field gets the Sensor
// out with std::get first.
SensorItem temp(std::string key, double v, std::string name = "Sensor",
                SensorGroup g = SensorGroup::sensor) {
    return Sensor{std::move(key), std::move(name), v, g, SensorType::temperature, {}, false, false};
}
SensorItem of(SensorType t, std::string key, double v) {
    return Sensor{std::move(key), "x", v, SensorGroup::sensor, t, {}, false, false};
}

TEST(SensorsSnapshotTest, FiltersAndRounding) {
    Fan fan;
    fan.key = "F0Ac";
    fan.name = "Left fan";
    fan.value = 1200.4;
    fan.minSpeed = 1200;
    fan.maxSpeed = 5927;
    Fan negative = fan;
    negative.id = -1;
    Fan nanBound = fan;
    nanBound.key = "F1Ac";
    nanBound.maxSpeed = NAN;
    Sensor unknown = std::get<Sensor>(temp("TXYZ", 40));
    unknown.group = SensorGroup::unknown;
    // Each dropped item breaks one rule. The temperature limit is tested before rounding, so
    // 129.96 stays and shows as 130.0 while 130 itself is dropped. A zero is kept for power but
    // not for voltage or current. The energy entry and the computed power average reach no list.
    const auto snap = SensorsSnapshot::from(
        {temp("T1", 129.96), temp("T2", 0.04), temp("T3", 130), temp("T4", NAN), unknown,
         of(SensorType::power, "P0", 0), of(SensorType::power, "P1", 12.345),
         of(SensorType::voltage, "V0", 0), of(SensorType::voltage, "V1", 12.3456),
         of(SensorType::current, "I0", 0), of(SensorType::energy, "E", 5),
         of(SensorType::power, "Average System Total", 5), fan, negative, nanBound},
        std::nullopt);
    ASSERT_EQ(snap.temperatures.size(), 2u);
    EXPECT_EQ(snap.temperatures[0].celsius, 130.0);
    EXPECT_EQ(snap.temperatures[1].celsius, 0.0);
    ASSERT_EQ(snap.power.size(), 2u);
    // Power is rounded to two decimals and voltage to three, so 12.345 gives 12.35 and 12.3456
    // gives 12.346.
    EXPECT_EQ(snap.power[1].value, 12.35);
    ASSERT_EQ(snap.voltage.size(), 1u);
    EXPECT_EQ(snap.voltage[0].value, 12.346);
    EXPECT_TRUE(snap.current.empty());
    // A fan whose bound is not a number is left out; the rest of the snapshot stays.
    ASSERT_EQ(snap.fans.size(), 1u);
    // The speed 1200.4 is rounded to 1200. The fan with id -1 is left out as well.
    EXPECT_EQ(snap.fans[0], (FanReading{"F0Ac", "Left fan", 1200, 1200, 5927}));
    EXPECT_FALSE(snap.platform);
}

TEST(SensorsSnapshotTest, GroupWords) {
    struct Case {
        const char* key;
        const char* name;
        SensorGroup group;
        const char* want;
    } cases[] = {
        {"T000", "Battery and SSD", SensorGroup::sensor, "battery"},
        {"TB1T", "Whatever", SensorGroup::sensor, "battery"},
        {"T000", "Gas Gauge", SensorGroup::sensor, "battery"},
        {"T000", "NAND", SensorGroup::system, "storage"},
        {"T000", "NVMe SSD Composite", SensorGroup::system, "storage"},
        {"T000", "Memory Proximity 1", SensorGroup::CPU, "memory"},
        {"T000", "SoC die", SensorGroup::GPU, "soc"},
        {"T000", "GPU 1", SensorGroup::GPU, "gpu"},
        {"T000", "Core", SensorGroup::CPU, "cpu"},
        {"PACC", "Cluster", SensorGroup::sensor, "cpu"},
        {"T000", "cpu proximity", SensorGroup::sensor, "cpu"},
        {"GPU1", "Thing", SensorGroup::sensor, "gpu"},
        {"T000", "Ambient", SensorGroup::sensor, "system"},
    };
    // Words in the name outrank the sensor's own group: "Memory Proximity 1" is memory despite its
    // CPU group, and "SoC die" is soc despite GPU. Battery is tried before storage, so "Battery
    // and SSD" is battery. Case does not matter in "cpu proximity", a key can decide when the name
    // says nothing, and system is the fallback.
    for (const Case& c : cases)
        EXPECT_EQ(SensorsSnapshot::group(temp(c.key, 40, c.name, c.group)), c.want) << c.name;
}

TEST(SensorsSnapshotTest, SummaryAndHottest) {
    const auto snap = SensorsSnapshot::from(
        {temp("TC2C", 41.5, "Core", SensorGroup::CPU), temp("TC1C", 40.0, "Core", SensorGroup::CPU),
         temp("Average CPU", 90, "Average CPU", SensorGroup::CPU),
         temp("Hottest CPU", 95, "Hottest CPU", SensorGroup::CPU), temp("TB1T", 99, "Battery"),
         temp("TG0D", 41.5, "GPU diode", SensorGroup::GPU)},
        Platform::m1);
    ASSERT_EQ(snap.summary.size(), 3u);
    // The mean of the two cores is (41.5 + 40.0) / 2 = 40.75, shown as 40.8. The computed rows at
    // 90 and 95 are left out, or they would pull it up.
    EXPECT_EQ(snap.summary[0], (Temperature{"cpu", "CPU", "cpu", 40.8}));
    EXPECT_EQ(snap.summary[1].id, "gpu");
    EXPECT_EQ(snap.summary[2], (Temperature{"battery", "Battery", "battery", 99}));
    // Calculated rows and batteries never count as hottest; ties go to the first id.
    ASSERT_TRUE(snap.hottest);
    EXPECT_EQ(*snap.hottest, (Hottest{"TC2C", 41.5}));
    EXPECT_EQ(snap.temperatures.front().id, "Average CPU");
    EXPECT_EQ(snap.platform, "m1");

    const auto onlyBattery = SensorsSnapshot::from({temp("TB1T", 30, "Battery")}, std::nullopt);
    // A battery alone still gets its summary row, though there is no hottest entry.
    EXPECT_FALSE(onlyBattery.hottest);
    EXPECT_EQ(onlyBattery.summary.size(), 1u);
}

TEST(SensorsSnapshotTest, JsonForms) {
    // Object keys come out in alphabetical order, and empty lists are written as []. An absent
    // hottest entry or platform is omitted, not written as null.
    EXPECT_EQ(
        SensorsSnapshot::from({}, Platform::m1).toJson(SensorsSnapshot::Form::compact),
        R"({"current":[],"fans":[],"platform":"m1","power":[],"summary":[],"temperatures":[],"voltage":[]})");
    EXPECT_EQ(SensorsSnapshot::from({}, std::nullopt).toJson(SensorsSnapshot::Form::compact),
              R"({"current":[],"fans":[],"power":[],"summary":[],"temperatures":[],"voltage":[]})");

    const auto snap =
        SensorsSnapshot::from({temp("TC0P", 45.25, "CPU", SensorGroup::CPU)}, Platform::intel);
    const std::string compact = snap.toJson(SensorsSnapshot::Form::compact);
    // 45.25 is rounded to 45.3 in both places, so the hottest entry agrees with the list.
    EXPECT_NE(compact.find(R"("hottest":{"celsius":45.3,"id":"TC0P"})"), std::string::npos);
    EXPECT_NE(compact.find(R"({"celsius":45.3,"group":"cpu","id":"TC0P","label":"CPU"})"),
              std::string::npos);
    EXPECT_EQ(SensorsSnapshot::fromJson(compact), snap);
    EXPECT_EQ(SensorsSnapshot::fromJson(snap.toJson(SensorsSnapshot::Form::indented)), snap);

    // A null platform is accepted on input although the writer omits it, and the hottest entry may
    // be missing.
    EXPECT_NO_THROW(SensorsSnapshot::fromJson(
        R"({"platform":null,"temperatures":[],"fans":[],"power":[],"voltage":[],"current":[],"summary":[]})"));
    // The "current" list is missing here; the lists are required even when they would be empty.
    EXPECT_THROW(SensorsSnapshot::fromJson(
                     R"({"temperatures":[],"fans":[],"power":[],"voltage":[],"summary":[]})"),
                 std::exception);
}

}  // namespace
}  // namespace tovra::sensors
