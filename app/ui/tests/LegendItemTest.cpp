/*
 * Checks a legend entry from its look values to its picture, and the slot that holds a mascot.
 * Static helpers are compared by value, then live widgets must follow new values and settings at
 * once, with no event loop run in between. The appearance and reduce-motion settings sit in one
 * shared object, so the tests that change them put them back for those that follow.
 */
#include <gtest/gtest.h>

#include <QLabel>

#include "app/ui/art/LegendItem.h"
#include "app/ui/tests/ArtScreens.h"
#include "app/ui/tests/support/LookChecks.h"
#include "app/ui/tokens/AppAppearance.h"
#include "app/ui/tokens/AppEnvironment.h"

namespace tovra::ui {
namespace {

TEST(LegendItem, DimmedEntriesFadeTheSwatchAndTheValueOnly) {
    EXPECT_EQ(LegendItem::look(false),
              (LegendItem::Look{1, AppPalette::textSecondary, AppPalette::textPrimary}));
    // Dimming takes the first field from 1 to 0.4 and gives the last one the secondary text
    // colour; the middle colour is the same in both looks.
    EXPECT_EQ(LegendItem::look(true),
              (LegendItem::Look{0.4, AppPalette::textSecondary, AppPalette::textSecondary}));
}

TEST(LegendItem, ReadsAsOneElementAndTakesTextVerbatim) {
    LegendItem item(QStringLiteral("<b>Caches</b>"), QStringLiteral("1.2 GB"),
                    AppPalette::accentInfo, false);
    EXPECT_EQ(item.accessibleName(), QStringLiteral("<b>Caches</b>, 1.2 GB"));
    item.setValue(QStringLiteral("1.4 GB"));
    EXPECT_EQ(item.accessibleName(), QStringLiteral("<b>Caches</b>, 1.4 GB"));
    EXPECT_TRUE(item.findChildren<QLabel*>().isEmpty());  // no separate elements
    EXPECT_GT(item.sizeHint().width(), 10 + 8 + 8);
}

TEST(LegendItem, ANewValueRollsOnlyTheCharactersThatChanged) {
    using V = std::vector<bool>;
    EXPECT_EQ(LegendItem::rolling("1.2 GB", "1.4 GB"),
              (V{false, false, true, false, false, false}));
    // Compared from the left, no position matches: 9 and 1, space and 0, G and space, B and G,
    // then a B with no partner. Lined up from the right, " GB" would have stayed still.
    EXPECT_EQ(LegendItem::rolling("9 GB", "10 GB"), (V{true, true, true, true, true}));
    QWidget host;
    auto* item = new LegendItem("Caches", "1.2 GB", AppPalette::accentInfo, false, &host);
    host.show();
    item->setValue("1.4 GB");
    EXPECT_TRUE(item->isRolling());
    AppEnvironment::setStaticRendering(&host, true);
    // No events have run since the last value, so its roll cannot have finished by itself; it must
    // be over by the next check all the same.
    item->setValue("1.5 GB");
    EXPECT_FALSE(item->isRolling());  // static rendering shows the new value at once
}

TEST(MascotSlot, FrameAndWhenTheMascotMayMove) {
    bool told = true;
    // Only this builder writes told, so a later change in it proves that the slot has called the
    // builder again with a new flag.
    MascotSlot slot(true, 100, [&](bool animate) {
        told = animate;
        return new QWidget;
    });
    EXPECT_EQ(slot.size(), QSize(100, 62));
    EXPECT_TRUE(told);
    AppAppearance::shared().setReduceMotionSetting(true);
    EXPECT_FALSE(slot.mascotAnimates());
    EXPECT_FALSE(told);
    AppAppearance::shared().setReduceMotionSetting(false);
    EXPECT_TRUE(told);
    slot.setRunning(false);
    EXPECT_FALSE(told);
    EXPECT_FALSE(MascotSlot::animates(false, false));
    EXPECT_FALSE(MascotSlot::animates(true, true));
}

TEST(LegendItem, Screenshot) {
    for (bool dark : {false, true}) {
        AppAppearance::shared().setAppearanceSetting(dark ? AppearanceSetting::dark
                                                          : AppearanceSetting::light);
        QWidget row;
        row.ensurePolished();
        auto* a = new LegendItem("Caches", "12.4 GB", AppPalette::accentConfirm, false, &row);
        auto* b = new LegendItem("Installers", "3.1 GB", AppPalette::accentInfo, false, &row);
        auto* c = new LegendItem("Projects", "0 KB", AppPalette::accentWarning, true, &row);
        a->move(16, 12);
        b->move(16 + a->sizeHint().width() + 24, 12);
        c->move(b->x() + b->sizeHint().width() + 24, 12);
        // No layout sizes these entries, and the row's width below is worked out from c->width().
        for (LegendItem* item : {a, b, c}) {
            item->resize(item->sizeHint());
        }
        row.resize(c->x() + c->width() + 16, 44);
        const QString name = dark ? "legend-dark" : "legend-light";
        const QString path = WidgetSnapshot::save(&row, name);
        ASSERT_FALSE(path.isEmpty());
        testing::expectGoodLooks(QImage(path), &row, 2, name);
    }
    AppAppearance::shared().setAppearanceSetting(AppearanceSetting::system);
}

}  // namespace
}  // namespace tovra::ui
