/*
 * Places icons on two rings that turn in opposite directions and paints them around a glass disc.
 * paintArt builds a Frame for the current time and hands it to paintFrame, which draws the guide
 * rings, then the icons, then the disc. The Frame must be made with the same orbitSide that
 * paintFrame works out, because its positions are relative to that square. setIcons records how
 * many icons were there before, and the painting uses that to grow just the newcomers.
 */
#include "app/ui/art/IconOrbit.h"

#include <QPainter>
#include <QRadialGradient>
#include <cmath>
#include <numbers>

#include "app/ui/art/ArtKit.h"
#include "app/ui/material/AppGlass.h"
#include "app/ui/motion/ArtCurve.h"

namespace tovra::ui {
namespace {

constexpr double kIconOrbitDesign = 460;
constexpr double kPopSeconds = 0.18;
constexpr double kInnerOffset = 34.37746770784939;  // 0.6 radian
// An icon's shadow (radius 8, 6 points down) keeps its size as the picture scales.
constexpr double kIconShadow = 8;
constexpr double kIconShadowDrop = 6;

// The rings' square inside a view of this side, with the room an outer icon needs past its
// ring: half its 44-point edge (scaled with the rings) and then its shadow.
double orbitSide(double side) {
    const double shadow = artShadowReach(kIconShadow) + kIconShadowDrop;
    // Solves s + 44 * s / 460 = room for s, since half an icon sticks out at both ends of the
    // ring. A room of 504 points gives a square of 460; a view smaller than the shadows gives 0.
    return std::max(0.0, side - 2 * shadow) * kIconOrbitDesign / (kIconOrbitDesign + 44);
}

}  // namespace

// The outer ring takes 28 seconds for a turn and the inner one 20 seconds the other way. Angles
// start at the right and grow clockwise, as y points down: at t = 0 index 2 stands at 90 degrees,
// straight below the centre.
IconOrbit::Frame IconOrbit::frame(int iconCount, double side, double t) {
    const double scale = side / kIconOrbitDesign;
    Frame f;
    f.outerAngle = artFrac(t / 28) * 360;
    f.innerAngle = -artFrac(t / 20) * 360;
    const QPointF c(side / 2, side / 2);
    // At most 8 + 5 = 13 icons are placed; later ones in the list are left out. The spacing
    // depends on the slot count, not the icon count, so icons keep their slots as the list grows.
    for (int index = 0; index < std::min(iconCount, outerSlots + innerSlots); ++index) {
        const bool outer = index < outerSlots;
        const int i = outer ? index : index - outerSlots;
        const int slotCount = outer ? outerSlots : innerSlots;
        // At the design size the radii are 460 / 2 = 230 outside and (460 - 180) / 2 = 140 inside.
        const double R = (outer ? side : side - 180 * scale) / 2;
        const double theta = ((outer ? 0 : kInnerOffset) + double(i) / slotCount * 360 +
                              (outer ? f.outerAngle : f.innerAngle)) *
                             std::numbers::pi / 180;
        f.icons.push_back({index, c + QPointF(R * std::cos(theta), R * std::sin(theta)),
                           (outer ? 44 : 34) * scale, outer ? 1.0 : 0.85});
    }
    return f;
}

// Measured from the whole view, not from orbitSide, and given in view coordinates: a 460-point
// square has a disc of 460 - 340 = 120 points. contentRect returns the same rectangle, so the
// content follows any change made here.
QRectF IconOrbit::disc(const QSizeF& size) {
    const double side = std::min(size.width(), size.height());
    const double d = side - 340 * side / kIconOrbitDesign;
    return {(size.width() - d) / 2, (size.height() - d) / 2, d, d};
}

void IconOrbit::paintFrame(QPainter& painter, const QSizeF& size, const Frame& f, bool dark,
                           bool opaqueGlass) const {
    const double side = orbitSide(std::min(size.width(), size.height()));
    if (side <= 0) {
        return;
    }
    const double scale = side / kIconOrbitDesign;
    painter.save();
    painter.translate((size.width() - side) / 2, (size.height() - side) / 2);
    const QPointF c(side / 2, side / 2);
    guides_.draw(painter, QRectF(-1, -1, side + 2, side + 2), qHashMulti(0, side, dark),
                 [&](QPainter& p) {
                     for (double d : {side, side - 180 * scale}) {
                         QPainterPath guide;
                         guide.addEllipse(c, d / 2, d / 2);
                         artStroke(p, guide, artColor(AppPalette::textPrimary, dark, 0.07), 1);
                     }
                 });
    const double pop = ArtCurve::softEaseOut()(sinceChange() / kPopSeconds);
    for (const Placed& p : f.icons) {
        // Indexes from shownBefore_ on are the new icons and share one pop value for size and
        // opacity; the others stay at full size.
        const double grow = p.index >= shownBefore_ ? pop : 1.0;
        if (grow <= 0 || std::size_t(p.index) >= icons_.size()) {
            // The frame comes from the caller and may name more icons than the view holds, so the
            // index is checked before it is used below.
            continue;
        }
        painter.save();
        painter.setOpacity(p.opacity * grow);
        const double edge = p.edge * std::max(grow, 0.00001);
        // The ring turns and each icon turns back, so icons stay upright.
        artIcon(painter, icons_[std::size_t(p.index)],
                QRectF(p.centre.x() - edge / 2, p.centre.y() - edge / 2, edge, edge), kIconShadow,
                QColor::fromRgbF(0, 0, 0, 0.4f), {0, kIconShadowDrop});
        painter.restore();
    }
    painter.restore();
    // disc works in view coordinates, so the shift to the rings' square must be undone first.
    const QRectF box = disc(size);
    // A soft shadow under the disc gives it body where light glass on a light page would show
    // only its outline.
    const double shadow = 24 * scale;
    const QPointF drop(0, 12 * scale);
    // The layer's rectangle has to hold the shadow as well as the disc, with the drop added at the
    // bottom edge only.
    const double reach = artShadowReach(shadow) + 1;
    disc_.draw(painter, box.adjusted(-reach, -reach, reach, reach + drop.y()),
               qHashMulti(0, box.x(), box.y(), box.width(), dark, opaqueGlass), [&](QPainter& p) {
                   QPainterPath circle;
                   circle.addEllipse(box);
                   artDropShadow(p, circle, box, -1, shadow,
                                 QColor::fromRgbF(0, 0, 0, dark ? 0.5f : 0.22f), drop);
                   artGlassDisc(p, box, 60 * scale, 0.28, 0.04, opaqueGlass, dark);
               });
}

// The initial icons count as already in place, so none of them pops. shownBefore_ reads icons_
// after the move, which relies on icons_ being declared first.
IconOrbit::IconOrbit(std::vector<QImage> icons, bool live, QWidget* parent)
    : ArtView(Clock::wall, live, ArtPlay::endless(), 0, parent),
      icons_(std::move(icons)),
      shownBefore_(int(icons_.size())) {}

// Going from 3 to 5 icons sets shownBefore_ to 3, so indexes 3 and 4 pop in. A list of the same or
// a shorter length replaces the pictures at once, even if they differ.
void IconOrbit::setIcons(std::vector<QImage> icons) {
    const int before = int(icons_.size());
    icons_ = std::move(icons);
    if (int(icons_.size()) > before) {
        shownBefore_ = before;
        beginChange(kPopSeconds);
    } else {
        shownBefore_ = int(icons_.size());
        update();
    }
}

void IconOrbit::paintArt(QPainter& painter, const QSizeF& size, double t, bool dark) const {
    const double side = orbitSide(std::min(size.width(), size.height()));
    paintFrame(painter, size, frame(int(icons_.size()), side, t), dark,
               glassForm(this) == GlassForm::opaque);
}

}  // namespace tovra::ui
