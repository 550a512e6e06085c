/*
 * Pins down the value types of the sensor model and the texts made from them. The cases cover
 * raw-string lookup, platform detection from a processor brand, display formatting, JSON coding,
 * the compact remote text and the built-in catalogue. Most work as tables of input and expected
 * output, with the input streamed into the failure message so that a broken row can be told apart.
 * Plain sensors come from one helper, while fans are filled in field by field. The catalogue
 * counts are exact, so adding or removing a row means updating them too.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/sensors/sensors/Platform.h"
#include "engine/sensors/sensors/Sensor.h"
#include "engine/sensors/sensors/SensorCatalogue.h"
#include "engine/sensors/sensors/SensorKit.h"
#include "engine/sensors/sensors/SensorsList.h"

namespace tovra::sensors {
namespace {

// Builds a plain sensor with no platforms and both flags false; tests that need another group
// change it afterwards.
Sensor reading(SensorType type, double v, std::string key = "K000") {
    return Sensor{std::move(key), "name", v, SensorGroup::sensor, type, {}, false, false};
}

TEST(SensorModel, RawValuesMatchExactly) {
    EXPECT_EQ(sensorGroupFromRaw("Systems"), SensorGroup::system);
    // Lookup is exact: a missing letter, a different case or a trailing blank gives nullopt
    // instead of a near match.
    for (const char* bad : {"System", "systems", "CPU "})
        EXPECT_EQ(sensorGroupFromRaw(bad), std::nullopt) << bad;
    EXPECT_EQ(sensorTypeFromRaw("Fans"), SensorType::fan);
    EXPECT_EQ(sensorTypeFromRaw("Fan"), std::nullopt);
    EXPECT_EQ(platformFromRaw("m1"), Platform::m1);
    EXPECT_EQ(platformFromRaw("M1"), std::nullopt);
    // The 24 platforms are the 23 Apple ones plus intel, which stands last in the full list.
    EXPECT_EQ(platforms::all().size(), 24u);
    EXPECT_EQ(platforms::all().back(), Platform::intel);
    EXPECT_EQ(platforms::apple().size(), 23u);
    EXPECT_EQ(platforms::apple().back(), Platform::a18Pro);
}

TEST(SensorModel, PlatformFromBrand) {
    struct Case {
        const char* brand;
        std::optional<Platform> want;
    } cases[] = {
        {"Intel(R) Core(TM) i7-9750H CPU", Platform::intel},
        {"Intel M1 Pro", Platform::intel},
        {"Apple M1", Platform::m1},
        {"Apple M1 Pro", Platform::m1Pro},
        {"Apple M2 Max", Platform::m2Max},
        {"Apple M3 Ultra", Platform::m3Ultra},
        {"Apple M5 Ultra", Platform::m5Ultra},
        {"Apple A18 Pro", Platform::a18Pro},
        {"Apple M4 Ultra", std::nullopt},
        {"Apple M7", std::nullopt},
        {"Apple M1 pro", Platform::m1},
        {"Apple M12", Platform::m1},
        {"", std::nullopt},
        {"AMD Ryzen 7 5800X 8-Core Processor", std::nullopt},
    };
    // The rows fix the precedence. A longer name wins over the one it starts with, so "Apple M1
    // Pro" is not taken for m1, while "Apple M1 pro" and "Apple M12" fall back to m1 because no
    // longer name fits them. Intel wins even when "M1 Pro" follows it.
    for (const Case& c : cases)
        EXPECT_EQ(platformFromBrand(c.brand), c.want) << c.brand;
}

TEST(SensorModel, TextForms) {
    struct Case {
        SensorType type;
        double value;
        const char* full;
        const char* popup;
        const char* mini;
    } cases[] = {
        {SensorType::voltage, 12.3456, "12.346V", "12.346V", "12V"},
        {SensorType::voltage, 99.9996, "100.000V", "100.000V", "100V"},
        {SensorType::voltage, 100.7, "100V", "100V", "101V"},
        {SensorType::voltage, -5, "-5.000V", "-5.000V", "-5.0V"},
        {SensorType::voltage, 9.94, "9.940V", "9.940V", "9.9V"},
        {SensorType::voltage, 9.95, "9.950V", "9.950V", "10V"},
        {SensorType::voltage, 12.5, "12.500V", "12.500V", "13V"},
        {SensorType::current, 0.5, "0.50A", "0.50A", "0.5A"},
        {SensorType::power, 150.9, "150W", "150W", "151W"},
        {SensorType::power, -12.5, "-12.50W", "-12.50W", "-12.5W"},
        {SensorType::energy, 3.14159, "3.14Wh", "3.14Wh", "3.1Wh"},
        {SensorType::temperature, 45.4, "45\u00B0C", "45.4\u00B0C", "45\u00B0"},
        {SensorType::temperature, -3.4, "-3\u00B0C", "-3.4\u00B0C", "-3\u00B0"},
        {SensorType::fan, 1234.9, "1234 RPM", "1234 RPM", "1234"},
    };
    // The full form picks its precision from the unrounded value: 99.9996 is below 100, keeps
    // three decimals and prints as 100.000V, while 100.7 loses its fraction and prints as 100V.
    // The mini form rounds instead, so 100.7 gives 101V, and 9.95 already moves to the
    // whole-number form as 10V. Temperature shows its decimal in the popup but not in the full
    // form.
    for (const Case& c : cases) {
        SensorItem s = reading(c.type, c.value);
        EXPECT_EQ(formattedValue(s), c.full) << c.value;
        EXPECT_EQ(formattedPopupValue(s), c.popup) << c.value;
        EXPECT_EQ(formattedMiniValue(s), c.mini) << c.value;
    }
    EXPECT_EQ(localValue(SensorItem(reading(SensorType::temperature, 45.6))), 46);
    EXPECT_EQ(localValue(SensorItem(reading(SensorType::temperature, -3.4))), -3);
    // Halves round away from zero, so -3.5 becomes -4 and not -3.
    EXPECT_EQ(temperature(-3.5, 0), "-4\u00B0C");
    EXPECT_EQ(digits("-3.5 \u00B0C"), "-3.5");
    EXPECT_EQ(digits("abc"), "");
}

TEST(SensorModel, FanPercentageAndForms) {
    struct Case {
        double value, max;
        std::int64_t want;
    } cases[] = {{2500, 5000, 50},     {1, 5000, 0},      {2500, 1, 0},  {0, 5000, 0},
                 {2599.9, 5000.9, 51}, {7000, 5000, 140}, {100, 0.5, 0}, {NAN, 5000, 0}};
    // The result is a whole percentage with the fraction cut off: 1 of 5000 is 0.02 and gives 0.
    // It is not capped, so 7000 of 5000 gives 140. A top speed of 1 counts as no bound, giving 0
    // instead of 250000, and NaN gives 0 as well.
    for (const Case& c : cases) {
        Fan f;
        f.value = c.value;
        f.maxSpeed = c.max;
        EXPECT_EQ(f.percentage(), c.want) << c.value << " of " << c.max;
    }
    Fan fan;
    fan.value = 1234.9;
    // The unit field has no say in a fan's text, which ends in RPM whatever is stored here.
    fan.unit = "whatever";
    EXPECT_EQ(formattedValue(SensorItem(fan)), "1234 RPM");
    EXPECT_EQ(formattedPopupValue(SensorItem(fan)), "1234 RPM");
}

TEST(SensorModel, CodedFormRoundTripsAndRefusesGaps) {
    Sensor s{"TC0P",
             "CPU proximity",
             61.5,
             SensorGroup::CPU,
             SensorType::temperature,
             {Platform::m1, Platform::intel},
             false,
             true};
    EXPECT_EQ(decodeSensor(encodeSensor(s)), s);
    // A copy keeps the identity of the sensor but starts again from a reading of 0.
    EXPECT_EQ(s.copy().value, 0);
    EXPECT_EQ(s.copy().key, "TC0P");
    Fan f;
    f.id = 1;
    f.key = "F1Ac";
    f.name = "Right fan";
    f.mode = FanMode::forced;
    EXPECT_EQ(decodeFan(encodeFan(f)), f);

    // The text lacks the "average" flag; decoding must throw, not assume false.
    EXPECT_THROW(decodeSensor(R"({"key":"K","name":"n","value":1,"group":"CPU","type":"Voltage",
                                 "platforms":[],"isComputed":false})"),
                 std::exception);
    // The length 9 covers the word and both its quotes. The replacement matches no raw value, so
    // the decoder has to refuse it.
    std::string fanJson = encodeFan(f);
    fanJson.replace(fanJson.find("\"Sensors\""), 9, "\"sensor\"");
    EXPECT_THROW(decodeFan(fanJson), std::exception);
}

TEST(SensorsListTest, RemoteTextAndCoding) {
    SensorsList list;
    // The leading number is the count of entries and the dollar sign ends the text, so an empty
    // list is still a complete message.
    EXPECT_EQ(list.remote(), "0$");
    EXPECT_EQ(list.encode(), R"({"sensors":[]})");

    Fan fan;
    fan.key = "F0Ac";
    fan.value = 1200;
    Sensor power = reading(SensorType::power, 12.25, "PSTR");
    Sensor unknown = reading(SensorType::temperature, 40, "TXXX");
    unknown.group = SensorGroup::unknown;
    Sensor nan = reading(SensorType::voltage, NAN, "VNAN");
    Sensor odd = reading(SensorType::temperature, 45.5, "a,b%$");
    list.setSensors({fan, power, unknown, nan, odd});
    // Five items go in but the count says 3, because the unknown-group sensor and the NaN reading
    // are left out. Comma, percent and dollar inside a key are escaped, otherwise they would be
    // read as separators or as the end mark.
    EXPECT_EQ(list.remote(), "3,F0Ac,,f,1200.0,PSTR,,p,12.25,a%2Cb%25%24,,t,45.5$");

    list.setSensors({fan, power});
    // The list mixes a fan and a sensor, so equality shows that each entry comes back as its own
    // kind and in its old place.
    const auto decoded = SensorsList::decode(list.encode());
    EXPECT_EQ(decoded, list.sensors());
    // An entry tagged 2 with an empty payload, an entry with no fields and a document without the
    // array must throw, not yield a shorter or empty list.
    EXPECT_THROW(SensorsList::decode(R"({"sensors":[{"type":2,"payload":{}}]})"), std::exception);
    EXPECT_THROW(SensorsList::decode(R"({"sensors":[{}]})"), std::exception);
    EXPECT_THROW(SensorsList::decode(R"({})"), std::exception);
}

TEST(SensorCatalogueTest, RowsAndFamilies) {
    const auto& rows = sensorCatalogue();
    ASSERT_EQ(rows.size(), 245u);
    EXPECT_EQ(rows.front().key, "TA%P");
    EXPECT_EQ(rows.front().name, "Ambient %");
    EXPECT_EQ(rows.back().key, "PBLR");
    int averaged = 0, temps = 0, volts = 0, currents = 0, powers = 0, patterns = 0;
    for (const Sensor& r : rows) {
        EXPECT_EQ(r.value, 0);
        EXPECT_FALSE(r.isComputed);
        if (r.average) {
            // Rows that feed an average are limited to CPU and GPU temperatures.
            ++averaged;
            EXPECT_TRUE(r.group == SensorGroup::CPU || r.group == SensorGroup::GPU) << r.key;
            EXPECT_EQ(r.type, SensorType::temperature) << r.key;
        }
        // Each comparison adds 0 or 1, so the four sums count rows by the first letter of the key.
        temps += r.key[0] == 'T';
        volts += r.key[0] == 'V';
        currents += r.key[0] == 'I';
        powers += r.key[0] == 'P';
        patterns += r.key.find('%') != std::string::npos;
    }
    // The letter counts add up to the table size, 193 + 15 + 7 + 30 = 245, so no row starts with
    // another letter.
    EXPECT_EQ(averaged, 142);
    EXPECT_EQ(temps, 193);
    EXPECT_EQ(volts, 15);
    EXPECT_EQ(currents, 7);
    EXPECT_EQ(powers, 30);
    EXPECT_EQ(patterns, 10);

    // Counts the rows that list the platform. One row may serve several platforms, which is why
    // these counts together exceed 245.
    auto countFor = [&](Platform p) {
        return std::count_if(rows.begin(), rows.end(), [&](const Sensor& r) {
            return std::find(r.platforms.begin(), r.platforms.end(), p) != r.platforms.end();
        });
    };
    EXPECT_EQ(countFor(Platform::intel), 91);
    EXPECT_EQ(countFor(Platform::m1Pro), 96);
    EXPECT_EQ(countFor(Platform::m2), 91);
    EXPECT_EQ(countFor(Platform::m3Max), 101);
    EXPECT_EQ(countFor(Platform::m4), 101);
    EXPECT_EQ(countFor(Platform::m5Ultra), 104);
    EXPECT_EQ(countFor(Platform::m6), 108);
    EXPECT_EQ(countFor(Platform::a18Pro), 86);
}

}  // namespace
}  // namespace tovra::sensors
