/*
 * Draws up to four scan segments as planets circling a glass disc. frame computes each planet from
 * its segment and the time; after the segments change, blend mixes in the sizes, opacities and
 * orbits of the earlier set as a spring runs. setSegments stores that earlier set in from_, and
 * paintArt blends against it before painting. paint draws the orbit lines, the planets and then
 * the disc.
 */
#include "app/ui/art/OrbitRings.h"

#include <QPainter>
#include <QRadialGradient>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/ui/art/ArtKit.h"
#include "app/ui/material/AppGlass.h"
#include "app/ui/motion/AppMotion.h"
#include "app/ui/motion/ArtCurve.h"

namespace tovra::ui {
namespace {

constexpr double kScene = 520;

}  // namespace

std::vector<OrbitRings::Planet> OrbitRings::frame(const std::vector<ScanSegment>& segments,
                                                  double t) {
    // Sizes are relative to the heaviest segment: a found one at L gets 52 units, one at half of L
    // gets 35, and one not found stays at 10.
    const double L = largestWeight(segments);
    std::vector<Planet> out;
    for (std::size_t k = 0; k < std::min<std::size_t>(segments.size(), 4); ++k) {
        const ScanSegment& s = segments[k];
        const double i = double(k);
        // From the outside in, the orbits are 240, 196, 152 and 108 units and a turn takes 18, 25,
        // 32 and 39 s.
        const double period = 7 * i + 18;
        // The angle amounts to (t - 5i) / period turns, less a quarter turn so that 0 is at the
        // top. At t = 0 the second planet is therefore 5/25 of a turn, or 72 degrees, short of the
        // top.
        out.push_back(
            {s.id, s.tint, kScene / 2 - (44 * i + 20), s.found ? 18 + 34 * s.weight / L : 10,
             s.found || s.active ? 1.0 : 0.3,
             2 * std::numbers::pi * (artFrac(t / period) - 5 * i / period) - std::numbers::pi / 2});
    }
    return out;
}

void OrbitRings::blend(std::vector<Planet>& planets, const std::vector<Planet>& from, double k) {
    // A spring that overshoots 1 counts as arrived, so planets don't swing past their target.
    if (k >= 1) {
        return;
    }
    // Angles are left alone, so planets keep circling by the clock during a change. One that
    // exists only in `from` is gone at once, with no fade.
    for (Planet& p : planets) {
        auto old =
            std::find_if(from.begin(), from.end(), [&](const Planet& o) { return o.id == p.id; });
        if (old == from.end()) {
            p.opacity *= std::clamp(k, 0.0, 1.0);
            continue;
        }
        // From 10 to 52 units, k = 0.5 gives 31.
        p.diameter = old->diameter + (p.diameter - old->diameter) * k;
        p.opacity = old->opacity + (p.opacity - old->opacity) * k;
        p.orbitRadius = old->orbitRadius + (p.orbitRadius - old->orbitRadius) * k;
    }
}

QRectF OrbitRings::disc(const QSizeF& size) {
    const double s = std::min(size.width(), size.height());
    // About 113 points wide in a 420-point view. This scales with the whole view, while paint
    // gives the orbits a smaller factor.
    const double d = 140 * s / kScene;
    return {(size.width() - d) / 2, (size.height() - d) / 2, d, d};
}

void OrbitRings::paint(QPainter& painter, const QSizeF& size, const std::vector<Planet>& planets,
                       bool dark, bool opaqueGlass, Layers& layers) {
    const double s = std::min(size.width(), size.height());
    if (s <= 0) {
        return;
    }
    // The outer planet, at its largest, reaches 6 points past the scene; its glow (a fixed 12
    // points) fades out beyond that. The orbits are scaled to leave that room inside the view.
    const double glow = 12;
    // The max stops the scale from turning negative in views too small for the glow.
    const double u = std::max(0.0, s - 2 * artShadowReach(glow)) / (kScene + 2 * 6);
    const QPointF c(size.width() / 2, size.height() / 2);
    const QRectF square(c.x() - s / 2, c.y() - s / 2, s, s);
    layers.orbits.draw(painter, square.adjusted(-1, -1, 1, 1),
                       qHashMulti(0, s, dark, planets.size()), [&](QPainter& p) {
                           for (const Planet& planet : planets) {
                               const double R = planet.orbitRadius * u;
                               QPainterPath orbit;
                               orbit.addEllipse(c, R, R);
                               artStroke(p, orbit, artColor(AppPalette::textPrimary, dark, 0.07),
                                         1);
                           }
                       });
    for (const Planet& p : planets) {
        const double R = p.orbitRadius * u;
        const double d = p.diameter * u;
        const QPointF at(c.x() + R * std::cos(p.angle), c.y() + R * std::sin(p.angle));
        const QRectF box(at.x() - d / 2, at.y() - d / 2, d, d);
        painter.save();
        painter.setOpacity(p.opacity);
        const QColor tint = p.tint.resolve(dark);
        artGlow(painter, box, -1, glow, tint);
        // The highlight sits up and left of the centre. The lower right rim is about 0.78 d away
        // from it, past the gradient's 0.7 d, and so gets the full shade.
        QRadialGradient ball(QPointF(box.x() + 0.32 * d, box.y() + 0.28 * d), 0.7 * d);
        ball.setColorAt(0, QColor::fromRgbF(1, 1, 1, 0.75f));
        ball.setColorAt(0.5, tint);
        ball.setColorAt(1, QColor::fromRgbF(0, 0, 0, 0.35f));
        QPainterPath planet;
        planet.addEllipse(box);
        painter.fillPath(planet, ball);
        artStroke(painter, planet, QColor::fromRgbF(1, 1, 1, 0.3f), 1);
        painter.restore();
    }
    // Drawn after the planets, so the disc and its shadow cover one that comes close. The area has
    // 20 more points below for the shadow's offset.
    const QRectF discBox = disc(size);
    layers.disc.draw(
        painter, discBox.adjusted(-70, -70, 70, 90), qHashMulti(0, s, dark, opaqueGlass),
        [&](QPainter& p) {
            QPainterPath discPath;
            discPath.addEllipse(discBox);
            artDropShadow(p, discPath, discBox, -1, 30, QColor::fromRgbF(0, 0, 0, 0.5f), {0, 20});
            artGlassDisc(p, discBox, discBox.width() / 2, 0.28, 0.04, opaqueGlass, dark);
        });
}

OrbitRings::OrbitRings(std::vector<ScanSegment> segments, bool live, QWidget* parent)
    : ArtView(Clock::wall, live, ArtPlay::endless(), 0, parent), segments_(std::move(segments)) {}

void OrbitRings::setSegments(std::vector<ScanSegment> segments) {
    // Setting equal segments must not restart the spring.
    if (segments == segments_) {
        return;
    }
    // A change in the middle of a spring starts from where the planets stand now.
    std::vector<Planet> now = frame(segments_, 0);
    // Time 0 will do for the frame above, as blend reads no angles from the earlier set. This has
    // to come before from_, segments_ and the change time are replaced, since it uses the old
    // values of all three.
    blend(now, from_, AppMotion::springValue(0.5, 0.9, sinceChange()));
    from_ = std::move(now);
    segments_ = std::move(segments);
    beginChange(AppMotion::springSettleTime(0.5, 0.9));
}

void OrbitRings::paintArt(QPainter& painter, const QSizeF& size, double t, bool dark) const {
    std::vector<Planet> planets = frame(segments_, t);
    const double since = sinceChange();
    // Until the first change from_ is empty, and a blend would treat the planets as new ones
    // fading in.
    if (since < 1e8) {
        blend(planets, from_, AppMotion::springValue(0.5, 0.9, since));
    }
    paint(painter, size, planets, dark, glassForm(this) == GlassForm::opaque, layers_);
}

}  // namespace tovra::ui
