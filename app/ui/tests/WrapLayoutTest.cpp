/*
 * Checks the wrapping layout first through its static functions, which work on plain sizes, and
 * then as a live layout on a widget. arrange() groups children into rows, while sizeThatFits() and
 * placements() are checked for the total size and the positions that such rows lead to.
 */
#include <gtest/gtest.h>

#include <QWidget>
#include <limits>

#include "app/ui/layout/WrapLayout.h"

namespace tovra::ui {
namespace {

using Rows = std::vector<std::vector<int>>;

// Keeps only the child indexes, so the table compares how children are grouped and nothing else.
Rows rowsOf(const std::vector<QSizeF>& sizes, qreal width, qreal spacing) {
    Rows out;
    for (const WrapLayout::Row& row : WrapLayout::arrange(sizes, width, spacing)) {
        out.push_back(row.indices);
    }
    return out;
}

TEST(WrapLayout, ArrangementTable) {
    const qreal inf = std::numeric_limits<qreal>::infinity();
    const std::vector<QSizeF> three = {{40, 20}, {30, 20}, {50, 20}};  // 40+8+30+8+50 = 136
    struct Case {
        const char* name;
        std::vector<QSizeF> sizes;
        qreal width;
        Rows rows;
    };
    // A child joins a row if the row, gap included, stays within the width; 136 fits exactly and
    // 135 does not. The first child of a row is taken even when it is too wide, so no row is
    // empty.
    const Case cases[] = {
        {"no children", {}, 100, {}},
        {"unlimited width is one row", three, inf, {{0, 1, 2}}},
        {"exact fit stays on one row", three, 136, {{0, 1, 2}}},
        {"one point less wraps the last", three, 135, {{0, 1}, {2}}},
        {"zero width: one child per row", three, 0, {{0}, {1}, {2}}},
        {"a wide child stands alone", {{20, 10}, {200, 10}, {20, 10}}, 100, {{0}, {1}, {2}}},
        {"the gap alone overflows a zero width", {{0, 10}, {0, 10}}, 0, {{0}, {1}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(rowsOf(c.sizes, c.width, 8), c.rows) << c.name;
    }
}

TEST(WrapLayout, SizesFollowTheProposal) {
    const std::vector<QSizeF> sizes = {{50, 20}, {50, 30}, {50, 20}};
    // Three rows of 20, 30, 20 with spacing 8.
    EXPECT_EQ(WrapLayout::sizeThatFits(sizes, 60, 8), QSizeF(60, 86));
    // Without a width: one row, as wide as its children and gaps.
    EXPECT_EQ(WrapLayout::sizeThatFits(sizes, std::nullopt, 8), QSizeF(166, 30));
    EXPECT_TRUE(std::isinf(
        WrapLayout::sizeThatFits(sizes, std::numeric_limits<qreal>::infinity(), 8).width()));
    // Without children no gap is counted, so the height is 0 and not negative.
    EXPECT_EQ(WrapLayout::sizeThatFits({}, 120, 8), QSizeF(120, 0));
    EXPECT_EQ(WrapLayout::sizeThatFits({}, std::nullopt, 8), QSizeF(0, 0));
}

TEST(WrapLayout, PlacesRowsLeftAlignedAndCentresShortChildren) {
    const std::vector<QSizeF> sizes = {{40, 20}, {40, 30}, {60, 10}};
    // Two children take 40 + 8 + 40 = 88 of the 100, and the third no longer fits. The first is 20
    // high in a row of 30, so it starts at 5 + (30 - 20) / 2 = 10.
    const std::vector<QPointF> points = WrapLayout::placements(sizes, QRectF(10, 5, 100, 200), 8);
    EXPECT_EQ(points[0], QPointF(10, 10));  // centred in the 30-high row
    EXPECT_EQ(points[1], QPointF(58, 5));
    EXPECT_EQ(points[2], QPointF(10, 43));  // next row: 5 + 30 + 8
}

TEST(WrapLayout, IsARealLayoutWithHeightForWidth) {
    QWidget host;
    auto* layout = new WrapLayout(8, &host);
    for (int i = 0; i < 5; ++i) {
        auto* child = new QWidget(&host);
        child->setFixedSize(50, 20);
        layout->addWidget(child);
    }
    EXPECT_TRUE(layout->hasHeightForWidth());
    // 50 + 8 + 50 is exactly 108, so five children make rows of two, two and one.
    EXPECT_EQ(layout->heightForWidth(108), 20 * 3 + 8 * 2);  // two per row
    EXPECT_EQ(layout->sizeHint(), QSize(50 * 5 + 8 * 4, 20));
    host.resize(108, 100);
    // The host is never shown, so the layout is given its rectangle by hand.
    layout->setGeometry(host.rect());
    // The third child opens the second row, at 20 + 8 = 28, and the fifth opens the third row at
    // twice that.
    EXPECT_EQ(layout->itemAt(2)->geometry(), QRect(0, 28, 50, 20));
    EXPECT_EQ(layout->itemAt(4)->geometry().topLeft(), QPoint(0, 56));
}

}  // namespace
}  // namespace tovra::ui
