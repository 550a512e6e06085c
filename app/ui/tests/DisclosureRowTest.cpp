/*
 * Checks a disclosure row first by behaviour, then by its rendered look in light and dark. The
 * first test clicks the header and confirms that expansion changes only through setExpanded. The
 * second lays out several rows on one page, takes a picture, and then uses both the widgets'
 * geometry and the picture's pixels, so the collapsed and expanded rows are kept in variables
 * while the others serve the picture alone.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QFontMetricsF>
#include <QtMath>
#include <algorithm>
#include <cstdlib>

#include "app/ui/feedback/StatusChip.h"
#include "app/ui/lists/DisclosureRow.h"
#include "app/ui/tests/ListTestSupport.h"
#include "app/ui/tokens/AppContrast.h"
#include "app/ui/tokens/AppSymbols.h"

namespace tovra::ui {
namespace {

TEST(DisclosureRow, ClicksRunTheActionAndOnlyTheCallerOpensIt) {
    int clicks = 0;
    auto* detail = new AppLabel("Details", AppFont::caption(), AppPalette::textSecondary);
    DisclosureRow row(
        "Login items", QString("3 apps start at login"), false, [&] { ++clicks; }, nullptr,
        new StatusChip("3", StatusChip::Kind::info), detail);
    row.resize(400, row.sizeHint().height());
    row.show();
    EXPECT_FALSE(detail->isVisibleTo(&row));
    // Taken before the row is expanded, so the last expectation can show that the detail adds
    // height.
    const int collapsed = row.sizeHint().height();
    // A click on the empty space between the title and the trailing view counts.
    testing::click(row.header(), QPointF(row.header()->width() * 0.7, 10));
    EXPECT_EQ(clicks, 1);
    EXPECT_FALSE(row.expanded());  // the row never opens itself
    row.setExpanded(true);
    EXPECT_TRUE(detail->isVisibleTo(&row));
    EXPECT_GT(row.sizeHint().height(), collapsed);
}

// The boolean parameter selects the appearance, so each test in this fixture runs once per value
// listed at the end.
class DisclosureRowShots : public testing::AppearanceTest {};

TEST_P(DisclosureRowShots, CollapsedExpandedAndLong) {
    testing::SamplePage page(460);
    // Factories rather than shared widgets: a widget can have only one parent, so each row needs
    // its own icon, chip and detail.
    auto icon = [] { return new SymbolView("gearshape"_sym, 16, AppPalette::textSecondary); };
    auto chip = [](const QString& t) { return new StatusChip(t, StatusChip::Kind::success); };
    auto detail = [] {
        auto* l = new AppLabel("Runs every night at 03:00 and keeps 7 days of logs.",
                               AppFont::caption(), AppPalette::textSecondary);
        l->setWordWrap(true);
        return l;
    };
    auto* collapsed = new DisclosureRow("Maintenance", QString("Last run yesterday"), false, {},
                                        icon(), chip("Healthy"), detail());
    page.add("Collapsed", collapsed);
    auto* expanded = new DisclosureRow("Maintenance", QString("Last run yesterday"), true, {},
                                       icon(), chip("Healthy"), detail());
    page.add("Expanded", expanded);
    page.add("No subtitle, long title wraps, long subtitle is cut",
             new DisclosureRow("A very long title of a disclosure row that wraps onto a second "
                               "line because it has no line limit",
                               std::nullopt, false, {}, icon(), chip("1,234,567"), nullptr));
    page.add("", new DisclosureRow("Title",
                                   QString("A long subtitle that is cut to one line "
                                           "because it must never wrap onto two"),
                                   true, {}, icon(), chip("OK"), nullptr));
    // Both the geometry checks and the colour samples below depend on this call coming after every
    // row has been added.
    const QImage shot = shoot(&page, "disclosure-row");

    // Open or closed, the subtitle sits whole under the title, and the chevron keeps 12 points
    // from the trailing view.
    for (DisclosureRow* row : {collapsed, expanded}) {
        const auto labels = row->header()->findChildren<AppLabel*>();
        // The search is recursive, so a count of two also shows that the detail label lives
        // outside the header. The indexes below rely on the title being found before the subtitle.
        ASSERT_EQ(labels.size(), 2);
        const QRect title = labels[0]->geometry();
        const QRect subtitle = labels[1]->geometry();
        // QRect::bottom() is the last row inside the rectangle, hence the + 1: a title at top 0
        // with height 20 has bottom 19, and the subtitle may start at 20.
        EXPECT_GE(subtitle.top(), title.bottom() + 1) << row->expanded();
        // Font heights can be fractional while widget heights are whole, so the needed height is
        // rounded up; 14.2 would demand 15.
        EXPECT_GE(subtitle.height(), qCeil(QFontMetricsF(AppFont::caption()).height()))
            << row->expanded();
        const QWidget* chip = row->header()->findChild<StatusChip*>();
        ASSERT_NE(chip, nullptr);
        // Works out the chevron's left edge from the header's right side: 8 points of inset, then
        // the side of an 11-point symbol.
        const qreal chevronLeft = row->header()->width() - 8 - AppSymbols::sideForPointSize(11);
        EXPECT_GE(chevronLeft - (chip->geometry().right() + 1), 12) << row->expanded();
    }

    // Beside the leading edge, where no content reaches: an open row is filled with the
    // selection colour, a closed one shows the page.
    auto colourAt = [&](const QWidget* row) {
        // The picture holds two pixels per point, so the mapped position is doubled: a point at
        // (23, 100) on the page is read at pixel (46, 200).
        const QPoint p = row->mapTo(&page, QPoint(3, row->height() / 2)) * 2;
        return shot.pixelColor(p);
    };
    const QColor ground = AppPalette::bgContent.resolve(dark());
    EXPECT_EQ(colourAt(collapsed).rgb(), ground.rgb());
    const QColor open = colourAt(expanded);
    // The selection colour is laid over the page colour first, since the picture holds only the
    // blended result.
    const QColor selected = AppContrast::over(AppPalette::bgSelected.resolve(dark()), ground);
    // Compares the channel that differs most and allows 2 steps of 255 for rounding in the blend.
    // The closed row needs no such margin, as it shows the page colour unblended.
    EXPECT_LE(
        std::max({std::abs(open.red() - selected.red()), std::abs(open.green() - selected.green()),
                  std::abs(open.blue() - selected.blue())}),
        2)
        << open.name().toStdString() << " for " << selected.name().toStdString();
}

// Names the runs by appearance, false as Light and true as Dark, so a failure tells which one
// broke.
INSTANTIATE_TEST_SUITE_P(Appearance, DisclosureRowShots, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Dark" : "Light"; });

}  // namespace
}  // namespace tovra::ui
