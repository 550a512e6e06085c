/*
 * Paints frosted glass over coloured glows in three steps: the glows and frost, a moving band of
 * light, and the rim. The first and last go through layers keyed by what they depend on, while the
 * band is drawn directly because it moves with time. Patches and clearing each keep an earlier
 * value and a target, and the shown value is worked out from the elapsed time at each paint. The
 * two changes are timed separately, so either can start while the other is under way.
 */
#include "app/ui/art/FrostPane.h"

#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>
#include <algorithm>
#include <cmath>

#include "app/ui/art/ArtKit.h"
#include "app/ui/material/AppGlass.h"
#include "app/ui/motion/AppMotion.h"
#include "app/ui/tokens/AppAppearance.h"

namespace tovra::ui {
namespace {

// Fractions of the pane's width and height. glows() indexes this by patch, so its limit of four
// must not exceed the entries here.
constexpr QPointF kCentres[] = {{0.25, 0.35}, {0.7, 0.6}, {0.85, 0.2}, {0.45, 0.85}};
constexpr double kClearSeconds = 0.9;
constexpr ArtCurve kFrostPaneEaseInOut{0.42, 0, 0.58, 1};

}  // namespace

std::vector<FrostPane::Glow> FrostPane::glows(const std::vector<FrostPatch>& patches,
                                              const QSizeF& size) {
    // The largest weight of all the patches, including those past the fourth, scales the radii.
    // The floor below keeps the division valid when the weights are all zero.
    double top = patches.empty() ? 1.0 : patches.front().weight;
    for (const FrostPatch& p : patches) {
        top = std::max(top, p.weight);
    }
    top = std::max(top, 0.0001);
    const double span = std::max(size.width(), size.height());
    std::vector<Glow> out;
    for (std::size_t i = 0; i < std::min<std::size_t>(patches.size(), 4); ++i) {
        // The radius runs from 0.55 to 1 of 0.3 × the longer side. In a 640 × 360 pane the
        // heaviest patch gets 192, one of half its weight 148.8 and one of zero weight 105.6, so a
        // patch never vanishes for being light.
        out.push_back({QPointF(kCentres[i].x() * size.width(), kCentres[i].y() * size.height()),
                       span * 0.3 * (0.55 + 0.45 * patches[i].weight / top), patches[i].tint});
    }
    return out;
}

FrostPane::Clearing FrostPane::clearingAt(double clearing, const QSizeF& size) {
    const double span = std::max(size.width(), size.height());
    // Half cleared, a 640 point span gives an outer radius of 256 and an inner one of 235.5. At 1
    // the inner radius is 0.736 of the longer side, more than half the diagonal of even a square
    // pane, so the corners are clear too.
    const double R = std::max(span * 0.8 * clearing, 1.0);
    return {0.92 * R, R, (1 - clearing) * 0.6, !(clearing > 0)};
}

double FrostPane::sweepOffset(double T, double height) {
    // One pass takes 3.2 s, eased in and out. The band is 120 high, so e = 0 puts it just above
    // the pane and e = 1 just below; the jump back between passes is not seen.
    const double p = artFrac(T / 3.2);
    const double e = p < 0.5 ? 2 * p * p : 1 - (2 - 2 * p) * (2 - 2 * p) / 2;
    return (height + 120) * e - height / 2 - 60;
}

FrostPane::FrostPane(std::vector<FrostPatch> patches, bool scanning, double clearing,
                     QWidget* parent)
    : ArtView(Clock::wall, scanning, ArtPlay::endless(), 0, parent),
      patches_(std::move(patches)),
      clearing_{clearing, clearing} {}

std::vector<FrostPatch> FrostPane::blend(std::vector<FrostPatch> to,
                                         const std::vector<FrostPatch>& from, double k) {
    // Cuts off any overshoot of the spring, so weights and colours do not pass their targets.
    if (k >= 1) {
        return to;
    }
    for (FrostPatch& p : to) {
        auto old = std::find_if(from.begin(), from.end(),
                                [&](const FrostPatch& o) { return o.id == p.id; });
        // A patch with no earlier match appears at its full weight at once, and one missing from
        // the new list is gone at once. A weight going from 0.2 to 0.6 reads 0.4 at k = 0.5.
        if (old != from.end()) {
            p.weight = old->weight + (p.weight - old->weight) * k;
            p.tint = artMix(old->tint, p.tint, k);
        }
    }
    return to;
}

std::vector<FrostPatch> FrostPane::shownPatches() const {
    return blend(patches_, patchesFrom_,
                 AppMotion::springValue(0.5, 0.9, now() - patchesChangedAt_));
}

void FrostPane::setPatches(std::vector<FrostPatch> patches) {
    if (patches == patches_) {
        return;
    }
    // Glows spring on a clock of their own, so a clearing change in flight keeps its ease.
    patchesFrom_ = shownPatches();
    // The starting point above is computed from the old list and old time, so both may change only
    // after it. This lets a change that arrives mid-spring continue from what is on screen.
    patchesChangedAt_ = now();
    patches_ = std::move(patches);
    keepAnimating(AppMotion::springSettleTime(0.5, 0.9));
}

double FrostPane::changeSeconds() const {
    return AppAppearance::reduceMotion() ? AppMotion::reducedFade().duration : kClearSeconds;
}

double FrostPane::shownClearing() const {
    return clearing_.at(sinceChange(), changeSeconds(), kFrostPaneEaseInOut);
}

void FrostPane::setClearing(double clearing) {
    // Compared with the target, not the shown value, so repeating a request does not restart the
    // ease. The elapsed time is read for retarget() before beginChange() is called.
    if (clearing != clearing_.to) {
        clearing_.retarget(clearing, sinceChange(), changeSeconds(), kFrostPaneEaseInOut);
        beginChange(changeSeconds());
    }
}

void FrostPane::paintArt(QPainter& painter, const QSizeF& size, double t, bool dark) const {
    if (size.isEmpty()) {
        return;
    }
    const QRectF rect(QPointF(0, 0), size);
    const QPainterPath outline = artRoundedRect(0, 0, size.width(), size.height(), 28);
    const double clearing = shownClearing();
    const std::vector<FrostPatch> patches = shownPatches();
    // The key covers the size, the theme, the clearing and each patch as shown. Anything else the
    // drawing below comes to depend on must be added, or an old picture could be kept.
    size_t key = qHashMulti(0, size.width(), size.height(), dark, clearing);
    for (const FrostPatch& p : patches) {
        key = qHashMulti(key, p.id, p.weight, p.tint.resolve(dark).rgba());
    }
    pane_.draw(painter, rect, key, [&](QPainter& p) {
        p.setClipPath(outline);
        p.fillRect(rect, dark ? QColor::fromRgbF(0.063f, 0.071f, 0.094f)
                              : AppPalette::bgSubtle.resolve(false));
        for (const Glow& g : glows(patches, size)) {
            QRadialGradient glow(g.centre, std::max(g.radius, 0.001));
            glow.setColorAt(0, g.tint.resolve(dark));
            // Ends on the same colour at zero alpha, so the fill beyond the radius adds nothing.
            glow.setColorAt(1, artFade(g.tint.resolve(dark), 0));
            p.fillRect(rect, glow);
        }
        // The frost is drawn into a picture of its own and masked there: the mask's gradient
        // clears a growing disc in the middle.
        ArtOffscreen frost = artOffscreen(p, rect);
        QPainter f;
        artBeginOffscreen(f, frost);
        const Clearing c = clearingAt(clearing, size);
        // The material thins as the clearing grows, but the grey on top keeps its strength and
        // goes only where the mask removes it.
        f.fillRect(rect, artColor(AppGlass::material(true), dark, c.material / 0.42));
        f.fillRect(rect, QColor::fromRgbF(0.84f, 0.84f, 0.84f, dark ? 0.18f : 0.42f));
        // The outer radius is never below 1, so without this test an uncleared pane would get a
        // small hole in its middle.
        if (!c.whole) {
            QRadialGradient mask(rect.center(), c.outer);
            mask.setColorAt(0, Qt::transparent);
            // Must match the 0.92 in clearingAt(), which sets the inner radius. DestinationIn
            // keeps the frost by the mask's alpha: none inside, all of it outside.
            mask.setColorAt(0.92, Qt::transparent);
            mask.setColorAt(1, Qt::black);
            f.setCompositionMode(QPainter::CompositionMode_DestinationIn);
            f.fillRect(rect, mask);
        }
        f.end();
        p.drawImage(frost.target(), frost.image);
    });
    if (isRunning()) {
        const double dy = sweepOffset(t, size.height());
        const QRectF band(0, size.height() / 2 + dy - 60, size.width(), 120);
        QLinearGradient light(band.topLeft(), band.bottomLeft());
        light.setColorAt(0, QColor::fromRgbF(1, 1, 1, 0));
        light.setColorAt(0.5, QColor::fromRgbF(1, 1, 1, 0.16f));
        light.setColorAt(1, QColor::fromRgbF(1, 1, 1, 0));
        QPainterPath strip;
        strip.addRect(band);
        // Intersecting the strip with the outline keeps the light inside the rounded corners
        // without a clip.
        painter.fillPath(strip.intersected(outline), light);
    }
    // The rim's key leaves out patches and clearing, so they do not force a redraw. The rectangle
    // is a point larger on each side because the stroke is centred on the outline and spills half
    // a point outside.
    rim_.draw(painter, rect.adjusted(-1, -1, 1, 1),
              qHashMulti(0, size.width(), size.height(), dark), [&](QPainter& p) {
                  p.strokePath(outline, QPen(artColor(AppPalette::strokeHairline, dark), 1,
                                             Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
                  QLinearGradient highlight(QPointF(0, 0), QPointF(0, size.height() / 2));
                  highlight.setColorAt(0, QColor::fromRgbF(1, 1, 1, 0.2f));
                  highlight.setColorAt(1, QColor::fromRgbF(1, 1, 1, 0));
                  // One point inside the outline, hence radius 27 rather than 28, which keeps the
                  // corners concentric.
                  p.strokePath(artRoundedRect(1, 1, size.width() - 2, size.height() - 2, 27),
                               QPen(QBrush(highlight), 1));
              });
}

}  // namespace tovra::ui
