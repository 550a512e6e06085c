/*
 * Draws a glass ball partly filled with waving liquid and eases the fill when the level changes.
 * setLevel retargets one tween; shownLevel and liquidOpacity both read it at the same elapsed
 * time, so height and fade stay in step. paintArt hands those values to the static paint, which
 * works from back to front: halos, shadow and glass, then the liquid, then glint and rim.
 */
#include "app/ui/art/LiquidSphere.h"

#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>
#include <cmath>
#include <numbers>

#include "app/ui/art/ArtKit.h"
#include "app/ui/material/AppGlass.h"

namespace tovra::ui {
namespace {

constexpr double kLevelSeconds = 0.8;
constexpr ArtCurve kLiquidSphereEaseInOut{0.42, 0, 0.58, 1};

}  // namespace

QPainterPath liquidWave(const QRectF& rect, double level, double phase) {
    const double y0 = rect.bottom() - rect.height() * level;
    QPainterPath path(QPointF(rect.left(), rect.bottom()));
    path.lineTo(rect.left(), y0);
    // Steps of 2% of the width, the last one put exactly on the right edge. In a rectangle 300
    // high at level 0.5 the line swings 7 points either side of bottom - 150. Phases 0 and 1 give
    // the same outline, so the drift repeats without a jump.
    for (int k = 0; k <= 50; ++k) {
        const double x = k == 50 ? 1.0 : k * 0.02;
        path.lineTo(rect.left() + rect.width() * x,
                    y0 + 7 * std::sin(2 * std::numbers::pi * (2 * x + phase)));
    }
    path.lineTo(rect.right(), rect.bottom());
    path.closeSubpath();
    return path;
}

double LiquidSphere::phaseAt(bool live, double t) {
    return live ? artFrac(t / 5) : 0.0;
}

void LiquidSphere::paint(QPainter& painter, const QSizeF& size, double level, const ColorPair& tint,
                         double phase, bool dark, bool opaqueGlass, Layers& layers,
                         double liquidOpacity) {
    const double s = std::min(size.width(), size.height());
    if (s <= 0) {
        return;
    }
    const QRectF ball((size.width() - s) / 2, (size.height() - s) / 2, s, s);
    const QPointF c = ball.center();
    QPainterPath circle;
    circle.addEllipse(ball);
    // Neither glass layer depends on level or phase, so both stay out of the key. Any new input
    // the two callbacks draw from has to go in.
    const size_t key = qHashMulti(0, s, dark, opaqueGlass, tint.resolve(dark).rgba());
    // The halos and the shadow reach beyond the ball (and the view).
    layers.under.draw(painter, ball.adjusted(-110, -110, 110, 140), key, [&](QPainter& p) {
        for (auto [pad, opacity] : {std::pair{28.0, 0.1}, std::pair{56.0, 0.05}}) {
            QPainterPath halo;
            halo.addEllipse(c, s / 2 + pad, s / 2 + pad);
            artStroke(p, halo, artColor(tint, dark, opacity), 1);
        }
        artDropShadow(p, circle, ball, -1, 50, artColor(tint, dark, 0.22), {0, 40});
        artAppGlass(p, circle, opaqueGlass, dark);
        // Centred 0.2 of the diameter below the ball with a radius of 0.7, the tinted glow rises
        // just to the ball's middle.
        QRadialGradient depth(QPointF(ball.x() + 0.5 * s, ball.y() + 1.2 * s), 0.7 * s);
        depth.setColorAt(0, artColor(tint, dark, 0.25));
        depth.setColorAt(1, artColor(AppPalette::textPrimary, dark, 0.02));
        p.fillPath(circle, depth);
    });
    // At level 0 the 7-point crests would still rise above the bottom, so the liquid is left out
    // altogether.
    if (level > 0 && liquidOpacity > 0) {
        painter.save();
        painter.setOpacity(painter.opacity() * liquidOpacity);
        QLinearGradient liquid(ball.topLeft(), ball.bottomLeft());
        liquid.setColorAt(0, artColor(tint, dark, 0.7));
        liquid.setColorAt(1, artColor(tint, dark, 0.92));
        painter.fillPath(liquidWave(ball, level, phase).intersected(circle), liquid);
        painter.restore();
    }
    layers.over.draw(painter, ball.adjusted(-1, -1, 1, 1), key, [&](QPainter& p) {
        p.save();
        p.setClipPath(circle);
        artGlint(p, QPointF(ball.x() + 0.38 * s, ball.y() + 0.16 * s), QSizeF(0.44 * s, 0.2 * s),
                 -22, 0.22 * s, 0.4);
        p.restore();
        // Stroked after the clip is lifted, or the outer half of the line would be cut off.
        artStroke(p, circle, artColor(AppPalette::textPrimary, dark, 0.16), 1);
    });
}

LiquidSphere::LiquidSphere(double level, ColorPair tint, bool live, QWidget* parent)
    : ArtView(Clock::wall, live, ArtPlay::endless(), 0, parent),
      level_{level, level},
      tint_(tint) {}

double LiquidSphere::shownLevel() const {
    return level_.at(sinceChange(), kLevelSeconds, kLiquidSphereEaseInOut);
}

void LiquidSphere::setLevel(double level) {
    if (level != level_.to) {
        // retarget needs the elapsed time of the change in progress, so it comes before
        // beginChange.
        level_.retarget(level, sinceChange(), kLevelSeconds, kLiquidSphereEaseInOut);
        beginChange(kLevelSeconds);
    }
}

double LiquidSphere::liquidOpacity() const {
    // Going from 0 to 0.6 returns k, from 0.6 to 0 returns 1 - k, and between two filled levels
    // the liquid stays fully opaque.
    const double k = kLiquidSphereEaseInOut(sinceChange() / kLevelSeconds);
    if (level_.from <= 0 && level_.to > 0) {
        return k;
    }
    if (level_.from > 0 && level_.to <= 0) {
        return 1 - k;
    }
    return level_.to > 0 ? 1.0 : 0.0;
}

void LiquidSphere::paintArt(QPainter& painter, const QSizeF& size, double t, bool dark) const {
    paint(painter, size, shownLevel(), tint_, phaseAt(isLive(), t), dark,
          glassForm(this) == GlassForm::opaque, layers_, liquidOpacity());
}

}  // namespace tovra::ui
