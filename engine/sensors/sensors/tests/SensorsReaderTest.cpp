/*
 * Runs the sensor reader against a simulated controller whose keys and bytes each test supplies.
 * The fixture writes the keys to a temporary store, opens a controller over it and builds a
 * reader, which fills its list on construction. Tests then change bytes through the controller,
 * move a hand-driven clock and call read() to see what one more pass does. Expected values depend
 * on the controller's encodings, such as fpe2, which holds a number times four in two big-endian
 * bytes.
 */
#include "engine/sensors/sensors/SensorsReader.h"

#include <gtest/gtest.h>

#include "engine/sensors/sensors/SensorsCollector.h"
#include "engine/sensors/smc/SmcBackends.h"
#include "engine/sensors/smc/tests/SimStore.h"

namespace tovra::sensors {
namespace {

using sim::flt;
using sim::SimKey;
using sim::sp78;

// Members are destroyed in reverse order, so the reader goes before the controller it was given,
// and the controller before the directory that holds its store.
class ReaderTest : public ::testing::Test {
  protected:
    // A controller over `keys` and a reader for `platform` on a clock the test moves.
    SensorsReader& reader(const std::vector<SimKey>& keys, std::optional<Platform> platform) {
        // The keys must be on disk before the backend opens the file. The empty diagnostic keeps
        // failed key reads out of the test output.
        file_ = sim::writeSimStore(dir_.path(), keys);
        smc_ = std::make_unique<Smc>(openSimulatedSmc(file_), [](const std::string&) {});
        reader_ = std::make_unique<SensorsReader>([this](const SensorsList*) { ++callbacks_; },
                                                  *smc_, platform, [this] { return now_; });
        return *reader_;
    }
    // Changes a key's bytes in the running controller.
    void set(const std::string& key, const std::string& hex) {
        std::vector<std::uint8_t> bytes;
        // Takes two hex digits per byte, so "12c0" becomes 0x12 and 0xc0.
        for (std::size_t i = 0; i < hex.size(); i += 2)
            bytes.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
        // writeBytes refuses a key that is absent or whose current size differs, so the hex must
        // match the length the key was created with.
        ASSERT_EQ(smc_->writeBytes(key, bytes), kSmcSuccess) << key;
    }
    std::vector<std::string> keys() const {
        std::vector<std::string> out;
        for (const auto& s : reader_->list().sensors())
            out.push_back(key(s));
        return out;
    }
    const SensorItem& find(const std::string& k) const {
        // One static item backs every call, so the returned reference shows the latest lookup.
        // Copy the result before calling find again if both are needed.
        static SensorItem copy;
        for (const auto& s : reader_->list().sensors())
            if (key(s) == k)
                return copy = s;
        // A missing key marks the test as failed but lets it go on with whatever the static item
        // held before.
        ADD_FAILURE() << "no sensor " << k;
        return copy;
    }

    base::TempDir dir_;
    std::filesystem::path file_;
    std::unique_ptr<Smc> smc_;
    std::unique_ptr<SensorsReader> reader_;
    double now_ = 1000;
    int callbacks_ = 0;
};

TEST_F(ReaderTest, ListBuildingOrderPatternsUnknownsAndFilters) {
    // The fan bytes decode as 0x12c0 = 4800, divided by 4 = 1200 RPM, and 0x1900 = 6400, divided
    // by 4 = 1600 RPM.
    reader({{"FNum", "ui8 ", "02"},
            {"F0Ac", "fpe2", "12c0"},
            {"F1Ac", "fpe2", "1900"},
            {"TC0C", "sp78", sp78(50)},
            {"TC1C", "sp78", sp78(40)},
            {"TC3C", "sp78", sp78(60)},
            {"TC0P", "sp78", sp78(45)},
            {"TXYZ", "sp78", sp78(30)},     // no row names it
            {"Tm0P", "sp78", "0000"},       // first reading 0: dropped
            {"TW0P", "sp78", sp78(110)},    // exactly 110 stays
            {"TL0P", "sp78", sp78(110.5)},  // above 110: dropped
            {"IC0R", "flt ", flt(100.5)},   // current above 100: dropped
            {"IG0R", "flt ", flt(100)},
            {"XABC", "ui8 ", "01"}},  // not a reading letter: never a sensor
           std::nullopt);
    // The order is part of the contract: fans, the singly named keys, the numbered CPU cores, keys
    // no row names, and the computed entries last.
    EXPECT_EQ(keys(), (std::vector<std::string>{"F0Ac", "F1Ac", "TC0P", "TW0P", "IG0R", "TC0C",
                                                "TC1C", "TC3C", "TXYZ", "Average CPU",
                                                "Fastest fan", "Hottest CPU"}));
    EXPECT_EQ(name(find("TC0C")), "CPU Core 1");
    EXPECT_EQ(name(find("TC3C")), "CPU Core 3");  // counts keys found, not the digit
    EXPECT_EQ(group(find("TXYZ")), SensorGroup::unknown);
    EXPECT_EQ(name(find("F0Ac")), "Left fan");
    EXPECT_EQ(name(find("F1Ac")), "Right fan");
    // The average takes the three cores, (50 + 40 + 60) / 3 = 50. Including TC0P at 45 would give
    // 48.75.
    EXPECT_EQ(value(find("Average CPU")), 50);
    EXPECT_EQ(value(find("Hottest CPU")), 60);
    EXPECT_EQ(value(find("Fastest fan")), 1600);
}

TEST_F(ReaderTest, PlatformChoosesTheRows) {
    // TB1T is "Battery" on intel (row 23) and "Battery 1" on Apple silicon (row 191).
    const std::vector<SimKey> keys = {{"TB1T", "sp78", sp78(30)}, {"Tg0G", "sp78", sp78(50)}};
    reader(keys, Platform::m4);
    EXPECT_EQ(name(find("TB1T")), "Battery 1");
    EXPECT_EQ(name(find("Tg0G")), "GPU 1");
    // Without a platform both rows qualify, and the earlier one gives the name.
    reader(keys, std::nullopt);
    EXPECT_EQ(name(find("TB1T")), "Battery");
    reader(keys, Platform::m4Pro);
    // A key that no row covers on this platform is still listed, but under the unknown group.
    EXPECT_EQ(group(find("Tg0G")), SensorGroup::unknown);
}

TEST_F(ReaderTest, PassesKeepGoodCpuValuesAndZeroFailedReads) {
    SensorsReader& r = reader({{"TC0C", "sp78", sp78(50)},
                               {"TG0D", "sp78", sp78(50)},
                               {"VD0R", "flt ", flt(12)},
                               {"ID0R", "flt ", flt(2)}},
                              std::nullopt);
    set("TC0C", sp78(9.5));
    set("TG0D", sp78(9.5));
    set("VD0R", flt(0.39f));
    set("ID0R", flt(0.049f));
    // The list holds the values read at construction until this pass picks up the changed bytes.
    r.read();
    // Building the reader made no callback; the count comes from the pass alone.
    EXPECT_EQ(callbacks_, 1);
    EXPECT_EQ(value(find("TC0C")), 50);  // out of range for a processor: last good value stays
    EXPECT_EQ(value(find("TG0D")), 9.5);
    // Voltage and current do not keep their last good value: 0.39 V and 0.049 A are shown as 0,
    // not as the earlier 12 and 2.
    EXPECT_EQ(value(find("VD0R")), 0);
    EXPECT_EQ(value(find("ID0R")), 0);
    set("TC0C", sp78(58));
    r.read();
    EXPECT_EQ(value(find("TC0C")), 58);
    EXPECT_EQ(value(find("Average CPU")), 58);
}

TEST_F(ReaderTest, EnergyIntegratesTotalPower) {
    SensorsReader& r = reader({{"PSTR", "flt ", flt(20)}}, std::nullopt);
    EXPECT_EQ(keys(), (std::vector<std::string>{"PSTR", "Average System Total",
                                                "Total System Consumption"}));
    now_ += 2;
    r.read();
    // Watts times seconds over 3600 gives watt-hours, so 20 W for 2 s adds about 0.0111.
    EXPECT_NEAR(value(find("Total System Consumption")), 20.0 * 2 / 3600, 1e-12);
    now_ += 2;
    set("PSTR", "00000000");  // 0 W: nothing added and the clock mark stays
    r.read();
    EXPECT_NEAR(value(find("Total System Consumption")), 20.0 * 2 / 3600, 1e-12);
    now_ += 2;
    set("PSTR", flt(30));
    r.read();
    // Because the mark did not move on the zero pass, 30 W is charged for the full 4 s since the
    // last good reading. The average then spreads 40 + 120 = 160 joules over 6 s, about 26.7 W.
    const double total = 20.0 * 2 / 3600 + 30.0 * 4 / 3600;
    EXPECT_NEAR(value(find("Total System Consumption")), total, 1e-12);
    EXPECT_NEAR(value(find("Average System Total")), total * 3600 / 6, 1e-9);
}

TEST_F(ReaderTest, FanNamesAndModes) {
    reader({{"FNum", "ui8 ", "03"},
            {"F0Ac", "fpe2", "12c0"},
            {"F1Ac", "fpe2", "12c0"},
            {"F2Ac", "fpe2", "12c0"},
            {"F0Md", "ui8 ", "03"},  // auto3 reads as automatic
            {"F1Md", "ui8 ", "02"},  // not a mode: the mask decides
            {"F0Mx", "fpe2", "5dc0"},
            {"FS! ", "ui16", "0002"}},
           std::nullopt);
    // Each fan is copied out here because the next find overwrites the shared item.
    const Fan f0 = std::get<Fan>(find("F0Ac"));
    const Fan f1 = std::get<Fan>(find("F1Ac"));
    const Fan f2 = std::get<Fan>(find("F2Ac"));
    // With three fans the names are numbered; left and right are used in the two-fan test above.
    EXPECT_EQ(f0.name, "Fan #0");
    EXPECT_EQ(f2.name, "Fan #2");
    EXPECT_EQ(f0.mode, FanMode::automatic);
    // Mask 0x0002 has bit 1 set, so fan 1 is forced. Fan 2 has no mode key and its bit is clear,
    // so it is automatic.
    EXPECT_EQ(f1.mode, FanMode::forced);
    EXPECT_EQ(f2.mode, FanMode::automatic);
    // No key in the store gives a minimum, so it falls back to 1. The maximum is 0x5dc0 = 24000,
    // divided by 4 = 6000.
    EXPECT_EQ(f0.minSpeed, 1);
    EXPECT_EQ(f0.maxSpeed, 6000);
}

TEST_F(ReaderTest, CollectorSnapshotsEachPass) {
    reader({{"TC0P", "sp78", sp78(45)}}, std::nullopt);
    // The reader moves into the collector, so keys() and find() must not be used after this line,
    // while set() still works on the controller.
    SensorsCollector collector(std::move(reader_), [] { return Platform::m1; });
    SensorsSnapshot first = collector.read(0);
    ASSERT_EQ(first.temperatures.size(), 1u);
    EXPECT_EQ(first.temperatures[0].celsius, 45);
    // The platform comes from the function given to the collector, since the reader itself was
    // built without one.
    EXPECT_EQ(first.platform, "m1");
    set("TC0P", sp78(47));
    EXPECT_EQ(collector.read(-1).temperatures[0].celsius, 47);
}

}  // namespace
}  // namespace tovra::sensors
