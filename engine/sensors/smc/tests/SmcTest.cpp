/*
 * Checks key packing, value decoding and the Smc class against a simulated controller. The fixture
 * writes the given keys to a JSON store in a temporary folder, opens it through openSimulatedSmc
 * and gathers the lines Smc prints, so a test can check both the result and the message. Writes
 * change the store in memory, which lets later reads in the same test confirm them.
 */
#include "engine/sensors/smc/Smc.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/sensors/smc/SmcBackends.h"
#include "engine/sensors/smc/tests/SimStore.h"

namespace tovra::sensors {
namespace {

using sim::SimKey;

TEST(SmcFourCC, PacksFirstCharacterHighAndBack) {
    EXPECT_EQ(fourCC("FS! "), 0x46532120u);
    EXPECT_EQ(fourCCText(0x46532120u), "FS! ");
    EXPECT_EQ(fourCCText(fourCC("TC0P")), "TC0P");
    // The length is given because the text starts with zero bytes, where a plain C string would
    // end.
    EXPECT_EQ(fourCCText(0x00000041u), std::string("\0\0\0A", 4));
}

TEST(SmcDecode, EveryTypeByTable) {
    struct Case {
        const char* type;
        std::vector<std::uint8_t> bytes;
        std::optional<double> want;
    } cases[] = {
        {"ui8 ", {200}, 200},
        {"ui16", {0x12, 0x34}, 0x1234},
        {"ui32", {0x00, 0x01, 0x00, 0x02}, 65538},
        {"sp78", {0x28, 0x80}, 40.5},
        // Signed: a reading below zero stays below zero.
        {"sp78", {0xFF, 0x00}, -1.0},
        {"sp1e", {0x40, 0x00}, 1.0},
        {"sp4b", {0x08, 0x00}, 1.0},
        {"spb4", {0x00, 0x18}, 1.5},
        {"spf0", {0x00, 0x07}, 7},
        {"spf0", {0xFF, 0xF9}, -7},
        {"fpe2", {0x1F, 0x40}, 2000},
        {"fpe2", {0x1F, 0x43}, 2000},  // fraction bits dropped
        {"flt ", {0x00, 0x00, 0x96, 0x43}, 300},
        {"si8 ", {0x05}, std::nullopt},
        {"flag", {0x01}, std::nullopt},
    };
    for (const Case& c : cases) {
        // Cases list only the leading bytes; decodeSmcValue refuses fewer than four, so each is
        // padded to a full 32-byte buffer.
        std::vector<std::uint8_t> buf(32, 0);
        std::copy(c.bytes.begin(), c.bytes.end(), buf.begin());
        EXPECT_EQ(decodeSmcValue(c.type, buf), c.want) << c.type;
    }
}

class SmcSim : public ::testing::Test {
  protected:
    // A second call in one test replaces smc_ and ends the earlier reference, while printed_ keeps
    // its lines from before.
    Smc& open(const std::vector<SimKey>& keys) {
        smc_ = std::make_unique<Smc>(openSimulatedSmc(sim::writeSimStore(dir_.path(), keys)),
                                     [this](const std::string& line) { printed_.push_back(line); });
        return *smc_;
    }
    base::TempDir dir_;
    std::unique_ptr<Smc> smc_;
    std::vector<std::string> printed_;
};

TEST_F(SmcSim, GetValueRules) {
    Smc& smc = open({{"TC0P", "sp78", "2880"},
                     {"TZER", "sp78", "0000"},
                     {"F0Md", "ui8 ", "00"},
                     {"F2Md", "ui8 ", "00"},
                     {"FS! ", "ui16", "0000"},
                     {"BOOL", "flag", "01"}});
    EXPECT_EQ(smc.getValue("TC0P"), 40.5);
    EXPECT_EQ(smc.getValue("TZER"), std::nullopt);  // all zero: no reading
    EXPECT_EQ(smc.getValue("F0Md"), 0.0);           // except the fan-mode keys that mean 0
    EXPECT_EQ(smc.getValue("FS! "), 0.0);
    EXPECT_EQ(smc.getValue("F2Md"), std::nullopt);
    EXPECT_EQ(smc.getValue("BOOL"), std::nullopt);
    EXPECT_EQ(smc.getValue("NONE"), std::nullopt);
    EXPECT_TRUE(printed_.empty());  // an unknown key is passed over silently
    EXPECT_EQ(smc.getValue("TOOLONG"), std::nullopt);
    ASSERT_EQ(printed_.size(), 1u);
    // rfind from position 0 is a starts-with test; the status text after the prefix is left open.
    EXPECT_EQ(printed_[0].rfind("Error read(TOOLONG): ", 0), 0u);
}

TEST_F(SmcSim, StringValueIsTheTrimmedDescription) {
    // "{fds": bytes 4..15 hold the text.
    Smc& smc =
        open({{"F0ID", "{fds", "00000000204c6566742020202020202000"}, {"F1ID", "ui8 ", "01"}});
    // The stored text has spaces before and after "Left", so this covers trimming on both sides.
    EXPECT_EQ(smc.getStringValue("F0ID"), "Left");
    EXPECT_EQ(smc.getStringValue("F1ID"), std::nullopt);
    ASSERT_EQ(printed_.size(), 1u);
    EXPECT_EQ(printed_[0], "unsupported data type ui8  for key: F1ID");
}

TEST_F(SmcSim, WritesAndRawBytes) {
    Smc& smc = open({{"CH0B", "hex_", "00"}, {"F0Tg", "fpe2", "0000"}});
    // "fpe2" has 14 integer bits, so 16383 is the largest whole number: 16384 * 4 = 65536 no
    // longer fits in two bytes.
    EXPECT_EQ(smc.write("F0Tg", 16384), kSmcBadArgument);
    EXPECT_EQ(smc.write("F0Tg", 2000), kSmcSuccess);
    // 2000 * 4 = 8000 = 0x1F40, stored high byte first.
    EXPECT_EQ(smc.readBytes("F0Tg"), (std::vector<std::uint8_t>{0x1F, 0x40}));
    EXPECT_EQ(smc.writeBytes("CH0B", {0x02, 0x00}), kSmcBadArgument);  // size 1 key
    // The refused write must leave the old byte in place.
    EXPECT_EQ(smc.readBytes("CH0B"), (std::vector<std::uint8_t>{0x00}));
    EXPECT_EQ(smc.writeBytes("CH0B", {0x02}), kSmcSuccess);
    EXPECT_EQ(smc.readBytes("CH0B"), (std::vector<std::uint8_t>{0x02}));
    EXPECT_EQ(smc.readBytes("NONE"), std::nullopt);
}

TEST_F(SmcSim, FanModeAndSpeed) {
    // The mask starts with fan 1's bit already set, and fan 0 has no mode key, so its mode can
    // show only in "FS! ".
    Smc& smc = open({{"F1Md", "ui8 ", "00"},
                     {"FS! ", "ui16", "0002"},
                     {"F0Mx", "fpe2", "5c9c"},  // 5927
                     {"F0Tg", "fpe2", "0000"},
                     {"F1Tg", "flt ", "00000000"}});
    smc.setFanMode(1, FanMode::forced);
    EXPECT_EQ(smc.readBytes("F1Md"), (std::vector<std::uint8_t>{1}));
    // Forcing fan 1 leaves bit 1 as it was. Below, forcing fan 0 adds bit 0 (2 becomes 3), and
    // auto3 on fan 1 clears bit 1 again (3 becomes 1).
    EXPECT_EQ(smc.readBytes("FS! "), (std::vector<std::uint8_t>{0x00, 0x02}));
    smc.setFanMode(0, FanMode::forced);
    EXPECT_EQ(smc.readBytes("FS! "), (std::vector<std::uint8_t>{0x00, 0x03}));
    smc.setFanMode(1, FanMode::auto3);
    EXPECT_EQ(smc.readBytes("FS! "), (std::vector<std::uint8_t>{0x00, 0x01}));

    smc.setFanSpeed(0, 9000);  // clamped to the fan's maximum
    // 0x5c9c is 23708, and 23708 / 4 = 5927.
    EXPECT_EQ(smc.getValue("F0Tg"), 5927.0);
    // Fan 1 has no "F1Mx" in the store, so there is no maximum to clamp to.
    smc.setFanSpeed(1, 1500);
    EXPECT_EQ(smc.getValue("F1Tg"), 1500.0);
    smc.setFanSpeed(12, 100);
    smc.setFanMode(-1, FanMode::forced);
    // One line for each of the two invalid fan ids; the clamped speed above prints nothing.
    ASSERT_EQ(printed_.size(), 2u);
    EXPECT_EQ(printed_[0], "Error: invalid fan id or speed");
    EXPECT_EQ(printed_[1], "Error: invalid fan id -1");
    EXPECT_EQ(Smc::fanModeKey(12), "F12Md");
}

TEST_F(SmcSim, ListsKeysInControllerOrder) {
    Smc& smc =
        open({{"TC0P", "sp78", "2880"}, {"FNum", "ui8 ", "02"}, {"VD0R", "flt ", "0000a040"}});
    // The store's own order, not a sorted one, which would put FNum first.
    EXPECT_EQ(smc.getAllKeys(), (std::vector<std::string>{"TC0P", "FNum", "VD0R"}));
    // Low byte first, 00 00 a0 40 is 0x40a00000, the float 5.
    EXPECT_EQ(smc.getValue("VD0R"), 5.0);
}

TEST(SmcOpen, AnUnreadableStoreIsOneLineAndNoKeys) {
    std::vector<std::string> printed;
    Smc smc(openSimulatedSmc("/nonexistent/smc.json"),
            [&](const std::string& line) { printed.push_back(line); });
    EXPECT_TRUE(smc.getAllKeys().empty());
    // First the backend's openError() text, then the missing count: a store that failed to open
    // has no "#KEY" either.
    ASSERT_EQ(printed.size(), 2u);
    EXPECT_NE(printed[0].find("cannot read"), std::string::npos);
    EXPECT_EQ(printed[1], "ERROR no keys count found");
}

}  // namespace
}  // namespace tovra::sensors
