#include <gtest/gtest.h>

#include <limits>

#include "app/ui/charts/FactTile.h"

namespace tovra::ui {
namespace {

TEST(FactTile, MeterIsStoredClampedAndDrawnWithoutMinimum) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        std::optional<double> given;
        std::optional<double> stored;
    };
    for (const Case& c : {Case{0.91, 0.91}, Case{1.4, 1.0}, Case{-0.3, 0.0},
                          Case{std::numeric_limits<double>::quiet_NaN(), 0.0}, Case{inf, 0.0},
                          Case{-inf, 0.0}, Case{std::nullopt, std::nullopt}}) {
        EXPECT_EQ(FactTile::storedMeter(c.given), c.stored);
    }
    const auto full = FactTile::bottomRow(200, 14, 0.91, std::nullopt);
    EXPECT_NEAR(full.fill->width(), 40.04, 1e-9);
    EXPECT_EQ(full.track->width(), 44);
    EXPECT_FALSE(full.detail);
    EXPECT_EQ(FactTile::bottomRow(200, 14, 0.0, std::nullopt).fill->width(), 0);
    // The detail starts at the leading edge, or 8 points after the bar.
    EXPECT_EQ(FactTile::bottomRow(200, 14, std::nullopt, 30.0).detail->left(), 0);
    EXPECT_EQ(FactTile::bottomRow(200, 14, 0.5, 30.0).detail->left(), 52);
    const auto empty = FactTile::bottomRow(200, 14, std::nullopt, std::nullopt);
    EXPECT_FALSE(empty.track || empty.detail);

    // With neither meter nor detail the tile keeps the same height (a 14-point bottom row).
    FactTile bare("Cycles", "412", "heart", std::nullopt, std::nullopt, std::nullopt);
    FactTile rich("Health", "91%", "heart", QString("Good"), 0.91, AppPalette::accentConfirm);
    EXPECT_EQ(bare.sizeHint().height(), rich.sizeHint().height());
}

}  // namespace
}  // namespace tovra::ui
