/*
 * Pins the onboarding drawings at chosen moments and then renders them. Each drawing has a static
 * frame function that turns a time in seconds into plain numbers such as opacity, scale and
 * position, so most tests need neither a widget nor a clock. They look at the still picture, the
 * entrance, and for looping drawings the moments on both sides of the seam. The last two tests
 * draw real art objects, first comparing small renderings with a large one and then saving
 * pictures.
 */
#include <gtest/gtest.h>

#include <QPainter>
#include <memory>
#include <vector>

#include "app/ui/art/DragIntoListArt.h"
#include "app/ui/art/DriveAccessArt.h"
#include "app/ui/art/MenuBarDropArt.h"
#include "app/ui/art/PrivacyShieldArt.h"
#include "app/ui/art/TerminalArt.h"
#include "app/ui/tests/ArtScreens.h"

namespace tovra::ui {
namespace {

TEST(TerminalArt, TypingAdvancesInWholeSteps) {
    const auto early = TerminalArt::frame(0.3);
    EXPECT_EQ(early.typed, 0);
    EXPECT_TRUE(early.typingCursor);
    EXPECT_DOUBLE_EQ(early.typingCursorX, 77.5);
    const auto half = TerminalArt::frame(0.9);
    // Half of the 104 units are typed, which is 52. The cursor has meanwhile moved from 77.5 to
    // 133.5, which is 56, so its place is not simply the start plus the typed width.
    EXPECT_DOUBLE_EQ(half.typed * 104, 52);
    EXPECT_DOUBLE_EQ(half.typingCursorX, 133.5);
    EXPECT_DOUBLE_EQ(TerminalArt::frame(0.95).typed, 0.5);  // still the same step
    EXPECT_DOUBLE_EQ(TerminalArt::frame(1.3).typed, 1);
    EXPECT_FALSE(TerminalArt::frame(1.35).typingCursor);
}

TEST(TerminalArt, CursorBlinksAndTheStillFrameIsComplete) {
    // From 2 s the cursor is on for the first half of each second and off for the second half. At
    // 100.1 s the phase is 0.1, so it is on; the late time shows that the blinking does not run
    // out.
    struct Case {
        double t;
        bool on;
    } cases[] = {{1.99, false}, {2.0, true}, {2.49, true}, {2.5, false},
                 {2.99, false}, {3.2, true}, {3.7, false}, {100.1, true}};
    for (const Case& c : cases) {
        EXPECT_EQ(TerminalArt::frame(c.t).waitingCursor, c.on) << c.t;
    }
    const auto still = TerminalArt::frame(TerminalArt::still);
    EXPECT_DOUBLE_EQ(still.window, 1);
    EXPECT_DOUBLE_EQ(still.typed, 1);
    EXPECT_DOUBLE_EQ(still.output[0], 1);
    EXPECT_DOUBLE_EQ(still.output[1], 1);
    EXPECT_DOUBLE_EQ(still.success, 1);
    // The still picture is taken while the prompt is fading in, so it is the one part here that is
    // not at its full value.
    EXPECT_NEAR(still.prompt, 0.71, 0.01);
    EXPECT_TRUE(still.waitingCursor);
}

TEST(MenuBarDropArt, StillFrameAndSeamlessLoop) {
    const auto still = MenuBarDropArt::frame(MenuBarDropArt::still);
    EXPECT_DOUBLE_EQ(still.highlight, 1);
    EXPECT_DOUBLE_EQ(still.panelOpacity, 1);
    EXPECT_DOUBLE_EQ(still.panelScale, 1);
    EXPECT_DOUBLE_EQ(still.gauge, 0.78);
    for (double e : still.tiles) {
        EXPECT_DOUBLE_EQ(e, 1);
    }
    // Whatever differs across the loop's seam is invisible on both sides of it.
    const auto end = MenuBarDropArt::frame(MenuBarDropArt::period * 7 - 1e-9);
    const auto start = MenuBarDropArt::frame(MenuBarDropArt::period * 7);
    EXPECT_NEAR(end.highlight, start.highlight, 1e-6);
    EXPECT_NEAR(end.panelOpacity, 0, 1e-6);
    EXPECT_EQ(start.panelOpacity, 0);
    EXPECT_EQ(start.tiles[0], 0);
    // Tiles slide in one after another: tile 1 starts 0.03 of the loop after tile 0.
    const auto sliding = MenuBarDropArt::frame(0.2 * MenuBarDropArt::period);
    // One sample shows the stagger: tile 0 is ahead of tile 1, and tile 3 has not begun.
    EXPECT_GT(sliding.tiles[0], sliding.tiles[1]);
    EXPECT_EQ(sliding.tiles[3], 0);
}

TEST(PrivacyShieldArt, EntranceAndStillFrame) {
    const auto empty = PrivacyShieldArt::frame(0);
    EXPECT_EQ(empty.shadow, 0);
    EXPECT_EQ(empty.card, 0);
    EXPECT_EQ(empty.shieldOpacity, 0);
    for (double s : empty.starScale) {
        EXPECT_EQ(s, 0);
    }
    const auto still = PrivacyShieldArt::frame(PrivacyShieldArt::still);
    EXPECT_DOUBLE_EQ(still.card, 1);
    EXPECT_DOUBLE_EQ(still.shieldOpacity, 1);
    EXPECT_DOUBLE_EQ(still.shieldScale, 1);
    EXPECT_DOUBLE_EQ(still.check, 1);
    EXPECT_EQ(still.bob, 0);
    // The stars have sizes and opacities of their own in the still picture, so each is compared
    // within a tolerance, unlike the card and shield, which have arrived at 1.
    EXPECT_NEAR(still.starScale[0], 1.05, 0.03);
    EXPECT_DOUBLE_EQ(still.starOpacity[0], 1);
    EXPECT_NEAR(still.starScale[1], 1.25, 0.01);
    EXPECT_NEAR(still.starOpacity[1], 0.83, 0.01);
    EXPECT_NEAR(still.starScale[2], 1.19, 0.02);
    EXPECT_NEAR(still.starOpacity[2], 0.48, 0.01);
    // The bob: 0 to −4 points every 6 s after 1.6 s.
    EXPECT_NEAR(PrivacyShieldArt::frame(4.6).bob, -4, 1e-9);
    EXPECT_NEAR(PrivacyShieldArt::frame(7.6).bob, 0, 1e-9);
    // The shield overshoots on its way in.
    EXPECT_GT(PrivacyShieldArt::frame(0.95).shieldScale, 1.0);
}

TEST(DriveAccessArt, LockedAndGrantedFrames) {
    const auto locked = DriveAccessArt::frame(false, DriveAccessArt::still(false));
    EXPECT_NEAR(locked.badgeScale, 1.02, 0.02);
    EXPECT_DOUBLE_EQ(locked.badgeOpacity, 1);
    EXPECT_DOUBLE_EQ(locked.light, 1);
    EXPECT_DOUBLE_EQ(locked.sweep, 0);  // the sheen waits off the left edge
    EXPECT_EQ(locked.lockDegrees, 0);
    // Once per cycle the padlock swings to −9 degrees (at 0.76 of the cycle after 1.2 s).
    EXPECT_NEAR(DriveAccessArt::frame(false, 1.2 + 0.76 * 3.2).lockDegrees, -9, 1e-9);
    EXPECT_NEAR(DriveAccessArt::frame(false, 1.8).light, 0.35, 1e-9);  // the pulse's low
    const auto granted = DriveAccessArt::frame(true, DriveAccessArt::still(true));
    EXPECT_DOUBLE_EQ(granted.sweep, 1);
    EXPECT_DOUBLE_EQ(granted.light, 1);
    EXPECT_DOUBLE_EQ(granted.check, 1);
    EXPECT_NEAR(granted.rippleOpacity, 0, 1e-9);
    EXPECT_DOUBLE_EQ(granted.badgeScale, 1);
    EXPECT_EQ(DriveAccessArt::play(true), ArtPlay::once(1.8));
    // Locked, it holds after one cycle at the start of the next: padlock still, light full.
    EXPECT_EQ(DriveAccessArt::play(false), ArtPlay::once(4.2));
    // At 4.2 s the padlock is (4.2 - 1.2) / 3.2 = 0.94 through its cycle, so its angle gets half a
    // degree of tolerance, while sweep and light must match to 1e-9.
    const auto held = DriveAccessArt::frame(false, 4.2);
    EXPECT_NEAR(held.sweep, 0, 1e-9);
    EXPECT_NEAR(held.light, 1, 1e-9);
    EXPECT_NEAR(held.lockDegrees, 0, 0.5);
}

TEST(DragIntoListArt, LoopPhases) {
    const auto start = DragIntoListArt::frame(0);
    EXPECT_EQ(start.tileOpacity, 0);
    EXPECT_EQ(start.tile, QPointF(258, 214));
    EXPECT_EQ(start.zone, 1);
    const auto still = DragIntoListArt::frame(DragIntoListArt::still);
    // The tile has shrunk and moved from (258, 214) to (52, 168), the drop zone and pointer are
    // gone, and the new row's label and switch are fully in.
    EXPECT_DOUBLE_EQ(still.tileScale, 0.4545);
    EXPECT_EQ(still.tile, QPointF(52, 168));
    EXPECT_DOUBLE_EQ(still.labelScale, 1);
    EXPECT_DOUBLE_EQ(still.labelOpacity, 1);
    EXPECT_DOUBLE_EQ(still.newSwitch, 1);
    EXPECT_EQ(still.pointer, 0);
    EXPECT_EQ(still.zone, 0);
    // The seam: the shapes that change across it are transparent on both sides.
    const auto end = DragIntoListArt::frame(6 * 3 - 1e-9);
    EXPECT_NEAR(end.tileOpacity, 0, 1e-6);
    EXPECT_NEAR(end.labelOpacity, 0, 1e-6);
    EXPECT_NEAR(end.zone, 1, 1e-6);
    EXPECT_NEAR(end.newSwitch, DragIntoListArt::frame(6 * 3).newSwitch, 1e-6);
}

QImage appIcon() {
    QImage image(64, 48, QImage::Format_ARGB32_Premultiplied);  // not square on purpose
    // A new QImage holds undefined pixels, so it has to be cleared before the rounded shape leaves
    // its corners untouched.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(90, 120, 230));
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(0, 0, 64, 48), 12, 12);
    return image;
}

TEST(OnboardingArt, SmallDrawingsMatchALargeOneScaledDown) {
    // Times where a group of layers fades in or out, drawn at the small size of a step page and
    // at 0.5×, 1× and 2×.
    struct Case {
        const char* name;
        std::unique_ptr<ArtView> art;
        std::vector<double> times;
    };
    // A plain array builds each case in place. A vector filled from a braced list would have to
    // copy the cases, which their unique_ptr forbids.
    Case cases[] = {
        {"terminal", std::make_unique<TerminalArt>(false), {0.3, 1.5, 2.0}},
        {"menubar-drop", std::make_unique<MenuBarDropArt>(QImage(), false), {0.5, 1.3, 5.9}},
        {"privacy-shield", std::make_unique<PrivacyShieldArt>(false), {0.7, 0.8, 1.3}},
        {"drive-locked", std::make_unique<DriveAccessArt>(false, false), {0.5, 0.9}},
        {"drive-granted", std::make_unique<DriveAccessArt>(true, false), {0.5, 1.2}},
        {"drag-into-list", std::make_unique<DragIntoListArt>(appIcon(), false), {0.25, 3.5, 5.6}},
    };
    // 16 moments, two appearances and three ratios make 96 comparisons. EXPECT keeps going after a
    // failure, and the message names the combination.
    for (const Case& c : cases) {
        for (double t : c.times) {
            for (bool dark : {false, true}) {
                for (qreal ratio : {0.5, 1.0, 2.0}) {
                    // The permitted error depends on the ratio, so a drawing is not held to one
                    // limit at every pixel density.
                    EXPECT_LT(test::smallRenderError(*c.art, {160, 120}, t, dark, ratio),
                              test::smallRenderAllowance(ratio))
                        << c.name << " t=" << t << " dark=" << dark << " ratio=" << ratio;
                }
            }
        }
    }
}

// Saves pictures at telling moments and states no expectation of its own. Some times match frames
// checked above: 4.6 s is the top of the shield's bob and 1.8 s the end of the granted drawing's
// single run.
TEST(OnboardingArt, Screenshots) {
    const QSize size(320, 240);
    test::saveArt(TerminalArt(true), "terminal", size, {0.3, 0.9, 1.6, 2.2, 2.7});
    test::saveArt(MenuBarDropArt(QImage(), true), "menubar-drop", size, {0.5, 1.3, 1.8, 3.9, 5.9});
    test::saveArt(PrivacyShieldArt(true), "privacy-shield", size, {0.4, 0.9, 1.3, 1.6, 4.6});
    test::saveArt(DriveAccessArt(false, true), "drive-locked", size, {0.5, 0.9, 2.0, 3.9});
    test::saveArt(DriveAccessArt(true, true), "drive-granted", size, {0.5, 0.9, 1.2, 1.8});
    test::saveArt(DragIntoListArt(appIcon(), true), "drag-into-list", size,
                  {0.6, 2.4, 3.5, 4.2, 5.1});
    // A null image takes the place of the app icon, so the drawing without an icon gets a picture
    // too.
    test::saveArt(DragIntoListArt(QImage(), true), "drag-into-list-placeholder", size, {2.4});
}

}  // namespace
}  // namespace tovra::ui
