#include <gtest/gtest.h>

#include <limits>

#include "app/ui/charts/TimelineChart.h"

namespace tovra::ui {
namespace {

using TC = TimelineChart;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

const QDateTime kStart(QDate(2026, 3, 1), QTime(0, 0), Qt::UTC);
const TC::Window kWindow{kStart, kStart.addSecs(24 * 3600)};
const QRectF kPlot = TC::plotRect({1042, 124});  // plot (42, 4, 1000, 100)

TC::Point at(qint64 seconds, double value) {
    return {kStart.addSecs(seconds), value};
}

std::vector<std::size_t> runSizes(const std::vector<TC::Run>& runs) {
    std::vector<std::size_t> out;
    for (const auto& r : runs) {
        out.push_back(r.size());
    }
    return out;
}

TEST(TimelineChart, PlotRectangleNeverCollapses) {
    EXPECT_EQ(kPlot, QRectF(42, 4, 1000, 100));
    EXPECT_EQ(TC::plotRect({100, 30}).height(), 6);
    EXPECT_EQ(TC::plotRect({100, 20}).height(), 1);
    EXPECT_EQ(TC::plotRect({10, 20}).width(), 1);
}

TEST(TimelineChart, RunsBreakAtGaps) {
    std::vector<TC::Point> points;
    for (int i = 0; i < 10; ++i) {
        points.push_back(at(60 * i, 50));
    }
    auto withPause = [&](qint64 pause) {
        auto p = points;
        for (int i = 0; i < 5; ++i) {
            p.push_back(at(540 + pause + 60 * i, 50));
        }
        return runSizes(TC::runs(p, kWindow, {0, 100}, 1800, kPlot));
    };
    struct Case {
        const char* name;
        std::vector<std::size_t> sizes;
        std::vector<std::size_t> expected;
    };
    const Case cases[] = {
        {"a pause of 31 minutes splits", withPause(31 * 60), {10, 5}},
        {"a pause of exactly 30 minutes joins", withPause(30 * 60), {15}},
        {"a NaN gap splits everywhere",
         runSizes(TC::runs({at(0, 1), at(1, 1), at(2, 1)}, kWindow, {0, 100}, kNaN, kPlot)),
         {1, 1, 1}},
        {"nothing gives no runs", runSizes(TC::runs({}, kWindow, {0, 100}, 1800, kPlot)), {}},
        {"no finite value gives no runs",
         runSizes(TC::runs({at(0, kNaN), at(60, kNaN)}, kWindow, {0, 100}, 1800, kPlot)),
         {}},
        {"one finite value keeps the NaN neighbours",
         runSizes(TC::runs({at(0, kNaN), at(60, 5)}, kWindow, {0, 100}, 1800, kPlot)),
         {2}},
        {"points outside the window are dropped",
         runSizes(TC::runs({at(-1, 1), at(0, 1), at(24 * 3600, 1), at(24 * 3600 + 1, 1)}, kWindow,
                           {0, 100}, 1e9, kPlot)),
         {2}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.sizes, c.expected) << c.name;
    }
}

TEST(TimelineChart, PointsMapToThePlot) {
    // Given in reverse order, drawn left to right; equal times keep their given order.
    const auto runs = TC::runs({at(7200, 100), at(3600, 25), at(3600, 75), at(0, 0)}, kWindow,
                               {0, 100}, 3600, kPlot);
    ASSERT_EQ(runSizes(runs), std::vector<std::size_t>{4});
    const auto& r = runs[0];
    EXPECT_EQ(r[0], QPointF(42, 104));  // window start, lower bound
    EXPECT_NEAR(r[1].x(), 42 + 1000.0 / 24, 1e-9);
    EXPECT_EQ(r[1].y(), 79);
    EXPECT_EQ(r[2].y(), 29);
    EXPECT_EQ(r[3].y(), 4);
    // The window's end sits on the right edge.
    EXPECT_EQ(TC::timeX(kWindow.upper, kWindow, kPlot), 1042);
    // Values: not finite on the bottom, above the range on the top, an empty range all bottom.
    EXPECT_EQ(TC::valueY(kNaN, {0, 100}, kPlot), 104);
    EXPECT_EQ(TC::valueY(500, {0, 100}, kPlot), 4);
    EXPECT_EQ(TC::valueY(70, {50, 50}, kPlot), 104);
    // A window whose bounds are equal puts everything on the right edge.
    const TC::Window instant{kStart, kStart};
    EXPECT_EQ(TC::runs({at(0, 3)}, instant, {0, 10}, 60, kPlot)[0][0].x(), 1042);
}

TEST(TimelineChart, TimeLabelsStayInsideAndTheLatestSampleIsRead) {
    EXPECT_EQ(TC::timeLabelX(kWindow.lower, kWindow, kPlot), 58);
    EXPECT_EQ(TC::timeLabelX(kWindow.upper, kWindow, kPlot), 1026);
    EXPECT_EQ(TC::timeLabelX(kStart.addSecs(-999999), kWindow, kPlot), 58);  // outside: held in
    EXPECT_EQ(TC::timeLabelX(kStart.addSecs(12 * 3600), kWindow, kPlot), 542);
    // A plot narrower than 32 points: the upper limit wins.
    const QRectF narrow(42, 4, 20, 10);
    EXPECT_EQ(TC::timeLabelX(kWindow.lower, kWindow, narrow), 46);

    EXPECT_EQ(TC::accessibilityValue({}), QString());
    // The latest by time, even outside the window; among equal times the first given.
    EXPECT_EQ(TC::accessibilityValue({at(10, 1), at(99999999, 42.4), at(99999999, 7)}),
              QString("42"));
    EXPECT_EQ(TC::accessibilityValue({at(10, 1), at(20, kNaN)}), QString());
}

}  // namespace
}  // namespace tovra::ui
