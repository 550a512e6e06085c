/*
 * Plays a card sliding up, a shield popping in over it with a check mark, and three stars. frame
 * gives each part its own start and length in seconds, overlapping the others, and paint turns the
 * result into a picture without keeping state. Painting runs from back to front: ground shadow,
 * card, shield, stars. Apart from the shield's slow bob, the motion ends at 2.1 s.
 */
#include "app/ui/art/PrivacyShieldArt.h"

#include <QLinearGradient>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/ui/motion/ArtCurve.h"

namespace tovra::ui {
namespace {

struct Star {
    double x, y, r;
    ColorPair color;
};
// The order here is the order of appearance: frame starts each star 0.15 s after the one before.
constexpr Star kStars[] = {{76, 118, 12, AppPalette::accentWarning},
                           {90, 153, 7, AppPalette::accentInfo},
                           {252, 71, 7, AppPalette::accentDanger}};

}  // namespace

const QPainterPath& PrivacyShieldArt::shield() {
    // Built once and shared by later calls. The outline is mirrored about x = 196, so a point
    // moved on one side needs its twin moved too.
    static const QPainterPath path = [] {
        QPainterPath p(QPointF(196, 96));
        p.cubicTo(214, 108, 232, 112, 244, 112);
        p.lineTo(244, 146);
        p.cubicTo(244, 176, 224, 196, 196, 206);
        p.cubicTo(168, 196, 148, 176, 148, 146);
        p.lineTo(148, 112);
        p.cubicTo(160, 112, 178, 108, 196, 96);
        p.closeSubpath();
        return p;
    }();
    return path;
}

PrivacyShieldArt::Frame PrivacyShieldArt::frame(double t) {
    const ArtCurve linear = ArtCurve::linear();
    const ArtCurve easeOut = ArtCurve::easeOut();
    Frame f;
    f.shadow = linear(t / 0.6);
    f.card = easeOut(t / 0.6);
    for (int i = 0; i < 3; ++i) {
        // The factor 2 makes each bar take 0.5 s; the third starts at 0.5 s and is full at 1 s.
        f.bars[i] = easeOut((t - (0.3 + 0.1 * i)) * 2);
    }
    f.shieldScale = 0.6 + 0.4 * ArtCurve::back()((t - 0.6) / 0.55);
    f.shieldOpacity = std::min(linear((t - 0.6) / 0.3), 1.0);
    // Moves between 0 and 4 points up every 6 s. The cosine starts at its peak, so the bob begins
    // at 1.6 s without a jump and is highest at 4.6 s.
    f.bob = t <= 1.6 ? 0 : -2 * (1 - std::cos(2 * std::numbers::pi * (t - 1.6) / 6));
    f.check = ArtCurve::softEaseOut()((t - 1) / 0.45);
    for (int i = 0; i < 3; ++i) {
        const double p = linear((t - (1.1 + 0.15 * i)) / 0.7);
        f.starScale[i] = artKeys(p, {{0, 0}, {0.6, 1.25}, {1, 1}}, easeOut);
        // Fully opaque at 0.6 of the star's time, just as its scale peaks at 1.25. For the first
        // star that is 1.52 s, and it settles to size 1 at 1.8 s.
        f.starOpacity[i] = std::min(p / 0.6, 1.0);
    }
    return f;
}

void PrivacyShieldArt::paint(QPainter& painter, const QSizeF& room, double t, ArtColors c) {
    const Frame f = frame(t);
    painter.save();
    ArtCanvas::apply(painter, room);

    // Painted outside the card's transform, so the shadow stays on the ground while the card rises
    // its last 14 points.
    painter.save();
    painter.setOpacity(f.shadow);
    artShadow(painter, 166, 214, 84, 7, c);
    painter.restore();

    painter.save();
    painter.setOpacity(f.card);
    painter.translate(0, (1 - f.card) * 14);
    artGlassRect(painter, 96, 30, 124, 164, 18, c);
    const double ys[] = {58, 76, 94};
    const double ws[] = {60, 84, 68};
    for (int i = 0; i < 3; ++i) {
        if (f.bars[i] > 0) {
            artBar(painter, 116, ys[i], ws[i] * f.bars[i], 8, artBarColor(c), 4);
        }
    }
    painter.restore();

    painter.save();
    // Translating before scaling keeps the bob in canvas points, whatever the shield's scale.
    painter.translate(0, f.bob);
    artScaleAbout(painter, QPointF(196, 162), f.shieldScale, f.shieldScale);
    artGroup(painter, QRectF(140, 90, 112, 124), f.shieldOpacity, [&](QPainter& p) {
        QLinearGradient body(QPointF(196, 96), QPointF(196, 206));
        body.setColorAt(0, artColor(AppPalette::accentConfirm, c));
        body.setColorAt(1, artColor(AppPalette::accentConfirmDeep, c));
        p.fillPath(shield(), body);
        // The white gloss fades out at y 150, about halfway down the shield, and leaves the lower
        // half in the body colours.
        QLinearGradient gloss(QPointF(196, 96), QPointF(196, 150));
        gloss.setColorAt(0, QColor::fromRgbF(1, 1, 1, 0.4f));
        gloss.setColorAt(1, QColor::fromRgbF(1, 1, 1, 0));
        p.fillPath(shield(), gloss);
        artStroke(p, shield(), QColor::fromRgbF(1, 1, 1, 0.45f), 1.5, Qt::FlatCap, Qt::MiterJoin);
        QPainterPath arc(QPointF(156, 118));
        arc.cubicTo(170, 117, 182, 112, 196, 104);
        artStroke(p, arc, QColor::fromRgbF(1, 1, 1, 0.75f), 3, Qt::RoundCap, Qt::MiterJoin);
        artStroke(p, artTrimmedLine({{176, 150}, {191, 165}, {218, 136}}, f.check), Qt::white, 9);
    });
    painter.restore();
    // The shield's transform has been restored by now, so the stars don't bob with it.
    for (int i = 0; i < 3; ++i) {
        // Stars that have not started are skipped, which also avoids painting through a transform
        // of scale 0.
        if (f.starScale[i] <= 0 || f.starOpacity[i] <= 0) {
            continue;
        }
        const Star& s = kStars[i];
        painter.save();
        painter.setOpacity(f.starOpacity[i]);
        artScaleAbout(painter, QPointF(s.x, s.y), f.starScale[i], f.starScale[i]);
        artFill(painter, artStar(s.x, s.y, s.r), artColor(s.color, c));
        painter.restore();
    }
    painter.restore();
}

PrivacyShieldArt::PrivacyShieldArt(bool live, QWidget* parent)
    : ArtView(Clock::timeline, live, ArtPlay::once(settled), still, parent) {}

void PrivacyShieldArt::paintArt(QPainter& painter, const QSizeF& size, double t, bool dark) const {
    paint(painter, size, t, ArtColors{dark});
}

}  // namespace tovra::ui
