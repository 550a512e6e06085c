/*
 * Checks how a fraction is graded into a level with its colours, and how a ring stores, measures
 * and draws that fraction. The grading is tested alone first, since the ring builds on it. The
 * last test compares the drawn fraction with the target: it trails behind while a sweep runs, and
 * equals it at once under static rendering or reduced motion.
 */
#include <gtest/gtest.h>

#include <QTest>
#include <cmath>
#include <limits>

#include "app/ui/charts/LevelRing.h"
#include "app/ui/tokens/AppAppearance.h"
#include "app/ui/tokens/AppEnvironment.h"

namespace tovra::ui {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(MeterLevel, GradesAgainstThresholds) {
    struct Case {
        double fraction;
        double high;
        double critical;
        bool inverted;
        MeterLevel expected;
    };
    // Both thresholds are inclusive, so 0.7 is already high and 0.9 critical. Inverted grading
    // measures what is missing: 0.05 leaves 0.95, which is past 0.9, while 1 leaves 0. NaN is fine
    // in either direction. With the thresholds crossed, 0.8 is below high (0.9) but past critical
    // (0.5), and critical wins.
    const Case cases[] = {
        {0.7, 0.7, 0.9, false, MeterLevel::high},     {0.9, 0.7, 0.9, false, MeterLevel::critical},
        {0.69, 0.7, 0.9, false, MeterLevel::fine},    {0.05, 0.8, 0.9, true, MeterLevel::critical},
        {1, 0.8, 0.9, true, MeterLevel::fine},        {kNaN, 0.7, 0.9, false, MeterLevel::fine},
        {kNaN, 0.7, 0.9, true, MeterLevel::fine},     {0.8, 0.9, 0.5, false, MeterLevel::critical},
        {1.7, 0.7, 0.9, false, MeterLevel::critical}, {-3, 0.7, 0.9, false, MeterLevel::fine},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Meter::level(c.fraction, c.high, c.critical, c.inverted), c.expected)
            << c.fraction << (c.inverted ? " inverted" : "");
    }
    EXPECT_EQ(Meter::tint(MeterLevel::fine), AppPalette::chart3);
    EXPECT_EQ(Meter::tint(MeterLevel::high), AppPalette::accentWarning);
    EXPECT_EQ(Meter::tint(MeterLevel::critical), AppPalette::accentDanger);
    // The value keeps the primary text colour at high, where the tint has already changed;
    // critical changes both.
    EXPECT_EQ(Meter::text(MeterLevel::high), AppPalette::textPrimary);
    EXPECT_EQ(Meter::text(MeterLevel::critical), AppPalette::accentDangerDeep);
}

// Gives back a bare pointer without a parent, so the caller owns the ring and wraps it in a
// unique_ptr.
LevelRing* ring(double fraction, std::optional<MeterLevel> level = {},
                std::optional<ColorPair> tint = {}) {
    return new LevelRing(fraction, "x", "label", level, tint, 56, std::nullopt, std::nullopt,
                         std::nullopt);
}

TEST(LevelRing, ClampsFractionsAndPicksLevels) {
    struct Case {
        double fraction;
        double stored;
        MeterLevel level;
    };
    // Infinity is stored as 0, like NaN, and not clamped to 1 as 1.5 is: a fraction that is not
    // finite counts as no reading.
    for (const Case& c : {Case{kNaN, 0, MeterLevel::fine}, Case{kInf, 0, MeterLevel::fine},
                          Case{1.5, 1, MeterLevel::critical}, Case{-0.2, 0, MeterLevel::fine},
                          Case{0.75, 0.75, MeterLevel::high}}) {
        std::unique_ptr<LevelRing> r(ring(c.fraction));
        EXPECT_EQ(r->fraction(), c.stored) << c.fraction;
        EXPECT_EQ(r->level(), c.level) << c.fraction;
    }
    // An explicit level wins; a tint colours the arc but not the value.
    std::unique_ptr<LevelRing> fine(ring(1.0, MeterLevel::fine));
    EXPECT_EQ(fine->arcColor(), AppPalette::chart3);
    std::unique_ptr<LevelRing> tinted(ring(0.95, std::nullopt, AppPalette::accentInfo));
    EXPECT_EQ(tinted->arcColor(), AppPalette::accentInfo);
    // The tint leaves the grading alone: 0.95 is still critical, and the value's colour follows
    // from that.
    EXPECT_EQ(Meter::text(tinted->level()), AppPalette::accentDangerDeep);

    // The line is a tenth of the size, 5.6 for 56, but no thinner than 4: a size of 20 would
    // otherwise give 2.
    EXPECT_DOUBLE_EQ(LevelRing::geometry(56).lineWidth, 5.6);
    EXPECT_NEAR(LevelRing::geometry(56).centreWidth, 38.8, 1e-9);
    EXPECT_EQ(LevelRing::geometry(40).lineWidth, 4);
    EXPECT_EQ(LevelRing::geometry(20).lineWidth, 4);
}

TEST(LevelRing, SweepsInUnlessAnimationsAreOff) {
    std::unique_ptr<LevelRing> live(ring(0.8));
    live->resize(80, 90);
    live->show();
    EXPECT_LT(live->drawnFraction(), 0.8);  // sweeping from twelve o'clock
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return std::abs(live->drawnFraction() - 0.8) < 1e-9; }, 120000));
    // A new value sweeps on from what is drawn, here downwards, so right after the call the ring
    // still shows more than 0.2.
    live->setFraction(0.2, "20");
    EXPECT_GT(live->drawnFraction(), 0.2);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return std::abs(live->drawnFraction() - 0.2) < 1e-9; }, 120000));

    std::unique_ptr<LevelRing> still(ring(0.8));
    // Set before show(), because showing the ring is what starts the sweep.
    AppEnvironment::setStaticRendering(still.get(), true);
    still->show();
    EXPECT_EQ(still->drawnFraction(), 0.8);
    still->setFraction(0.3, "30");
    EXPECT_EQ(still->drawnFraction(), 0.3);

    AppAppearance::shared().setReduceMotionSetting(true);
    std::unique_ptr<LevelRing> reduced(ring(0.6));
    reduced->show();
    EXPECT_EQ(reduced->drawnFraction(), 0.6);
    AppAppearance::shared().setReduceMotionSetting(false);
}

}  // namespace
}  // namespace tovra::ui
