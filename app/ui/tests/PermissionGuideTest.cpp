#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QTest>

#include "app/ui/feedback/ChaseDots.h"
#include "app/ui/settings/PermissionGuide.h"
#include "app/ui/tests/PieceShots.h"
#include "app/ui/tokens/AppSymbols.h"

namespace tovra::ui {
namespace {

TEST(GuideDragTile, IconKeepsItsAspect) {
    EXPECT_EQ(GuideDragTile::iconFit({256, 256}), QSizeF(44, 44));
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
    QTest::mouseClick(back, Qt::LeftButton, {}, QPoint(1, 1));  // outside the capsule
    EXPECT_EQ(backs, 1);
    // The panel's right end: the button keeps its place without a chip.
    EXPECT_EQ(back->mapTo(&panel, QPoint(back->width(), 0)).x(), 300 - 18);
}

TEST(PermissionGuidePanel, Screenshots) {
    shots::shootBoth("permission-guide", [] {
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
    });
}

}  // namespace
}  // namespace tovra::ui
