/*
 * Tests a metric tile in two halves: the static functions that choose its background, dot and
 * tints from its state, then live tiles that are hovered, clicked and selected. The live part
 * compares a tile that has an action with one that has none, since the action decides whether the
 * tile reacts to the pointer and presents itself as a button to accessibility tools.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QEnterEvent>
#include <QTest>

#include "app/ui/charts/MetricTile.h"
#include "app/ui/charts/Sparkline.h"

namespace tovra::ui {
namespace {

TEST(MetricTile, LookByStateTable) {
    struct Case {
        bool selected;
        bool hovering;
        bool action;
        MetricTile::Look look;
    };
    // Selection outranks hovering and the action. Among unselected tiles only hovering together
    // with an action gives 0.08; either one alone stays at 0.05.
    const Case cases[] = {
        {true, false, false, {0.12, 1}}, {true, true, true, {0.12, 1}},
        {false, true, true, {0.08, 0}},  {false, true, false, {0.05, 0}},
        {false, false, true, {0.05, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MetricTile::look(c.selected, c.hovering, c.action), c.look)
            << c.selected << c.hovering << c.action;
    }
    EXPECT_EQ(MetricTile::dotColor(MeterLevel::fine), std::nullopt);
    EXPECT_EQ(MetricTile::dotColor(MeterLevel::high), AppPalette::accentWarning);
    EXPECT_EQ(MetricTile::dotColor(MeterLevel::critical), AppPalette::accentDanger);
    EXPECT_EQ(MetricTile::valueTint(MeterLevel::critical), AppPalette::accentDangerDeep);
    EXPECT_EQ(MetricTile::valueTint(MeterLevel::high), std::nullopt);
    // The level decides first here: critical gives the danger colour, and a fine level takes a
    // tint only when the tile is selected.
    EXPECT_EQ(MetricTile::sparklineTint(MeterLevel::critical, false), AppPalette::accentDanger);
    EXPECT_EQ(MetricTile::sparklineTint(MeterLevel::fine, true), AppPalette::chart2);
    EXPECT_EQ(MetricTile::sparklineTint(MeterLevel::fine, false), std::nullopt);
}

TEST(MetricTile, HoverClicksAndSelection) {
    int clicks = 0;
    MetricTile tile("CPU", "34%", {}, ChartMath::ClosedRange{0, 100}, 60, MeterLevel::fine, false,
                    QString("Processor"), [&] { ++clicks; });
    tile.resize(160, tile.sizeHint().height());
    tile.show();
    ASSERT_NE(tile.sparkline(), nullptr);  // an empty history still shows the sparkline
    EXPECT_EQ(tile.sparkline()->tint(), std::nullopt);
    tile.setSelected(true);
    EXPECT_EQ(tile.sparkline()->tint(), AppPalette::chart2);
    tile.setSelected(false);
    EXPECT_EQ(tile.sparkline()->tint(), std::nullopt);
    EXPECT_EQ(tile.toolTip(), "Processor");

    // Sent by hand, so the result does not depend on where the real pointer is. The same event is
    // used again for the second tile.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(&tile, &enter);
    EXPECT_TRUE(tile.hovering());
    QTest::mouseClick(&tile, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(clicks, 1);
    // Qt keeps and owns the interface it returns, so the test must not delete it.
    auto* button = QAccessible::queryAccessibleInterface(&tile);
    EXPECT_EQ(button->role(), QAccessible::Button);

    MetricTile still("Net", "1 MB/s", QString("↓ 1 MB/s"), MeterLevel::fine, true, std::nullopt,
                     nullptr);
    still.resize(160, still.sizeHint().height());
    still.show();
    QCoreApplication::sendEvent(&still, &enter);
    EXPECT_FALSE(still.hovering());  // no action, no hover
    EXPECT_EQ(still.toolTip(), QString());
    auto* plain = QAccessible::queryAccessibleInterface(&still);
    EXPECT_NE(plain->role(), QAccessible::Button);
    // The flag after the level was passed as true, yet a tile without an action must not report a
    // checked state.
    EXPECT_FALSE(plain->state().checked);
}

}  // namespace
}  // namespace tovra::ui
