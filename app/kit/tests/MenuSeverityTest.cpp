// How serious each figure of the agent's popover is, and the colour that follows: the bounds
// of every rule, a step either side.

#include "app/kit/features/menubar/MenuSeverity.h"

#include <gtest/gtest.h>

#include "app/kit/features/menubar/MenuVerdict.h"

namespace tovra::kit {
namespace {

using Level = ui::MeterLevel;

// Builds a snapshot whose memory section is present even when both arguments are empty, which
// keeps those cases apart from the bare StatusSnapshot{} that has no section at all.
StatusSnapshot memory(std::optional<double> used, std::optional<std::string> pressure) {
    StatusSnapshot s;
    s.memory = StatusSnapshot::Memory{};
    s.memory->usedPercent = used;
    s.memory->pressure = pressure;
    return s;
}

TEST(MenuSeverity, EachFigureTakesItsLevelAtItsBounds) {
    // The level is already computed when the row is built, so one table can hold results of
    // functions that take different arguments.
    struct Case {
        const char* what;
        Level level;
        Level expected;
    };
    // Lower bounds belong to the higher level: 70 is already high and 90 already critical for
    // processor and memory, 80 and 90 for disk, 50 and 90 for a process. For memory the pressure
    // word comes before the percentage: "warn" gives high at 10 % and at 95 % alike, and
    // "critical" gives critical at 10 %. Other words, including "Critical" with a capital, leave
    // the decision to the percentage, so 50 is fine and 95 critical. A missing figure, a missing
    // section and a disk of total 0 all give fine.
    const std::vector<Case> cases = {
        {"processor 69.9 %", MenuSeverity::cpu(69.9), Level::fine},
        {"processor 70 %", MenuSeverity::cpu(70), Level::high},
        {"processor 89.9 %", MenuSeverity::cpu(89.9), Level::high},
        {"processor 90 %", MenuSeverity::cpu(90), Level::critical},
        {"no processor figure", MenuSeverity::cpu(std::nullopt), Level::fine},
        {"memory 69.9 %", MenuSeverity::memory(memory(69.9, std::nullopt)), Level::fine},
        {"memory 70 %", MenuSeverity::memory(memory(70, std::nullopt)), Level::high},
        {"memory 90 %", MenuSeverity::memory(memory(90, std::nullopt)), Level::critical},
        {"memory warned at 95 %", MenuSeverity::memory(memory(95, "warn")), Level::high},
        {"memory warned at 10 %", MenuSeverity::memory(memory(10, "warn")), Level::high},
        {"memory critical at 10 %", MenuSeverity::memory(memory(10, "critical")), Level::critical},
        {"pressure in capitals falls through", MenuSeverity::memory(memory(50, "Critical")),
         Level::fine},
        {"another pressure word", MenuSeverity::memory(memory(95, "normal")), Level::critical},
        {"no memory section", MenuSeverity::memory(StatusSnapshot{}), Level::fine},
        {"disk 79 of 100", MenuSeverity::disk(79, 100), Level::fine},
        {"disk 80 of 100", MenuSeverity::disk(80, 100), Level::high},
        {"disk 89 of 100", MenuSeverity::disk(89, 100), Level::high},
        {"disk 90 of 100", MenuSeverity::disk(90, 100), Level::critical},
        {"disk full", MenuSeverity::disk(100, 100), Level::critical},
        {"disk without a size", MenuSeverity::disk(0, 0), Level::fine},
        {"process 49.9 %", MenuSeverity::process(49.9), Level::fine},
        {"process 50 %", MenuSeverity::process(50), Level::high},
        {"process 89.9 %", MenuSeverity::process(89.9), Level::high},
        {"process 90 %", MenuSeverity::process(90), Level::critical},
        {"process 250 %", MenuSeverity::process(250), Level::critical},
        {"runaway", MenuSeverity::finding({MenuVerdict::Runaway{}}), Level::critical},
        {"disk full finding", MenuSeverity::finding({MenuVerdict::DiskFull{}}), Level::critical},
        {"memory finding", MenuSeverity::finding({MenuVerdict::Memory{}}), Level::high},
        {"hot", MenuSeverity::finding({MenuVerdict::Hot{}}), Level::high},
        {"battery finding", MenuSeverity::finding({MenuVerdict::BatteryLow{}}), Level::high},
        {"busy", MenuSeverity::finding({MenuVerdict::Busy{}}), Level::high},
        {"fine", MenuSeverity::finding({MenuVerdict::Fine{}}), Level::fine},
    };
    // EXPECT lets the loop go on after a mismatch, so one run reports every wrong row, each by its
    // description.
    for (const Case& c : cases)
        EXPECT_EQ(c.level, c.expected) << c.what;

    // The bound is inclusive: 15 is low and 16 is not.
    EXPECT_TRUE(MenuSeverity::batteryLow(15));
    EXPECT_FALSE(MenuSeverity::batteryLow(16));
    EXPECT_TRUE(MenuSeverity::batteryLow(std::nullopt)) << "a missing figure counts as 0";

    // A value's text turns the deep danger colour only when critical.
    EXPECT_EQ(ui::Meter::text(MenuSeverity::process(90)), ui::AppPalette::accentDangerDeep);
    // 89.9 is high and 10 is fine, yet both keep the primary text colour, so the text alone does
    // not tell these two levels apart.
    EXPECT_EQ(ui::Meter::text(MenuSeverity::process(89.9)), ui::AppPalette::textPrimary);
    EXPECT_EQ(ui::Meter::text(MenuSeverity::process(10)), ui::AppPalette::textPrimary);
}

}  // namespace
}  // namespace tovra::kit
