/*
 * Draws a drive with a status badge from nothing but a state flag, a time and the colours. frame()
 * turns seconds into opacities, scales and angles, and paint() places the shapes from them, so it
 * keeps no state between pictures. The flag picks the branch in both and also sets how long the
 * timeline runs, which is why changing it resets the timeline as well.
 */
#include "app/ui/art/DriveAccessArt.h"

#include <QLinearGradient>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/ui/motion/ArtCurve.h"

namespace tovra::ui {
namespace {}  // namespace

DriveAccessArt::Frame DriveAccessArt::frame(bool granted, double t) {
    const ArtCurve linear = ArtCurve::linear();
    const ArtCurve easeOut = ArtCurve::easeOut();
    const ArtCurve back = ArtCurve::back();
    const ArtCurve standard = ArtCurve::standard();
    Frame f;
    f.shadow = linear(t / 0.6);
    f.drive = easeOut(t / 0.6);
    if (granted) {
        f.sweep = standard((t - 0.7) / 1.1);
        f.light = linear((t - 0.9) / 0.3);
        f.ripple = easeOut((t - 0.8) / 0.9);
        // At ripple 0 the formula gives 0.7, so the ring is held invisible until its own start at
        // 0.8 s.
        f.rippleOpacity = t < 0.8 ? 0 : (1 - f.ripple) * 0.7;
        f.check = ArtCurve::softEaseOut()((t - 0.75) / 0.4);
        f.badgeScale = 0.5 + 0.5 * back((t - 0.35) / 0.55);
        f.badgeOpacity = std::min(linear((t - 0.35) / 0.3), 1.0);
    } else {
        // The locked cycle starts at 1 s and lasts 3.2 s. The sheen crosses in the first 0.4 of
        // it, 1.28 s, then stays at 1, where paint() skips it. At 4.2 s, the end of the play, q is
        // back at 0, which is also out of sight.
        const double q = t < 1 ? 0 : std::fmod(t - 1, 3.2) / 3.2;
        f.sweep = artKeys(q, {{0, 0}, {0.4, 1}, {1, 1}}, standard);
        // Swings between 1 and 0.35 every 1.6 s. The cosine starts at its peak, so there is no
        // jump at 1 s, and two whole pulses bring it back to 1 at 4.2 s.
        f.light = t < 1 ? 1 : 0.675 + 0.325 * std::cos(2 * std::numbers::pi * (t - 1) / 1.6);
        // The padlock rests for 0.7 of its cycle, so it first shakes at 1.2 + 2.24 = 3.44 s and is
        // almost level again when the play ends at 4.2 s.
        const double w = t < 1.2 ? 0 : std::fmod(t - 1.2, 3.2) / 3.2;
        f.lockDegrees = artKeys(
            w, {{0, 0}, {0.7, 0}, {0.76, -9}, {0.82, 7}, {0.88, -4}, {0.94, 0}, {1, 0}}, linear);
        const double a = t - 0.45;
        f.badgeScale = 0.5 + 0.5 * back(a / 0.55);
        f.badgeOpacity = std::min(linear(a / 0.3), 1.0);
    }
    return f;
}

void DriveAccessArt::paint(QPainter& painter, const QSizeF& room, bool granted, double t,
                           ArtColors c) {
    const Frame f = frame(granted, t);
    const QColor state =
        artColor(granted ? AppPalette::accentConfirm : AppPalette::accentWarning, c);
    painter.save();
    ArtCanvas::apply(painter, room);

    painter.save();
    painter.setOpacity(f.shadow);
    artShadow(painter, 160, 206, 92, 7, c);
    painter.restore();

    // The drive, in its own 192 × 104 frame with the top-left corner at (64, 84).
    painter.save();
    painter.setOpacity(f.drive);
    // Starts 14 points low and reaches y = 84 when drive is 1. The sheen below shares this origin
    // and opacity; the badge, drawn after the restore, does not rise with the drive.
    painter.translate(64, (1 - f.drive) * 14 + 84);
    const QPainterPath outline = artRoundedRect(0, 0, 192, 104, 24);
    artGlass(painter, outline, QRectF(0, 0, 192, 104), c, 148);
    const QPainterPath slot = artCentredRect(96, 76, 164, 28, 14);
    artFill(painter, slot, artFaint(c));
    artStroke(painter, slot, artHairline(c), 1);
    artFill(painter, artCentredRect(61, 76, 58, 6, 3), artBarColor(c));
    QPainterPath light;
    light.addEllipse(QPointF(158, 76), 4.5, 4.5);
    artFill(painter, light, artFade(state, f.light));
    {
        const double x = 280 * f.sweep - 40;
        // At both ends of the sweep the slanted strip lies just outside the drive: it reaches
        // about 40 points sideways from its centre, so −40 and 240 show nothing and are skipped.
        if (x > -40 && x < 240) {
            painter.save();
            // The clip is set before the move and turn, so it stays in the drive's frame while the
            // strip slides under it. The strip is 150 high so that it still spans the 104 point
            // drive when tilted.
            painter.setClipPath(outline, Qt::IntersectClip);
            painter.translate(x, 52);
            painter.rotate(18);
            QLinearGradient sheen(QPointF(-22, 0), QPointF(22, 0));
            sheen.setColorAt(0, QColor::fromRgbF(1, 1, 1, 0));
            sheen.setColorAt(0.5, QColor::fromRgbF(1, 1, 1, 0.55f));
            sheen.setColorAt(1, QColor::fromRgbF(1, 1, 1, 0));
            painter.fillRect(QRectF(-22, -75, 44, 150), sheen);
            painter.restore();
        }
    }
    painter.restore();

    // The centre of the badge, on the drive's top edge near its right corner, in the coordinates
    // of the whole picture.
    const QPointF at(236, 84);
    if (granted && f.rippleOpacity > 0) {
        painter.save();
        painter.setOpacity(f.rippleOpacity);
        // The ring starts at the badge's own radius of 36 and grows to 57.6. It is drawn before
        // the badge, which therefore covers its inner part.
        artScaleAbout(painter, at, 1 + 0.6 * f.ripple, 1 + 0.6 * f.ripple);
        QPainterPath ring;
        ring.addEllipse(at, 36, 36);
        artStroke(painter, ring, artColor(AppPalette::accentConfirm, c), 2, Qt::FlatCap);
        painter.restore();
    }
    painter.save();
    artScaleAbout(painter, at, f.badgeScale, f.badgeScale);
    // The bounds leave 4 points around the 72 point badge. The granted branch returns early, so
    // the padlock code below runs for the locked state alone.
    artGroup(painter, QRectF(196, 44, 80, 80), f.badgeOpacity, [&](QPainter& p) {
        const QRectF badge(200, 48, 72, 72);
        if (granted) {
            artBadge(p, badge, artColor(AppPalette::accentConfirm, c),
                     artColor(AppPalette::accentConfirmDeep, c));
            artStroke(p, artTrimmedLine({{221, 85}, {232, 96}, {252, 74}}, f.check), Qt::white, 8);
            return;
        }
        artBadge(p, badge, artColor(AppPalette::accentWarning, c),
                 artColor(AppPalette::accentWarningDeep, c));
        // Turns about (236, 66), the top of the shackle, so the padlock swings as if hung there.
        // The badge is already drawn and stays upright.
        p.translate(236, 66);
        p.rotate(f.lockDegrees);
        p.translate(-236, -66);
        const QColor ink = artColor(AppPalette::ink, c);
        // The legs end at y = 82, one point below the top of the body at 81, so the body drawn
        // next hides their ends.
        QPainterPath shackle(QPointF(227, 82));
        shackle.lineTo(227, 75);
        shackle.arcTo(QRectF(227, 66, 18, 18), 180, -180);
        shackle.lineTo(245, 82);
        artStroke(p, shackle, ink, 4.5, Qt::RoundCap, Qt::MiterJoin);
        artFill(p, artCentredRect(236, 92, 28, 22, 6), ink);
        QPainterPath hole;
        hole.addEllipse(QPointF(236, 90), 3, 3);
        // The keyhole uses the badge's own yellow, so it looks cut through the body.
        const QColor yellow = artColor(AppPalette::accentWarning, c);
        artFill(p, hole, yellow);
        artFill(p, artCentredRect(236, 94, 3, 6, 1.5), yellow);
    });
    painter.restore();
    painter.restore();
}

DriveAccessArt::DriveAccessArt(bool granted, bool live, QWidget* parent)
    : ArtView(Clock::timeline, live, play(granted), still(granted), parent), granted_(granted) {}

void DriveAccessArt::setGranted(bool granted) {
    // Setting the same state again must not restart the entrance. The flag changes before the
    // reset so that a repaint already finds the new state.
    if (granted != granted_) {
        granted_ = granted;
        resetTimeline(play(granted), still(granted));
    }
}

void DriveAccessArt::paintArt(QPainter& painter, const QSizeF& size, double t, bool dark) const {
    paint(painter, size, granted_, t, ArtColors{dark});
}

}  // namespace tovra::ui
