/*
 * Checks the done and intro states of a stage, mostly by laying them out at chosen pane heights
 * and measuring what stays visible. Each resize or content change is followed by layoutsDone(),
 * since positions read earlier would be stale. The scrolling tests work with two coordinate
 * systems: the scrolled widget's, which does not change with the scroll position, and the
 * viewport's, which shows what can be seen. The screenshot tests also measure the painted result
 * in light and dark.
 */
#include <gtest/gtest.h>

#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>

#include "app/ui/controls/KitButton.h"
#include "app/ui/data/CountRow.h"
#include "app/ui/feedback/StageStates.h"
#include "app/ui/layout/AppScrollView.h"
#include "app/ui/layout/PanelPieces.h"
#include "app/ui/tests/PieceShots.h"
#include "app/ui/tests/support/LookChecks.h"
#include "app/ui/typography/AppLabel.h"

namespace tovra::ui {
namespace {

TEST(DoneSummary, ValueLineShrinksToHalfThenCuts) {
    // The arguments are the width the line needs and the width it has. 800 into 600 gives 0.75,
    // while 2000 into 600 would give 0.3 and is held at 0.5. A line that fits is never enlarged,
    // and 0 into 0 gives 1 without a division by zero.
    EXPECT_EQ(valueLineScale(300, 600), 1);
    EXPECT_EQ(valueLineScale(600, 600), 1);
    EXPECT_DOUBLE_EQ(valueLineScale(800, 600), 0.75);
    EXPECT_DOUBLE_EQ(valueLineScale(2000, 600), 0.5);
    EXPECT_EQ(valueLineScale(0, 0), 1);
}

TEST(DoneSummary, FormsAndScrolling) {
    // The form functions return a raw pointer without a parent, so the test takes ownership of it.
    std::unique_ptr<DoneSummary> value(
        DoneSummary::valueForm("4.2", QString("GB"), std::nullopt, nullptr,
                               {new SecondaryButton("Done", ButtonSize::regular, nullptr)}));
    EXPECT_EQ(value->form(), DoneSummary::Form::value);
    EXPECT_EQ(value->resultLine()->accessibleName(), "4.2 GB");  // one phrase
    std::unique_ptr<DoneSummary> headline(DoneSummary::headlineForm(
        "Your Mac is in good shape", QString("Nothing needs attention"), nullptr, {}));
    EXPECT_EQ(headline->form(), DoneSummary::Form::headline);
    // A pane too short for it all scrolls: the badge stays, 48 points below the top of the
    // scrolling part, and scrolls away with the rest.
    headline->resize(600, 900);
    headline->show();
    testing::layoutsDone();
    QWidget* badge = headline->badge();
    // Measured in the scrolled widget and not in the viewport, so the number stays the same
    // whatever the scroll position, and can be compared at every height below.
    const int badgeTop = badge->mapTo(headline->scroller()->widget(), QPoint(0, 0)).y();
    // The smallest pane height at which everything fits without scrolling. The loop tries this
    // height and one less, so a scroll bar that appears one step too early or too late fails.
    const int whole = headline->scroller()->sizeHint().height() + 24;
    for (const int height : {whole, whole - 1, whole - 60, whole - 200, 120}) {
        headline->resize(600, height);
        testing::layoutsDone();
        EXPECT_TRUE(badge->isVisibleTo(headline.get())) << height;
        EXPECT_EQ(badge->mapTo(headline->scroller()->widget(), QPoint(0, 0)).y(), badgeTop)
            << height;
        EXPECT_EQ(headline->scroller()->widget()->height() > headline->scroller()->height(),
                  height < whole)
            << height << " of " << whole;
        // More below shows as the bar beside it.
        EXPECT_EQ(headline->scroller()->verticalScrollBar()->isVisible(), height < whole)
            << height << " of " << whole;
    }
    // Scrolled to its end, the badge has gone up out of sight.
    headline->scroller()->verticalScrollBar()->setValue(
        headline->scroller()->verticalScrollBar()->maximum());
    // The mapped point is the badge's bottom edge. A negative y in the viewport puts the whole
    // badge above the visible part.
    EXPECT_LT(badge->mapTo(headline->scroller()->viewport(), QPoint(0, badge->height())).y(), 0);
}

TEST(DoneSummary, ContentThatGrowsLaterIsNotCutWhileThePaneHasRoom) {
    auto* content = new QWidget;
    auto* part = new QWidget;
    part->setFixedHeight(40);
    (new QVBoxLayout(content))->addWidget(part);
    std::unique_ptr<DoneSummary> done(
        DoneSummary::headlineForm("Done", std::nullopt, content,
                                  {new SecondaryButton("Done", ButtonSize::regular, nullptr)}));
    done->resize(600, 900);
    done->show();
    testing::layoutsDone();
    // Taken once the layout has settled with the small part. The part then grows from 40 to 240,
    // so the scroller has to grow by exactly 200, and its content must still fit without
    // scrolling.
    const int before = done->scroller()->height();
    part->setFixedHeight(240);  // a shelf whose pictures came in, a list that filled
    testing::layoutsDone();
    EXPECT_EQ(done->scroller()->height(), before + 200);
    EXPECT_LE(done->scroller()->widget()->height(), done->scroller()->height());
}

// Cut at the pane's bottom edge, a piece shows enough of itself to be read as one, or nothing:
// never a sliver, whatever the height.
TEST(DoneSummary, APieceAtTheBottomEdgeShowsMoreThanASliverOrNothing) {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    QList<QWidget*> parts;
    // Different heights put the bottom edges at uneven distances, so the cuts tried below fall at
    // varied places in the pieces.
    for (int h : {40, 60, 30}) {
        parts << new QWidget;
        parts.back()->setFixedHeight(h);
        column->addWidget(parts.back());
    }
    std::unique_ptr<DoneSummary> done(
        DoneSummary::headlineForm("Done", std::nullopt, content,
                                  {new SecondaryButton("Done", ButtonSize::regular, nullptr)}));
    done->resize(600, 900);
    done->show();
    testing::layoutsDone();
    QWidget* viewport = done->scroller()->viewport();
    const int whole = done->scroller()->sizeHint().height() + 24;
    int cut = 0;
    // Goes down one pixel at a time, from 1 to 159 below the full height, because a sliver might
    // show at a single height and be missed by larger steps.
    for (int height = whole - 1; height > whole - 160; --height) {
        done->resize(600, height);
        testing::layoutsDone();
        for (QWidget* part : parts) {
            const int top = part->mapTo(viewport, QPoint(0, 0)).y();
            // The visible part of a piece, kept between 0 and its own height. With a viewport 300
            // high, a piece of 60 shows 30 when its top is at 270, nothing at 320, and all 60 at
            // 200.
            const int shown = std::clamp(viewport->height() - top, 0, part->height());
            cut += shown > 0 && shown < part->height();
            // Fully visible pieces go through this check too, so no piece, not even the one of 30,
            // may be lower than the sliver limit.
            EXPECT_TRUE(shown == 0 || shown >= AppScrollView::sliver) << height << ": " << shown;
        }
    }
    // Without a single cut piece the loop would pass while proving nothing.
    EXPECT_GT(cut, 0);  // the heights tried do cut pieces
}

TEST(StageStates, Screenshots) {
    shots::shootBoth(
        "intro-state",
        [] {
            auto* page = new shots::Page(640);
            auto* chips = new QWidget();
            auto* row = new QHBoxLayout(chips);
            row->setContentsMargins(0, 0, 0, 0);
            row->addWidget(new TagChip("Caches", std::nullopt));
            row->addWidget(new TagChip("Logs", std::nullopt));
            page->add(new IntroState("magnifyingglass", "Find what wastes space",
                                     QString("Tovra looks through caches, logs and leftovers of "
                                             "removed apps, and shows you what it found before "
                                             "anything is removed."),
                                     chips));
            return page;
        },
        {}, 400,
        [](const QImage& shot, QWidget* page, bool dark) {
            // Mark, title, message and chips each stand centred on the page, and the title and the
            // message read as text on it.
            const QColor ground = AppPalette::bgWindow.resolve(dark);
            // The snapshot has two pixels per point, so half the page's width in points, doubled,
            // is the width itself: a page of 640 is 1280 pixels across with its centre at 640.
            const double centre = page->width();  // in snapshot pixels
            auto* state = page->findChild<IntroState*>();
            // Direct children alone are measured, since the chips are centred as a group and a
            // single chip is not.
            for (QWidget* part : state->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
                if (!part->isVisible() || part->width() == 0) {
                    continue;
                }
                const shots::Ink ink = shots::inkIn(shot, page, part, part->rect(), ground);
                // The edges must be real positions before they are averaged. A failure leaves just
                // this lambda, so the picture's remaining checks are skipped.
                ASSERT_GE(ink.left, 0) << part->metaObject()->className();
                EXPECT_NEAR((ink.left + ink.right) / 2.0, centre, 6)
                    << part->metaObject()->className() << (dark ? " dark" : " light");
            }
            for (AppLabel* label : state->findChildren<AppLabel*>()) {
                // Title and message are recognised by their first words, which leaves the chip
                // labels out. If the texts above change, these prefixes have to change with them.
                if (label->text().startsWith("Find") || label->text().startsWith("Tovra")) {
                    EXPECT_GE(shots::inkIn(shot, page, label, label->rect(), ground).contrast, 4.5)
                        << label->text().toStdString() << (dark ? " dark" : " light");
                }
            }
        });
    shots::shootBoth("done-summary", [] {
        auto* page = new shots::Page();
        page->setFixedSize(720, 600);
        // Fills every part of the value form at once, with a notice and two buttons, so the
        // picture shows how they share a pane of fixed size.
        page->add(DoneSummary::valueForm(
            "4.21", QString("GB freed"), QString("From caches, logs and the Trash"),
            new NoticeBox("2 items were in use and were skipped.", NoticeBox::Kind::warning),
            {new SecondaryButton("Show Log", ButtonSize::regular, nullptr),
             new ConfirmButton("Done", false, ButtonSize::regular, nullptr)}));
        return page;
    });
}

}  // namespace
}  // namespace tovra::ui
