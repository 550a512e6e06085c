/*
 * Tests the guide panel that asks for a permission, along with its drag tile and waiting chip.
 * Sizes and clicks are checked on live widgets, including the places where a press must not count.
 * The screenshot test then reads colours from the picture to see that the chip ends where its text
 * does and stays legible.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QTest>

#include "app/ui/feedback/ChaseDots.h"
#include "app/ui/settings/PermissionGuide.h"
#include "app/ui/tests/PieceShots.h"
#include "app/ui/tokens/AppContrast.h"
#include "app/ui/tokens/AppSymbols.h"
#include "app/ui/typography/AppLabel.h"

namespace tovra::ui {
namespace {

TEST(GuideDragTile, IconKeepsItsAspect) {
    EXPECT_EQ(GuideDragTile::iconFit({256, 256}), QSizeF(44, 44));
    // The longer side becomes 44 and the other follows: 200 × 100 is scaled by 0.22 to 44 × 22.
    // Small icons grow by the same rule, so 10 × 40 is scaled by 1.1 to 11 × 44.
    EXPECT_EQ(GuideDragTile::iconFit({200, 100}), QSizeF(44, 22));
    EXPECT_EQ(GuideDragTile::iconFit({10, 40}), QSizeF(11, 44));
}

TEST(PermissionGuidePanel, BackButtonAndChip) {
    int backs = 0;
    PermissionGuidePanel panel(
        "Allow Full Disk Access", "Drag Tovra into the list.", std::nullopt, "Back to Tovra",
        [&] { ++backs; }, nullptr,
        new GuideDragTile(AppSymbols::icon("folder"_sym), "Tovra", "Drag me into the list"));
    panel.show();
    EXPECT_EQ(panel.chip(), nullptr);
    EXPECT_EQ(panel.width(), 300);
    QAbstractButton* back = panel.backButton();
    EXPECT_EQ(back->height(), 32);
    QTest::mouseClick(back, Qt::LeftButton, {}, QPoint(6, 16));  // in the side padding
    EXPECT_EQ(backs, 1);
    // This point lies in the button's rectangle but in the corner that the rounding cuts away, so
    // the press must not be taken and the count stays at 1.
    QTest::mouseClick(back, Qt::LeftButton, {}, QPoint(1, 1));  // outside the capsule
    EXPECT_EQ(backs, 1);
    // The panel's right end: the button keeps its place without a chip.
    EXPECT_EQ(back->mapTo(&panel, QPoint(back->width(), 0)).x(), 300 - 18);
}

TEST(PermissionGuidePanel, TheWaitingChipKeepsToItsText) {
    PermissionGuidePanel panel(
        "Allow Full Disk Access", "Drag Tovra into the list.", QString("Waiting"), "Back to Tovra",
        [] {}, nullptr, nullptr);
    // The panel is made wider than the 300 it has in the test above, so there is spare room that
    // the chip could wrongly stretch into.
    panel.resize(460, panel.sizeHint().height());
    panel.show();
    QCoreApplication::processEvents();
    ASSERT_NE(panel.chip(), nullptr);
    EXPECT_EQ(panel.chip()->width(), panel.chip()->sizeHint().width());
}

TEST(PermissionGuidePanel, Screenshots) {
    shots::shootBoth(
        "permission-guide",
        [] {
            auto* page = new shots::Page();
            page->add(new PermissionGuidePanel(
                "Allow Full Disk Access",
                "Open Privacy & Security, then drag Tovra into the list of apps with Full Disk "
                "Access. This window stays beside the settings until you are done.",
                QString("Waiting for access to be granted by you"), "Back to Tovra", [] {},
                new ChaseLoader(64, ChaseTint::accents(), false),
                new GuideDragTile(AppSymbols::icon("folder"_sym), "Tovra", "Drag into the list")));
            page->add(new WaitingChip("Waiting"), Qt::AlignLeft);
            return page;
        },
        {}, 400,
        [](const QImage& shot, QWidget* page, bool dark) {
            // The panel's waiting chip keeps to its text; the page beyond it shows through.
            auto* panel = page->findChild<PermissionGuidePanel*>();
            // A failed ASSERT leaves only this callback; shootBoth still deletes the page and goes
            // on to the next appearance.
            ASSERT_NE(panel, nullptr);
            WaitingChip* chip = panel->chip();
            ASSERT_NE(chip, nullptr);
            const QColor fill = shots::shotPixel(shot, page, chip, {6, 14});
            // Same height as the first sample but 6 units beyond the chip's right edge. A chip
            // stretched past its text would give the same colour at both points.
            const QColor past = shots::shotPixel(shot, page, chip, {chip->width() + 6.0, 14});
            EXPECT_GE(shots::channelGap(fill, past), 3) << dark;
            // The chip's text is legible on its tint.
            const QColor text = chip->findChild<AppLabel*>()->color().resolve(dark);
            // The text colour comes from the label for this appearance, while the ground is the
            // pixel actually drawn, so a translucent tint is judged as it looks on the panel.
            EXPECT_GE(AppContrast::ratio(text, fill), AppContrast::text) << dark;
        });
}

}  // namespace
}  // namespace tovra::ui
