/*
 * Checks the loading view and the moving track of dashes that one of its forms carries. The
 * track's arithmetic is tested first as plain functions of time and width. The view has two forms:
 * by default a comet with no track, and with a builder function the mark it returns plus a track.
 * The pictures are taken under static rendering, so nothing moves while they are read.
 */
#include <gtest/gtest.h>

#include "app/ui/feedback/ChaseDots.h"
#include "app/ui/feedback/LoadingView.h"
#include "app/ui/tests/PieceShots.h"
#include "app/ui/tokens/AppEnvironment.h"
#include "app/ui/typography/AppLabel.h"

namespace tovra::ui {
namespace {

TEST(LoadingTrack, ShiftAndDashes) {
    EXPECT_DOUBLE_EQ(LoadingTrack::shift(0), 0);
    // Halfway to the wrap at 0.6 the shift is 52, half of the 104 that four dashes 26 apart take
    // up.
    EXPECT_NEAR(LoadingTrack::shift(0.3), 52, 1e-9);
    // Just before and after a wrap the same colour sits at the same place.
    const auto before = LoadingTrack::dashes(120, LoadingTrack::shift(0.6 - 1e-9));
    const auto after = LoadingTrack::dashes(120, LoadingTrack::shift(0.6));
    // The fifth dash before the wrap lies where the first lies after it, in the same colour, so
    // the jump back to the start cannot be seen.
    EXPECT_NEAR(before[4].x, after[0].x, 1e-6);
    EXPECT_EQ(before[4].color, after[0].color);

    const auto still = LoadingTrack::dashes(60, 0);
    // A fourth dash would start at 78, beyond the width of 60.
    ASSERT_EQ(still.size(), 3u);  // 0, 26, 52
    EXPECT_EQ(still[0], (LoadingTrack::Dash{0, 0}));
    EXPECT_EQ(still[2], (LoadingTrack::Dash{52, 2}));
    EXPECT_EQ(LoadingTrack::dashes(10, 0).size(), 1u);  // one dash cut at the end
    EXPECT_TRUE(LoadingTrack::dashes(0, 0).empty());
}

TEST(LoadingView, FormsAndStillRendering) {
    EXPECT_EQ(LoadingView::metrics(LoadingView::Size::regular),
              (LoadingView::Metrics{180, 128, 12}));
    EXPECT_EQ(LoadingView::metrics(LoadingView::Size::small), (LoadingView::Metrics{60, 52, 4}));
    LoadingView comet("Loading", LoadingView::Size::small);
    EXPECT_EQ(comet.track(), nullptr);
    EXPECT_NE(qobject_cast<CometLoader*>(comet.mark()), nullptr);
    EXPECT_EQ(comet.accessibleName(), "Loading");
    comet.show();
    comet.setLabel("Reading folders");
    EXPECT_EQ(comet.label()->text(), "Reading folders");
    EXPECT_EQ(comet.accessibleName(), "Reading folders");
    comet.setLabel("");
    EXPECT_FALSE(comet.label()->isVisibleTo(&comet));

    bool built = false;
    // The builder has to run inside the constructor, since this view is never shown.
    LoadingView custom("", LoadingView::Size::regular, [&](bool) {
        built = true;
        return new ChaseLoader(40, ChaseTint::accents(), true);
    });
    EXPECT_TRUE(built);
    ASSERT_NE(custom.track(), nullptr);
    // isVisibleTo() asks whether the label would show if the view did; isVisible() would be false
    // here whatever the label held.
    EXPECT_FALSE(custom.label()->isVisibleTo(&custom));  // an empty label shows no text

    QWidget still;
    AppEnvironment::setStaticRendering(&still, true);
    // Asked to run, yet not live: the setting on the parent reaches the track and overrules its
    // own argument.
    auto* track = new LoadingTrack(true, &still);
    EXPECT_FALSE(track->isLive());
}

TEST(LoadingView, Screenshots) {
    shots::shootBoth(
        "loading-views",
        [] {
            auto* page = new shots::Page(420);
            // Set before the views are added, so that they come up still.
            AppEnvironment::setStaticRendering(page, true);
            page->add(new LoadingView("Reading your disk", LoadingView::Size::regular,
                                      [](bool running) {
                                          return new ChaseLoader(120, ChaseTint::accents(),
                                                                 running);
                                      }),
                      Qt::AlignHCenter);
            // The pixel check below takes the first LoadingView that findChild() meets and expects
            // the dots, so the comet comes second.
            page->add(new LoadingView("Loading", LoadingView::Size::small), Qt::AlignHCenter);
            return page;
        },
        {}, 400,
        [](const QImage& shot, QWidget* page, bool dark) {
            // The still mark's lowest dot reaches the bottom of its frame: its last point is drawn
            // in the dot's yellow, in front of the track, not cut off or covered.
            auto* view = page->findChild<LoadingView*>();
            const QWidget* mark = view->mark();
            // Samples the middle of the mark, 1.5 above its bottom edge, just inside the lowest
            // dot.
            const QColor dot =
                shots::shotPixel(shot, page, mark, {mark->width() / 2.0, mark->height() - 1.5});
            EXPECT_LE(shots::channelGap(dot, AppPalette::accentWarning.resolve(dark)), 24)
                << dot.name().toStdString();
        });
}

}  // namespace
}  // namespace tovra::ui
