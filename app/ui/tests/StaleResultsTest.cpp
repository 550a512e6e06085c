/*
 * Checks how results that have gone out of date are shown: a banner that stacks its button when
 * narrow, a dim that blocks clicks on a whole view, and a full-pane state that fades in. The first
 * test and the start of the second call pure functions with plain values; the others drive live
 * widgets. Animated ends are polled with eventually, because the fades take time, while flags and
 * click blocking are checked at once. The last test pictures the pieces in both looks and then
 * measures the button's glow in the pixels.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QGraphicsEffect>
#include <QTest>
#include <QVBoxLayout>

#include "app/ui/controls/KitButton.h"
#include "app/ui/controls/TriStateCheckbox.h"
#include "app/ui/feedback/StaleResults.h"
#include "app/ui/tests/PieceShots.h"
#include "app/ui/tests/support/Eventually.h"
#include "app/ui/tokens/AppEnvironment.h"

namespace tovra::ui {
namespace {

using Frame = StaleFadeIn::Frame;

// The offset passed last reaches the frame only when all three flags are false. The third flag
// alone keeps the 0 but drops the offset, and either of the first two gives the end frame {1, 0}.
TEST(StaleResults, FadeFrameTable) {
    EXPECT_EQ(StaleFadeIn::frame(false, false, false, -6), (Frame{0, -6}));
    EXPECT_EQ(StaleFadeIn::frame(false, false, true, 8), (Frame{0, 0}));  // no slide
    EXPECT_EQ(StaleFadeIn::frame(false, true, false, 8), (Frame{1, 0}));  // at once
    EXPECT_EQ(StaleFadeIn::frame(true, false, false, 8), (Frame{1, 0}));
}

TEST(StaleResults, BannerStacksWhenTheButtonWouldBeSqueezed) {
    // The limit is inclusive: 380 leaves 80 beyond 200 + 100 and is wide, 379 is one short.
    EXPECT_TRUE(staleBannerIsWide(200, 100, 380));
    EXPECT_FALSE(staleBannerIsWide(200, 100, 379));
    StaleResultsBanner banner("Results are 2 hours old", QString("Scan again to act on them."),
                              "Scan Again", "clock", nullptr);
    banner.resize(700, banner.sizeHint().height());
    banner.show();
    EXPECT_TRUE(banner.isWide());
    // The same banner must decide again on a resize, not only when it is built.
    banner.resize(300, 200);
    EXPECT_FALSE(banner.isWide());
    // Stacked, the button keeps exactly its own hint: neither squeezed nor stretched across the
    // 300.
    EXPECT_EQ(banner.button()->width(), banner.button()->sizeHint().width());
}

TEST(StaleResults, StaleViewsAreDimmedAndIgnoreClicks) {
    QWidget list;
    auto* layout = new QVBoxLayout(&list);
    int clicks = 0;
    auto* button = new SecondaryButton("Remove", ButtonSize::regular, [&] { ++clicks; });
    layout->addWidget(button);
    list.show();
    setStale(&list, true);
    EXPECT_TRUE(isStale(&list));
    // Clicked straight after setStale, so the block may not wait for the dim to finish.
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(clicks, 0);
    ASSERT_TRUE(tovra::ui::testing::eventually(
        [&] { return qAbs(list.graphicsEffect()->property("opacity").toDouble() - 0.42) < 1e-9; }));
    setStale(&list, false);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
    // Fresh again, the view draws without the dim's layer, so that effects inside it draw.
    ASSERT_TRUE(tovra::ui::testing::eventually([&] { return list.graphicsEffect() == nullptr; }));

    // A view the caller had switched off stays off once its results are fresh again.
    QWidget off;
    // Switched off before it goes stale, so lifting the staleness must not simply enable the view:
    // that would pass the checks above and fail here.
    off.setEnabled(false);
    setStale(&off, true);
    setStale(&off, false);
    EXPECT_FALSE(off.isEnabled());
}

TEST(StaleResults, FadesInOnEachShowAndIsStillUnderStaticRendering) {
    StaleState state("Results are out of date", std::nullopt, "Scan Again", nullptr);
    state.resize(600, 300);
    state.show();
    // Counts as shown as soon as the fade starts, not when it ends.
    EXPECT_TRUE(state.isShown());
    EXPECT_NE(state.content()->graphicsEffect(), nullptr);  // fading
    ASSERT_TRUE(tovra::ui::testing::eventually([&] { return (state.content()->y()) == (0); }));
    state.hide();
    EXPECT_FALSE(state.isShown());

    QWidget host;
    // Set on the host before the child is built, so the StaleState has to pick it up from its
    // parent.
    AppEnvironment::setStaticRendering(&host, true);
    auto* still = new StaleState("Old", std::nullopt, "Scan", nullptr, nullptr, &host);
    host.show();
    EXPECT_EQ(still->content()->graphicsEffect(), nullptr);
}

TEST(StaleResults, Screenshots) {
    shots::shootBoth(
        "stale-results",
        [] {
            auto* page = new shots::Page(700);
            // Set before anything is added, so that no fade is caught half way in the picture.
            AppEnvironment::setStaticRendering(page, true);
            page->add(new StaleResultsBanner("These results are 3 hours old",
                                             QString("Scan again before cleaning."), "Scan Again",
                                             "clock", nullptr));
            auto* list = new QWidget();
            auto* rows = new QVBoxLayout(list);
            rows->addWidget(new TriStateCheckbox(CheckState::on, true, "Caches", nullptr));
            rows->addWidget(new SecondaryButton("Remove selected", ButtonSize::regular, nullptr));
            page->add(list);
            setStale(list, true);
            auto* narrow = new StaleResultsBanner("These results are 3 hours old", std::nullopt,
                                                  "Scan Again", "clock", nullptr);
            narrow->setFixedWidth(360);
            page->add(narrow);
            page->add(new StaleState("Results are out of date",
                                     QString("Files changed since the last scan. Scan again to see "
                                             "what can be cleaned now."),
                                     "Scan Again", nullptr));
            return page;
        },
        {}, 400,
        [](const QImage& shot, QWidget* page, bool dark) {
            // The large button's glow fades out below it and beside it, with no edge where it ends.
            auto* state = page->findChild<StaleState*>();
            ConfirmButton* button = nullptr;
            // With several matches the last would win; the StaleState on this page has one button
            // to find.
            for (auto* b : state->findChildren<ConfirmButton*>()) {
                button = b;
            }
            // A failed ASSERT returns from this lambda alone, which compiles because the lambda
            // returns nothing.
            ASSERT_NE(button, nullptr);
            // The geometry is in the parent's coordinates, so the pixel helpers below are given
            // the holder, not the button.
            const QRect r = button->geometry();
            const QWidget* holder = button->parentWidget();
            // The glow shows below the button…
            EXPECT_GE(shots::channelGap(shots::shotPixel(shot, page, holder,
                                                         {r.center().x() + 0.0, r.bottom() + 4.0}),
                                        AppPalette::bgWindow.resolve(dark)),
                      6)
                << dark;
            // …and fades out there.
            EXPECT_LE(shots::hardestStep(shot, page, holder, r.center().x(), r.bottom() + 2,
                                         holder->height() + 12),
                      10)
                << dark;
            // The same limit a quarter of the way in from the left. The range runs 12 past the
            // holder's height, so a glow cut off at the holder's edge would show as a step.
            EXPECT_LE(shots::hardestStep(shot, page, holder, r.left() + r.width() / 4.0,
                                         r.bottom() + 2, holder->height() + 12),
                      10)
                << dark;
        });
}

}  // namespace
}  // namespace tovra::ui
