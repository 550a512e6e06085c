#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/ui/charts/Sparkline.h"

namespace tovra::ui {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

std::vector<double> xs(const std::vector<QPointF>& points) {
    std::vector<double> out;
    for (const QPointF& p : points) {
        out.push_back(p.x());
    }
    return out;
}

TEST(Sparkline, PointsAlignRightInTheirSlots) {
    const std::vector<double> ten(10, 5);
    EXPECT_EQ(xs(Sparkline::points(ten, ChartMath::ClosedRange{0, 10}, 60, {590, 40}, 0)),
              (std::vector<double>{500, 510, 520, 530, 540, 550, 560, 570, 580, 590}));
    std::vector<double> seventy;
    for (int i = 0; i < 70; ++i) {
        seventy.push_back(i);
    }
    const auto last60 =
        Sparkline::points(seventy, ChartMath::ClosedRange{0, 100}, 60, {590, 40}, 0);
    ASSERT_EQ(last60.size(), 60U);
    EXPECT_EQ(last60.front().x(), 0);
    EXPECT_EQ(last60.back().x(), 590);
    EXPECT_DOUBLE_EQ(last60.front().y(), 40 * (1 - 0.10));  // the value 10 leads
    // No capacity: as many slots as values, the first at x = 0.
    EXPECT_EQ(xs(Sparkline::points({1, 2, 3}, std::nullopt, std::nullopt, {100, 10}, 0)),
              (std::vector<double>{0, 50, 100}));
    // Too few values, a capacity of 1 or below, or an empty canvas: no line.
    EXPECT_TRUE(Sparkline::points({}, std::nullopt, std::nullopt, {100, 10}, 0).empty());
    EXPECT_TRUE(Sparkline::points({4}, std::nullopt, std::nullopt, {100, 10}, 0).empty());
    EXPECT_TRUE(Sparkline::points({1, 2, 3}, std::nullopt, 1, {100, 10}, 0).empty());
    EXPECT_TRUE(Sparkline::points({1, 2, 3}, std::nullopt, -4, {100, 10}, 0).empty());
    EXPECT_TRUE(Sparkline::points({1, 2, 3}, std::nullopt, std::nullopt, {0, 10}, 0).empty());
    // No valid value at all is the empty state, not a line along the bottom.
    EXPECT_TRUE(
        Sparkline::points({kNaN, kInf, -kInf}, ChartMath::ClosedRange{0, 1}, {}, {100, 10}, 0)
            .empty());
    EXPECT_TRUE(Sparkline::points({7, kNaN, kNaN}, std::nullopt, 2, {100, 10}, 0).empty());
}

TEST(Sparkline, ValuesMapIntoTheRange) {
    struct Case {
        const char* name;
        std::vector<double> values;
        std::optional<ChartMath::ClosedRange> range;
        std::vector<double> ys;  // H 100, inset 10: the lower bound at 90, the upper at 10
    };
    const Case cases[] = {
        {"automatic range 0…max", {2, 4, 8}, std::nullopt, {70, 50, 10}},
        {"all <= 0 sit on the bottom", {-1, 0, -5}, std::nullopt, {90, 90, 90}},
        {"outside the range goes to the nearer edge",
         {-50, 150},
         ChartMath::ClosedRange{0, 100},
         {90, 10}},
        {"not finite sits on the lower edge",
         {kNaN, kInf, -kInf, 50},
         ChartMath::ClosedRange{0, 100},
         {90, 90, 90, 50}},
        {"NaN plays no part in the automatic range", {kNaN, 4, 2}, std::nullopt, {90, 10, 50}},
        {"empty range puts all at the bottom", {1, 5}, ChartMath::ClosedRange{3, 3}, {90, 90}},
    };
    for (const Case& c : cases) {
        std::vector<double> ys;
        for (const QPointF& p :
             Sparkline::points(c.values, c.range, std::nullopt, {200, 100}, 10)) {
            ys.push_back(p.y());
        }
        ASSERT_EQ(ys.size(), c.ys.size()) << c.name;
        for (std::size_t i = 0; i < ys.size(); ++i) {
            EXPECT_NEAR(ys[i], c.ys[i], 1e-9) << c.name << " #" << i;
        }
    }
    EXPECT_EQ(Sparkline::accessibilityValue({}), QString());
    EXPECT_EQ(Sparkline::accessibilityValue({3, 71.26}), QString("71.3"));
    EXPECT_EQ(Sparkline::accessibilityValue({3, kNaN}), QString());
}

TEST(MiniBars, WidthsGapsGroupsAndLevels) {
    const auto bars =
        MiniBars::bars({{82, 95, 70, 64, 40}, {12, 8, 20, 4, 9, 3}}, 100, 90, {240, 28});
    ASSERT_EQ(bars.size(), 11U);
    const double w = (240 - 6 - 2 * 10) / 11.0;
    EXPECT_DOUBLE_EQ(bars[0].track.width(), w);
    EXPECT_DOUBLE_EQ(bars[1].track.x() - bars[0].track.right(), 2);
    EXPECT_DOUBLE_EQ(bars[5].track.x() - bars[4].track.right(), 6);  // between the groups
    for (std::size_t i = 0; i < bars.size(); ++i) {
        EXPECT_EQ(bars[i].warn, i == 1) << i;
    }
    EXPECT_DOUBLE_EQ(bars[1].level.height(), 28 * 0.95);
    EXPECT_DOUBLE_EQ(bars[1].level.bottom(), 28);

    // Equal to the limit is no warning; a tiny value still shows one point; bad values none.
    const auto edge = MiniBars::bars({{90, 0.001, -3, kNaN, kInf, 250}}, 100, 90, {100, 28});
    EXPECT_FALSE(edge[0].warn);
    EXPECT_DOUBLE_EQ(edge[1].level.height(), 1);
    for (int i : {2, 3, 4}) {
        EXPECT_EQ(edge[static_cast<std::size_t>(i)].level.height(), 0) << i;
    }
    EXPECT_DOUBLE_EQ(edge[5].level.height(), 28);  // capped at the maximum
    EXPECT_TRUE(edge[5].warn);

    // 24 bars keep 2-point gaps, 25 get 1; 400 bars in 200 points are 1 point wide and overflow.
    EXPECT_DOUBLE_EQ(
        MiniBars::bars({std::vector<double>(24, 1)}, 1, {}, {200, 10})[1].track.x() -
            MiniBars::bars({std::vector<double>(24, 1)}, 1, {}, {200, 10})[0].track.right(),
        2);
    const auto many = MiniBars::bars({std::vector<double>(400, 1)}, 1, {}, {200, 10});
    EXPECT_EQ(many[0].track.width(), 1);
    EXPECT_EQ(many[0].radius, 0.5);
    EXPECT_DOUBLE_EQ(many[1].track.x(), 2);
    EXPECT_GT(many.back().track.right(), 200);
    // Nothing to draw: no tracks either.
    EXPECT_TRUE(MiniBars::bars({{1, 2}}, 0, {}, {100, 10}).empty());
    EXPECT_TRUE(MiniBars::bars({{}, {}}, 100, {}, {100, 10}).empty());
    // Empty groups take no spacing.
    const auto skipped = MiniBars::bars({{1}, {}, {1}}, 1, {}, {100, 10});
    EXPECT_DOUBLE_EQ(skipped[1].track.x() - skipped[0].track.right(), 6);
}

}  // namespace
}  // namespace tovra::ui
