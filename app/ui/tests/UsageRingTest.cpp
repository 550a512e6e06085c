#include <gtest/gtest.h>

#include <QTest>
#include <limits>

#include "app/ui/charts/UsageRing.h"
#include "app/ui/tokens/AppEnvironment.h"

namespace tovra::ui {
namespace {

using Segment = UsageRing::Segment;

TEST(UsageRing, ArcListOfTheWorkedExample) {
    const std::vector<Segment> parts = {{"apps", 210, "Apps", {}},
                                        {"sys", 320, "System", {}},
                                        {"other", 90, "Other", {}},
                                        {"clean", 72, "Cleanable", {}}};
    const auto arcs = UsageRing::arcList(parts, 994, std::nullopt);
    ASSERT_EQ(arcs.size(), 4U);
    const double ends[] = {0.2113, 0.5332, 0.6237, 0.6962};
    double start = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_DOUBLE_EQ(arcs[i].start, start);
        EXPECT_NEAR(arcs[i].end, ends[i], 5e-5);
        EXPECT_NEAR(UsageRing::drawnEnd(arcs[i], 4), arcs[i].end - 0.004, 1e-12);
        EXPECT_EQ(arcs[i].color, UsageRing::rampColor(static_cast<int>(i)));
        start = arcs[i].end;
    }
    // A single segment has no gap.
    const auto one = UsageRing::arcList({{"a", 50, "A", {}}}, 100, std::nullopt);
    ASSERT_EQ(one.size(), 1U);
    EXPECT_EQ(UsageRing::drawnEnd(one[0], 1), 0.5);
}

TEST(UsageRing, ZeroOverflowTinyAndHighlight) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Skipped segments keep their ramp position; overflow pins later arcs at the full circle.
    const auto arcs = UsageRing::arcList({{"zero", 0, "Z", {}},
                                          {"neg", -5, "N", {}},
                                          {"nan", nan, "NaN", {}},
                                          {"big", 150, "Big", {}},
                                          {"after", 10, "After", {}}},
                                         100, std::nullopt);
    ASSERT_EQ(arcs.size(), 2U);
    EXPECT_EQ(arcs[0].segment.id, "big");
    EXPECT_EQ(arcs[0].color, UsageRing::rampColor(3));
    EXPECT_EQ(arcs[0].end, 1);
    EXPECT_EQ(arcs[1].start, 1);
    EXPECT_EQ(arcs[1].end, 1);
    EXPECT_EQ(UsageRing::drawnEnd(arcs[1], 5), 1);  // never before its start

    // A segment under 0.004 of the total draws nothing yet moves the next one.
    const auto tiny =
        UsageRing::arcList({{"t", 0.3, "T", {}}, {"n", 50, "N", {}}}, 100, std::nullopt);
    EXPECT_EQ(UsageRing::drawnEnd(tiny[0], 2), tiny[0].start);
    EXPECT_DOUBLE_EQ(tiny[1].start, 0.003);

    for (double total : {0.0, -1.0, nan}) {
        EXPECT_TRUE(UsageRing::arcList({{"a", 5, "A", {}}}, total, std::nullopt).empty());
    }

    const std::vector<Segment> coloured = {{"used", 600, "Used", AppPalette::accentWarning},
                                           {"clean", 100, "Cleanable", AppPalette::chart5}};
    auto highlighted = UsageRing::arcList(coloured, 1000, QString("used"));
    EXPECT_EQ(highlighted[0].color, AppPalette::accentConfirm);
    EXPECT_EQ(highlighted[1].color, AppPalette::chart5);
    EXPECT_EQ(UsageRing::arcList(coloured, 1000, QString("nothing")),
              UsageRing::arcList(coloured, 1000, std::nullopt));

    EXPECT_EQ(UsageRing::rampColor(0), AppPalette::chart1);
    EXPECT_EQ(UsageRing::rampColor(5), AppPalette::chart1);
    EXPECT_EQ(UsageRing::rampColor(4), AppPalette::chart5);
    EXPECT_EQ(UsageRing::rampColor(-1), AppPalette::chart5);
    EXPECT_EQ(UsageRing::accessibilityLabel("240 GB", QString("free"), coloured),
              QString("240 GB, free, Used, Cleanable"));
    EXPECT_EQ(UsageRing::accessibilityLabel("t", std::nullopt, {}), QString("t"));
}

TEST(UsageRing, SweepsInOnceOrShowsAtOnceWhenStill) {
    UsageRing live({{"a", 5, "A", {}}}, 10, "t", std::nullopt, 12, std::nullopt);
    live.resize(100, 100);
    EXPECT_EQ(live.progress(), 0);
    live.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return live.progress() == 1; }, 30000));
    UsageRing still({{"a", 5, "A", {}}}, 10, "t", std::nullopt, 12, std::nullopt);
    AppEnvironment::setStaticRendering(&still, true);
    EXPECT_EQ(still.progress(), 1);
}

}  // namespace
}  // namespace tovra::ui
