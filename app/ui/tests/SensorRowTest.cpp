/*
 * Checks when a sensor reading counts as a warning and how a status tile moves between idle,
 * running and done. The first case is a table run through a static function and then confirmed on
 * a real row; the second follows one tile through its states and waits for its fades.
 */
#include <gtest/gtest.h>

#include <QTest>
#include <limits>

#include "app/ui/charts/SensorRow.h"
#include "app/ui/tokens/AppAppearance.h"

namespace tovra::ui {
namespace {

TEST(SensorRow, WarnsWhenTheLastReadingReachesTheLimit) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        std::vector<double> history;
        std::optional<double> limit;
        bool warns;
    };
    // The last value alone is compared, with at least as the test. An empty history counts as 0,
    // so it warns against a limit of 0 but not 80. NaN fails any comparison, so {90, NaN} stays
    // quiet.
    const Case cases[] = {
        {"no readings against 0", {}, 0.0, true},
        {"no readings against 80", {}, 80.0, false},
        {"ending at the limit", {70, 75, 80}, 80.0, true},
        {"earlier peak does not count", {95, 60}, 80.0, false},
        {"no limit", {500}, std::nullopt, false},
        {"NaN never warns", {90, nan}, 80.0, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SensorRow::warning(c.history, c.limit), c.warns) << c.name;
    }
    SensorRow row("Battery", {78, 80}, "80 °C", 80, ChartMath::ClosedRange{20, 110}, 30);
    EXPECT_TRUE(row.warns());
}

TEST(StatTile, StatesSwapLoaderIconAndBorder) {
    StatTile tile("Caches", std::nullopt, "trash", StatTile::State::idle);
    StatTile withValue("Caches", QString("1.2 GB"), "trash", StatTile::State::idle);
    // The value line takes up its height even when absent, so tiles with and without one line up.
    EXPECT_EQ(tile.sizeHint().height(), withValue.sizeHint().height());
    EXPECT_GE(tile.sizeHint().width(), 132);
    tile.resize(tile.sizeHint());
    tile.show();
    EXPECT_FALSE(tile.loaderShown());
    tile.setState(StatTile::State::running);
    EXPECT_TRUE(tile.loaderShown());
    tile.setState(StatTile::State::done);
    EXPECT_FALSE(tile.loaderShown());
    EXPECT_LT(tile.doneProgress(), 1);  // the check mark fades in
    // The wait ends as soon as the fade does; 120000 milliseconds is just the upper bound.
    ASSERT_TRUE(QTest::qWaitFor([&] { return tile.doneProgress() == 1; }, 120000));

    // This setting is shared by the whole process, so it is switched back at the end for the cases
    // that follow.
    AppAppearance::shared().setReduceMotionSetting(true);
    tile.setState(StatTile::State::idle);
    ASSERT_TRUE(QTest::qWaitFor([&] { return tile.doneProgress() == 0; }, 120000));
    AppAppearance::shared().setReduceMotionSetting(false);
}

}  // namespace
}  // namespace tovra::ui
