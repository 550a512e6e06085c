/*
 * Checks a tile that works as one large checkbox: its look for each state, its spoken label, and
 * the ways its value can change. Mouse clicks and the accessible toggle both write through the
 * caller's binding, and a change made outside needs refresh to reach the tile. A click animates
 * the check mark and the accessible action does not, so the first has to be waited for. The
 * screenshot case adds long text and a hovered tile.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QEnterEvent>
#include <QGridLayout>
#include <QTest>

#include "app/ui/controls/SelectTile.h"
#include "app/ui/tests/PieceShots.h"
#include "app/ui/tests/support/Eventually.h"
#include "app/ui/tokens/AppSymbols.h"

namespace tovra::ui {
namespace {

TEST(SelectTile, LookTable) {
    EXPECT_EQ(SelectTile::look(true, 0), SelectTile::look(true, 1));  // on ignores hover
    EXPECT_TRUE(SelectTile::look(true, 0).glass);
    EXPECT_EQ(SelectTile::look(true, 0).titleColor, AppPalette::textPrimary);
    // The second argument is the hover amount. At 0 the fill is bgHover at half opacity and at 1
    // it is the full colour, while an unselected tile never gets the glass look.
    const SelectTile::Look rest = SelectTile::look(false, 0);
    EXPECT_FALSE(rest.glass);
    EXPECT_EQ(rest.fill, AppPalette::bgHover.opacity(0.5));
    EXPECT_EQ(rest.iconOpacity, 0.6);
    EXPECT_EQ(rest.titleColor, AppPalette::textSecondary);
    EXPECT_EQ(SelectTile::look(false, 1).fill, AppPalette::bgHover);
    // A missing detail adds no comma or trailing space to the label.
    EXPECT_EQ(SelectTile::accessibleLabel("Caches", std::nullopt), "Caches");
    EXPECT_EQ(SelectTile::accessibleLabel("Caches", QString("1.2 GB")), "Caches, 1.2 GB");
}

TEST(SelectTile, ClicksAnywhereAndTheAccessibleActionToggleTheBinding) {
    bool on = false;
    SelectTile tile("Caches", QString("Apps and browsers"), "folder"_sym, AppPalette::accentInfo,
                    ValueBinding<bool>::to(on));
    // The minimum height holds the short content; the empty lower part is still the tile.
    tile.resize(240, 100);
    // The requested height of 100 is raised to the minimum of 128, which is why the click below
    // needs 150 to leave an empty area at y = 140.
    EXPECT_EQ(tile.height(), 128);
    tile.resize(240, 150);
    tile.show();
    QTest::mouseClick(&tile, Qt::LeftButton, {}, QPoint(120, 140));  // the empty lower part
    EXPECT_TRUE(on);
    EXPECT_TRUE(tile.checkDot()->isOn());
    EXPECT_LT(tile.checkDot()->checkScale(), 1);  // the check grows in
    // The scale is a floating point value at the end of an animation, so it is compared within
    // 1e-9 and polled instead of read once.
    ASSERT_TRUE(tovra::ui::testing::eventually([&] {
        return qAbs((tile.checkDot()->checkScale()) - 1.0) < 1e-9;
    })) << (tile.checkDot()->checkScale());

    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(&tile);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->text(QAccessible::Name), "Caches, Apps and browsers");
    EXPECT_EQ(face->text(QAccessible::Value), "1");
    EXPECT_TRUE(face->state().checked);
    // Goes through the interface assistive tools use. The binding must change just as for a click,
    // and the scale is 0 straight away.
    face->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_FALSE(on);
    EXPECT_EQ(tile.checkDot()->checkScale(), 0);  // no animation for the accessible action
    EXPECT_EQ(face->text(QAccessible::Value), "0");

    on = true;  // the caller's own change
    // The tile is not told when the bound variable changes, so its dot follows after this call.
    tile.refresh();
    EXPECT_TRUE(tile.checkDot()->isOn());
}

TEST(SelectTile, Screenshots) {
    // The tiles keep bindings to these flags after the builder returns, so they must outlive it.
    // They are set again on each run so that no shot inherits a state.
    static bool first;
    static bool second;
    static bool third;
    shots::shootBoth(
        "select-tiles",
        [] {
            first = true;
            second = false;
            third = false;
            auto* page = new shots::Page(760);
            auto* grid = new QWidget();
            auto* layout = new QGridLayout(grid);
            layout->setSpacing(12);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->addWidget(
                new SelectTile("Caches", QString("Apps and browsers · 1.2 GB"), "folder"_sym,
                               AppPalette::accentInfo, ValueBinding<bool>::to(first)),
                0, 0);
            layout->addWidget(new SelectTile("Logs",
                                             QString("System and app logs that are older "
                                                     "than a week, kept by many programs "
                                                     "and rarely read again"),
                                             "trash"_sym, AppPalette::accentWarning,
                                             ValueBinding<bool>::to(second)),
                              0, 1);
            auto* hovered = new SelectTile("Trash", std::nullopt, "trash"_sym,
                                           AppPalette::accentDanger, ValueBinding<bool>::to(third));
            // The name lets the later callback find this tile among the three.
            hovered->setObjectName("hovered");
            layout->addWidget(hovered, 0, 2);
            page->add(grid);
            return page;
        },
        [](QWidget* page) {
            auto* tile = page->findChild<SelectTile*>("hovered");
            // A made-up enter event gives the hovered look without moving the real pointer, and it
            // is sent once the page has been built.
            QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
            QCoreApplication::sendEvent(tile, &enter);
        });
}

}  // namespace
}  // namespace tovra::ui
