/*
 * Covers small panel widgets in two ways. Static helpers such as meterFillWidth, look and fitScale
 * are checked on plain values, while the rows and notices are built, clicked and asked for their
 * state. The last test lays the pieces out on one page, and shootBoth renders it in the light and
 * the dark appearance. Its final callback then measures the tag chips in the saved picture, where
 * one widget unit is two pixels.
 */
#include <gtest/gtest.h>

#include <QAccessible>

#include <QTest>
#include <limits>

#include "app/ui/layout/PanelPieces.h"
#include "app/ui/layout/SidebarNotice.h"
#include "app/ui/layout/WrapLayout.h"
#include "app/ui/tests/PieceShots.h"
#include "app/ui/typography/AppLabel.h"

namespace tovra::ui {
namespace {

TEST(MeterRow, FillWidthTable) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double fraction;
        qreal width;
    };
    // The track is 200 wide. 0.5 gives 100, and 1.5 is held to the full 200. 0.01 would give 2 but
    // is raised to the least width, 6, which zero, negative and NaN fractions get as well. NaN
    // needs its own case because every ordered comparison with it is false, so a clamp can let it
    // through.
    const Case cases[] = {{0.5, 100}, {0, 6}, {-1, 6}, {1.5, 200}, {1, 200}, {0.01, 6}, {nan, 6}};
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(meterFillWidth(c.fraction, 200), c.width) << c.fraction;
    }
    // No fraction at all differs from a fraction of 0: the row then has no bar, whereas 0 still
    // gives a fill 6 wide.
    MeterRow plain("Used", "42 GB", std::nullopt, AppPalette::accentInfo);
    EXPECT_EQ(plain.bar(), nullptr);
}

TEST(PanelPieces, LooksAndShrinking) {
    EXPECT_EQ(NoticeBox::look(NoticeBox::Kind::warning).symbol, "exclamationmark.triangle.fill");
    EXPECT_EQ(NoticeBox::look(NoticeBox::Kind::success).symbolColor, AppPalette::accentConfirmDeep);
    EXPECT_EQ(NoticeBox::look(NoticeBox::Kind::info).tint, AppPalette::accentInfo);
    EXPECT_EQ(TypeBadge::fitScale(20, 28), 1);
    // The scale is the room divided by the text width: 28 / 35 = 0.8. For a width of 100 it would
    // be 0.28, so the lower limit takes over, and text that fits, as 20 does in 28, is not
    // enlarged.
    EXPECT_DOUBLE_EQ(TypeBadge::fitScale(35, 28), 0.8);
    EXPECT_DOUBLE_EQ(TypeBadge::fitScale(100, 28), 0.6);  // never below 0.6
}

TEST(PanelDisclosure, AnyPressOnTheRowRunsTheActionOnce) {
    int runs = 0;
    PanelDisclosure row("Skipped", 3, false, [&] { ++runs; });
    row.resize(300, row.sizeHint().height());
    row.show();
    QTest::mouseClick(&row, Qt::LeftButton, {}, QPoint(150, row.height() / 2));  // the empty middle
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(row.chevron()->angle(), 0);
    // A row built open starts with its chevron already at 90, with no press or setExpanded call
    // before it.
    PanelDisclosure open("Skipped", std::nullopt, true, nullptr);
    EXPECT_EQ(open.chevron()->angle(), 90);
}

TEST(PanelDisclosure, AssistiveTechnologiesHearWhetherItIsOpen) {
    PanelDisclosure row("Skipped", 3, false, nullptr);
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&row);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->role(), QAccessible::Button);
    EXPECT_TRUE(a->state().expandable);
    EXPECT_TRUE(a->state().collapsed);
    EXPECT_FALSE(a->state().expanded);
    row.setExpanded(true);
    // The interface fetched before the change is asked again, so its state has to follow the row
    // and not be a snapshot from the first query.
    EXPECT_TRUE(a->state().expanded);
    EXPECT_FALSE(a->state().collapsed);
    EXPECT_EQ(row.chevron()->angle(), 90);
}

TEST(SidebarNotice, LinkNeedsBothTitleAndAction) {
    int runs = 0;
    SidebarNotice both("Disk almost full", QString("2 GB left"), SidebarNotice::Kind::warning,
                       QString("Open Trash"), [&] { ++runs; });
    ASSERT_NE(both.actionLink(), nullptr);
    both.show();
    // The gap between the title and the arrow counts.
    both.actionLink()->click();
    QTest::mouseClick(both.actionLink(), Qt::LeftButton, {},
                      QPoint(both.actionLink()->width() - 14, both.actionLink()->height() / 2));
    EXPECT_EQ(runs, 2);
    // Each of these notices lacks one half, first the action and then the title, and neither may
    // have a link. The notices are temporaries that live until the end of the statement, so the
    // pointer is compared at once and not kept.
    EXPECT_EQ(SidebarNotice("T", std::nullopt, SidebarNotice::Kind::info, QString("Go"), nullptr)
                  .actionLink(),
              nullptr);
    EXPECT_EQ(SidebarNotice("T", std::nullopt, SidebarNotice::Kind::info, std::nullopt, [] {})
                  .actionLink(),
              nullptr);
    EXPECT_EQ(SidebarNotice::look(SidebarNotice::Kind::warning).background,
              AppPalette::accentWarning.opacity(0.12));
    EXPECT_EQ(SidebarNotice::look(SidebarNotice::Kind::info).symbol, "info.circle.fill");
}

TEST(PanelPieces, Screenshots) {
    shots::shootBoth(
        "panel-pieces",
        [] {
            auto* page = new shots::Page(340);
            page->add(new PanelLabel("Categories", 12));
            page->add(new PanelDisclosure("Skipped items", 3, true, nullptr));
            page->add(new MeterRow("Used", "312 GB", 0.62, AppPalette::accentInfo));
            page->add(new MeterRow("Stub", "0 KB", 0, AppPalette::accentConfirm));
            page->add(new NoticeBox("All caches were cleaned.", NoticeBox::Kind::success));
            page->add(
                new NoticeBox("Two items could not be moved to the Trash because they are in "
                              "use by another program.",
                              NoticeBox::Kind::warning));
            auto* chips = new QWidget();
            // The seven words and the tagged chip are too wide together for one line of a 340
            // page, so the picture shows the layout wrapping.
            auto* wrap = new WrapLayout(8, chips);
            for (const char* word : {"Caches", "Logs", "Trash", "Downloads", "Mail attachments",
                                     "Xcode", "Old backups"}) {
                wrap->addWidget(new TagChip(word, std::nullopt));
            }
            wrap->addWidget(new TagChip("Tagged", QString("checkmark")));
            page->add(chips);
            auto* badges = new QWidget();
            auto* row = new QHBoxLayout(badges);
            row->setContentsMargins(0, 0, 0, 0);
            row->addWidget(new TypeBadge("PDF", AppPalette::accentDanger));
            row->addWidget(new TypeBadge("ZIP", AppPalette::accentWarning));
            row->addWidget(new TypeBadge("MOV", AppPalette::accentInfo));
            // A longer name than its neighbours, so the picture also shows how a badge treats text
            // that needs more room.
            row->addWidget(new TypeBadge("JPEG2K", AppPalette::accentConfirm));
            row->addStretch(1);
            page->add(badges);
            auto* sidebar = new QWidget();
            sidebar->setFixedWidth(220);
            auto* notices = new QVBoxLayout(sidebar);
            notices->setContentsMargins(0, 0, 0, 0);
            notices->setSpacing(12);
            notices->addWidget(new SidebarNotice("Disk almost full", QString("Only 2 GB are left."),
                                                 SidebarNotice::Kind::warning,
                                                 QString("Open Trash"), [] {}));
            notices->addWidget(new SidebarNotice("Updates are ready", std::nullopt,
                                                 SidebarNotice::Kind::info, std::nullopt, nullptr));
            page->add(sidebar);
            return page;
        },
        {}, 400,
        [](const QImage& shot, QWidget* page, bool dark) {
            // Each tag chip shows its capsule on the page and its whole word legibly inside it.
            const QColor ground = AppPalette::bgWindow.resolve(dark);
            for (TagChip* chip : page->findChildren<TagChip*>()) {
                // The sample sits 4 units in from the chip's left edge at half its height, which
                // is inside the 8 units of padding and so shows the capsule's fill without any
                // letter.
                const QColor fill = shots::shotPixel(shot, page, chip, {4, chip->height() / 2.0});
                EXPECT_GE(shots::channelGap(fill, ground), 3) << (dark ? "dark" : "light");
                // The scan leaves out 4 units at the top and bottom. It takes the fill as its
                // ground, so only pixels that clearly differ from the capsule count as the word.
                // If nothing is found, the contrast stays 1 and the next check fails.
                const shots::Ink word =
                    shots::inkIn(shot, page, chip, chip->rect().adjusted(0, 4, 0, -4), fill);
                EXPECT_GE(word.contrast, 4.5) << (dark ? "dark" : "light");
                // Widget positions are doubled to match the snapshot's columns. A chip at x = 24
                // starts at column 48, so its word may begin at column 64 at the earliest.
                const int chipLeft = chip->mapTo(page, QPoint(0, 0)).x() * 2;
                // The word keeps the capsule's padding on both sides: not cut, not off centre.
                EXPECT_GE(word.left - chipLeft, 2 * 8);
                // The chip's last column is its left column plus twice its width minus 1. With a
                // width of 60 from column 48 that is 167, so the word has to end by column 151.
                EXPECT_GE(chipLeft + chip->width() * 2 - 1 - word.right, 2 * 8);
            }
        });
}

}  // namespace
}  // namespace tovra::ui
