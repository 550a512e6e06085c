/*
 * Tests an animated drawing kit, from plain numbers up to painted pixels. Curves shape an input
 * between 0 and 1, key lists turn a time into a value through a curve, and a timeline turns dates
 * into a running or still time. The timeline tests pass dates in by hand and so never wait, while
 * the view tests run on real widgets and real time. The last tests check the canvas fit, the path
 * shapes and the reuse of blurred sprites.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QTest>

#include "app/ui/art/ArtKit.h"
#include "app/ui/art/ArtSprite.h"
#include "app/ui/art/ArtView.h"
#include "app/ui/motion/ArtCurve.h"
#include "app/ui/motion/ArtTimeline.h"
#include "app/ui/tokens/AppAppearance.h"
#include "app/ui/tokens/AppEnvironment.h"

namespace tovra::ui {
namespace {

TEST(ArtCurve, LinearReturnsItsClampedInputAndEveryCurveEndsExactly) {
    for (double t : {0.0, 0.1, 0.33, 0.5, 0.77, 0.999}) {
        EXPECT_NEAR(ArtCurve::linear()(t), t, 0.00001) << t;
    }
    for (ArtCurve c : {ArtCurve::linear(), ArtCurve::standard(), ArtCurve::easeOut(),
                       ArtCurve::back(), ArtCurve::softEaseOut()}) {
        // The ends are compared exactly, without a tolerance, and input outside 0 to 1 is held at
        // the nearer end, so -3 gives 0 and 7 gives 1.
        EXPECT_EQ(c(0), 0.0);
        EXPECT_EQ(c(-3), 0.0);
        EXPECT_EQ(c(1), 1.0);
        EXPECT_EQ(c(7), 1.0);
    }
}

TEST(ArtCurve, ShapesMatchTheirCharacter) {
    // CSS cubic-bezier(0.4, 0, 0.2, 1) at 0.5 is about 0.7749.
    EXPECT_NEAR(ArtCurve::standard()(0.5), 0.7749, 0.001);
    // The back curve overshoots before it settles.
    double peak = 0;
    // Only the inside of the range is sampled. Both ends are exactly 0 and 1, so a peak above 1
    // can only come from overshoot.
    for (int i = 1; i < 100; ++i) {
        peak = std::max(peak, ArtCurve::back()(i / 100.0));
    }
    EXPECT_GT(peak, 1.05);
    EXPECT_GT(ArtCurve::easeOut()(0.2), 0.6);  // fast start
}

TEST(ArtKeys, BoundaryRulesAndSegments) {
    EXPECT_EQ(artKeys(0.5, std::initializer_list<ArtKey>{}), 0.0);
    // A single key has no segment to run along, so its value holds at every time, before and after
    // it.
    for (double t : {-1.0, 0.0, 0.4, 9.0}) {
        EXPECT_EQ(artKeys(t, {{0.3, 4}}), 4.0);
    }
    const std::initializer_list<ArtKey> rise = {{0, 0}, {0.6, 1.25}, {1, 1}};
    EXPECT_DOUBLE_EQ(artKeys(0.6, rise, ArtCurve::easeOut()), 1.25);
    EXPECT_DOUBLE_EQ(artKeys(1.0, rise, ArtCurve::easeOut()), 1.0);
    // 0.8 is half way down the second segment, from 1.25 at 0.6 to 1 at 1.0. A straight line would
    // give 1.125; the curve decides the exact value, so only the limits are checked.
    EXPECT_GT(artKeys(0.8, rise, ArtCurve::easeOut()), 1.0);
    EXPECT_LT(artKeys(0.8, rise, ArtCurve::easeOut()), 1.25);
    // Two keys at one time: the earlier segment ends there, the later value holds just after.
    const std::initializer_list<ArtKey> jump = {{0, 0}, {0.5, 1}, {0.5, 3}, {1, 3}};
    EXPECT_DOUBLE_EQ(artKeys(0.5, jump), 1.0);
    EXPECT_DOUBLE_EQ(artKeys(0.5001, jump), 3.0);
}

TEST(Keyframes, IntroRuleTakesTheSegmentThatStartsAtAKey) {
    EXPECT_EQ(keyframes(0.5, {}, ArtCurve::linear()), 0.0);
    EXPECT_EQ(keyframes(-2, {{1, 5}}, ArtCurve::linear()), 5.0);
    const std::initializer_list<ArtKey> jump = {{0, 0}, {0.5, 1}, {0.5, 3}, {1, 3}};
    // The same keys at the same time give 1 from artKeys and 3 here, so the two functions cannot
    // be swapped where two keys share a time.
    EXPECT_DOUBLE_EQ(keyframes(0.5, jump, ArtCurve::linear()), 3.0);
    // Half way through the segment from 0 to 0.5, which rises from 0 to 1, so the value is 0.5.
    EXPECT_DOUBLE_EQ(keyframes(0.25, jump, ArtCurve::linear()), 0.5);
    EXPECT_DOUBLE_EQ(keyframes(-1, {{0.35, 30}, {0.6, 0}}, ArtCurve::linear()), 30.0);
    EXPECT_DOUBLE_EQ(keyframes(2, jump, ArtCurve::linear()), 3.0);
}

TEST(ArtTimeline, OnceRunsFromZeroToItsEndAndThenStaysThere) {
    ArtTimeline clock(true, ArtPlay::once(2), 0.7);
    EXPECT_TRUE(clock.shouldRun(true, false, false));
    clock.begin(100);
    // Time is the date less the begin date, held between 0 and the play length: 100.5 - 100 gives
    // 0.5, and 103 - 100 gives 3, cut to 2.
    EXPECT_DOUBLE_EQ(clock.time(100.5), 0.5);
    EXPECT_DOUBLE_EQ(clock.time(103), 2.0);
    EXPECT_DOUBLE_EQ(clock.time(99), 0.0);  // the date went back
    EXPECT_DOUBLE_EQ(clock.stillTime(), 0.7);
    clock.end();
    EXPECT_TRUE(clock.ended());
    EXPECT_FALSE(clock.shouldRun(true, false, false));
    // Once the run has ended, the still frame is the last frame at 2, no longer the 0.7 given at
    // construction.
    EXPECT_DOUBLE_EQ(clock.stillTime(), 2.0);
}

TEST(ArtTimeline, ForeverNeverEndsAndStillHoldsWhenNotRunning) {
    ArtTimeline clock(true, ArtPlay::endless(), 1.6);
    clock.begin(0);
    EXPECT_DOUBLE_EQ(clock.time(57.25), 57.25);
    // Ending an endless play does not mark it ended, so the still time below remains 1.6 instead
    // of moving to a last frame.
    clock.end();
    EXPECT_FALSE(clock.ended());
    EXPECT_FALSE(clock.shouldRun(true, true, false));    // Reduce Motion
    EXPECT_FALSE(clock.shouldRun(true, false, true));    // static rendering
    EXPECT_FALSE(clock.shouldRun(false, false, false));  // off screen
    EXPECT_DOUBLE_EQ(clock.stillTime(), 1.6);
    EXPECT_TRUE(ArtPlay::endless() == ArtPlay::endless());
    EXPECT_TRUE(ArtPlay::once(2) == ArtPlay::once(2));
    EXPECT_FALSE(ArtPlay::once(2) == ArtPlay::once(3));
    EXPECT_FALSE(ArtPlay::once(2) == ArtPlay::endless());
}

class RecordingArt : public ArtView {
  public:
    using ArtView::ArtView;
    void paintArt(QPainter&, const QSizeF&, double t, bool) const override { last = t; }
    // paintArt is const, so the field it writes has to be mutable. It stays -1 until something is
    // painted.
    mutable double last = -1;
};

TEST(ArtView, StillUnderStaticRenderingAndRunsOnlyWhileShown) {
    QWidget host;
    host.resize(200, 150);
    // The host owns the view as its parent and deletes it, so the raw pointer is valid only while
    // the host lives.
    auto* art = new RecordingArt(ArtView::Clock::timeline, true, ArtPlay::endless(), 1.6, &host);
    art->resize(200, 150);
    EXPECT_FALSE(art->isRunning());
    EXPECT_DOUBLE_EQ(art->currentTime(), 1.6);
    host.show();
    EXPECT_TRUE(art->isRunning());
    // A fresh run starts near 0, so a value under 1 tells it apart from the still time of 1.6.
    EXPECT_LT(art->currentTime(), 1.0);
    AppEnvironment::setStaticRendering(&host, true);
    EXPECT_FALSE(art->isRunning());
    EXPECT_DOUBLE_EQ(art->currentTime(), 1.6);
    // An empty value removes the host's override, and the view below it runs again without being
    // shown anew.
    AppEnvironment::setStaticRendering(&host, std::nullopt);
    EXPECT_TRUE(art->isRunning());
    art->setLive(false);
    EXPECT_FALSE(art->isRunning());
    host.hide();
}

TEST(ArtView, AOncePictureEndsOnItsLastFrameForGood) {
    QWidget host;
    auto* art = new RecordingArt(ArtView::Clock::timeline, true, ArtPlay::once(0.05), 0.7, &host);
    host.show();
    ASSERT_TRUE(art->isRunning());
    // The wait handles events, so the run can finish, and returns as soon as it has; the long
    // limit matters only on a slow machine.
    ASSERT_TRUE(QTest::qWaitFor([&] { return art->hasEnded(); }, 120000));
    EXPECT_FALSE(art->isRunning());
    EXPECT_DOUBLE_EQ(art->currentTime(), 0.05);
    // Switching static rendering on and off restarts an endless picture, but must not replay one
    // that has ended.
    AppEnvironment::setStaticRendering(&host, true);
    AppEnvironment::setStaticRendering(&host, std::nullopt);
    EXPECT_FALSE(art->isRunning());  // it plays once per view
    EXPECT_DOUBLE_EQ(art->currentTime(), 0.05);
}

TEST(ArtView, LeavingTheRunBeforeTheEndStartsAgainFromZero) {
    QWidget host;
    auto* art = new RecordingArt(ArtView::Clock::timeline, true, ArtPlay::once(30), 0.7, &host);
    host.show();
    host.hide();
    EXPECT_FALSE(art->hasEnded());
    // The run was cut short, so the still frame is the given 0.7 and not the end at 30.
    EXPECT_DOUBLE_EQ(art->currentTime(), 0.7);
    host.show();
    EXPECT_TRUE(art->isRunning());
    EXPECT_LT(art->currentTime(), 1.0);
}

TEST(ArtView, AWallClockStillFrameIsTimeZero) {
    RecordingArt art(ArtView::Clock::wall, false, ArtPlay::endless(), 0);
    art.resize(10, 10);
    art.show();
    EXPECT_FALSE(art.isRunning());
    EXPECT_EQ(art.currentTime(), 0.0);
    art.setLive(true);
    EXPECT_TRUE(art.isRunning());
    EXPECT_GT(art.currentTime(), 8e8);  // seconds since 2001
}

TEST(ArtCanvas, FitsTheLargestFourByThreeRectangle) {
    struct Case {
        QSizeF room;
        QRectF rect;
        double scale;
    } cases[] = {
        {{640, 480}, {0, 0, 640, 480}, 2},
        {{400, 240}, {40, 0, 320, 240}, 1},
        {{320, 120}, {80, 0, 160, 120}, 0.5},
    };
    for (const Case& c : cases) {
        const ArtCanvas::Fit f = ArtCanvas::fit(c.room);
        EXPECT_EQ(f.rect, c.rect) << c.room.width();
        EXPECT_DOUBLE_EQ(f.scale, c.scale);
    }
}

TEST(ArtPieces, GeometryOfLineStarSwitchAndGlass) {
    EXPECT_TRUE(artLine({{4, 4}}).boundingRect().isEmpty());
    const QPainterPath three = artLine({{0, 0}, {10, 0}, {10, 10}});
    EXPECT_EQ(three.elementCount(), 3);
    EXPECT_EQ(QPointF(three.elementAt(2)), QPointF(10, 10));  // ends there, no closing line
    const QRectF star = artStar(50, 60, 10).boundingRect();
    EXPECT_NEAR(star.left(), 40, 1e-9);
    EXPECT_NEAR(star.bottom(), 70, 1e-9);
    // This point is about 9.9 from the centre, inside a circle of radius 10 but outside the star.
    EXPECT_FALSE(artStar(50, 60, 10).contains(QPointF(57, 53)));  // concave sides
    EXPECT_EQ(artSwitchFrame(10, 20, 0), (ArtSwitchFrame{0, {17, 27}}));
    EXPECT_EQ(artSwitchFrame(10, 20, 1), (ArtSwitchFrame{1, {29, 27}}));
    EXPECT_DOUBLE_EQ(artGlassRim(124, 18), 88);
}

TEST(ArtSprite, GlowsAreBlurredOnceAndReused) {
    QImage image(100, 100, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // The count covers the whole process and may already include other sprites, so only its growth
    // is checked.
    const int before = ArtSprite::cachedCount();
    for (int frame = 0; frame < 5; ++frame) {
        // Each frame starts clear, so the pixels read at the end hold one glow, not five on top of
        // each other.
        image.fill(Qt::transparent);
        QPainter p(&image);
        // The rectangle moves left by one each frame but keeps its size, so a sprite must be
        // reused wherever it is drawn.
        ArtSprite::drawBlurred(p, ArtSprite::Shape::ellipse, QRectF(32 - frame, 40, 40, 20), 0, 7,
                               Qt::black);
    }
    EXPECT_EQ(ArtSprite::cachedCount(), before + 1);
    // Soft: the centre is dark, the edge of the ellipse half way, well outside it clear.
    EXPECT_GT(qAlpha(image.pixel(52, 50)), 200);
    // The last ellipse ends at y 60, so 61 lies on its soft edge, while 90 is 30 below it and
    // beyond the reach of the blur.
    EXPECT_GT(qAlpha(image.pixel(52, 61)), 20);
    EXPECT_LT(qAlpha(image.pixel(52, 61)), 200);
    EXPECT_EQ(qAlpha(image.pixel(52, 90)), 0);
}

}  // namespace
}  // namespace tovra::ui
