/*
 * Draws the building blocks of the app's artwork with QPainter: faded theme colours, simple paths,
 * glass surfaces, shadows, switches, badges and icons. Colours are resolved from a light and dark
 * pair and then faded, paths are built apart from painting, and the larger pieces stack several
 * fills and strokes in a fixed order, the later ones covering the earlier. Blurred shadows are
 * handed to ArtSprite. Content that must fade as one is painted into an offscreen image first.
 * Helpers that change the painter's clip, hints or opacity restore it, whereas those that exist to
 * set a transform leave it in place for the caller.
 */
#include "app/ui/art/ArtKit.h"

#include <QLineF>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>
#include <algorithm>
#include <cmath>

#include "app/ui/art/ArtSprite.h"
#include "app/ui/material/AppGlass.h"

namespace tovra::ui {

// Multiplies the alpha the colour already has instead of replacing it: 0.5 faded by 0.5 gives
// 0.25. The clamp keeps the result a valid alpha when the opacity is above 1 or below 0.
QColor artFade(QColor color, double opacity) {
    color.setAlphaF(float(std::clamp(color.alphaF() * opacity, 0.0, 1.0)));
    return color;
}

// Blends the light and dark variants separately, so the result still follows the theme. k = 0
// gives a and k = 1 gives b; k isn't clamped, so a value outside that range extrapolates past
// them.
ColorPair artMix(const ColorPair& a, const ColorPair& b, double k) {
    auto mix = [k](const RGBA& x, const RGBA& y) {
        return RGBA{x.red + (y.red - x.red) * k, x.green + (y.green - x.green) * k,
                    x.blue + (y.blue - x.blue) * k, x.alpha + (y.alpha - x.alpha) * k};
    };
    return {mix(a.light, b.light), mix(a.dark, b.dark)};
}

QColor artColor(const ColorPair& pair, bool dark, double opacity) {
    return artFade(pair.resolve(dark), opacity);
}

QColor artColor(const ColorPair& pair, ArtColors c, double opacity) {
    return artColor(pair, c.dark, opacity);
}

namespace ArtCanvas {

// Takes the smaller ratio so that the whole canvas fits, and centres it. A room twice the canvas's
// width and three times its height gives scale 2, with the spare height split equally above and
// below. A negative room gives scale 0.
Fit fit(const QSizeF& room) {
    const double s = std::max(0.0, std::min(room.width() / width, room.height() / height));
    const QSizeF size(width * s, height * s);
    return {QRectF(QPointF((room.width() - size.width()) / 2, (room.height() - size.height()) / 2),
                   size),
            s};
}

// Moves before scaling, so the offset is in the room's units. The transform stays on the painter;
// a caller that needs the old one must save and restore around this.
void apply(QPainter& painter, const QSizeF& room) {
    const Fit f = fit(room);
    painter.translate(f.rect.topLeft());
    painter.scale(f.scale, f.scale);
}

}  // namespace ArtCanvas

// Four tips at distance r, joined by curves whose control point is the centre, which pulls the
// sides inward. With r = 8 the side from the top tip to the right one passes 2 right of and 2
// above the centre.
QPainterPath artStar(double x, double y, double r) {
    QPainterPath path(QPointF(x, y - r));
    const QPointF c(x, y);
    path.quadTo(c, QPointF(x + r, y));
    path.quadTo(c, QPointF(x, y + r));
    path.quadTo(c, QPointF(x - r, y));
    path.quadTo(c, QPointF(x, y - r));
    path.closeSubpath();
    return path;
}

// Leaves the path open. The first point has to be a move, or the line would start from the origin;
// an empty list gives an empty path.
QPainterPath artLine(std::initializer_list<QPointF> points) {
    QPainterPath path;
    bool first = true;
    for (const QPointF& p : points) {
        if (first) {
            path.moveTo(p);
            first = false;
        } else {
            path.lineTo(p);
        }
    }
    return path;
}

QPainterPath artRoundedRect(double x, double y, double w, double h, double radius) {
    QPainterPath path;
    // Limits the radius to half the shorter side, so a large radius gives a pill: a 26 by 14 bar
    // gets at most 7.
    const double r = std::min(radius, std::min(w, h) / 2);
    path.addRoundedRect(QRectF(x, y, w, h), r, r);
    return path;
}

QPainterPath artCentredRect(double cx, double cy, double w, double h, double radius) {
    return artRoundedRect(cx - w / 2, cy - h / 2, w, h, radius);
}

void artFill(QPainter& painter, const QPainterPath& path, const QColor& color) {
    if (color.alpha() == 0) {
        return;
    }
    painter.fillPath(path, color);
}

// The stroke is centred on the path, so half its width falls outside the shape.
void artStroke(QPainter& painter, const QPainterPath& path, const QColor& color, double width,
               Qt::PenCapStyle cap, Qt::PenJoinStyle join) {
    if (color.alpha() == 0) {
        return;
    }
    painter.strokePath(path, QPen(color, width, Qt::SolidLine, cap, join));
}

void artBar(QPainter& painter, double x, double y, double w, double h, const QColor& color,
            double radius) {
    artFill(painter, artRoundedRect(x, y, w, h, radius), color);
}

// Layers a base fill, a sheen fading downwards, a thin edge and a highlight, in that order. The
// sheen and highlight are placed from bounds, not from the path, so bounds must match the shape.
void artGlass(QPainter& painter, const QPainterPath& shape, const QRectF& bounds, ArtColors c,
              double rim) {
    artFill(painter, shape, artColor(c.dark ? AppPalette::bgCard : AppPalette::chart6, c, 0.94));
    QLinearGradient sheen(bounds.topLeft(), bounds.bottomLeft());
    const double sheenOpacity = c.dark ? 0.16 : 1.0;
    sheen.setColorAt(0, QColor::fromRgbF(1, 1, 1, float(sheenOpacity)));
    sheen.setColorAt(1, QColor::fromRgbF(1, 1, 1, 0));
    painter.fillPath(shape, sheen);
    artStroke(painter, shape,
              c.dark ? QColor::fromRgbF(1, 1, 1, 0.16f) : QColor::fromRgbF(0, 0, 0, 0.1f), 1);
    // rim is the highlight's length, centred near the top edge; 0 or less draws none. With a rim
    // of 20 and bounds centred on x = 50 it runs from 40 to 60.
    if (rim > 0) {
        const QRectF capsule(bounds.center().x() - rim / 2, bounds.top() + 0.5, rim, 2);
        artFill(painter, artRoundedRect(capsule.x(), capsule.y(), rim, 2, 1),
                QColor::fromRgbF(1, 1, 1, c.dark ? 0.4f : 1.0f));
    }
}

void artGlassRect(QPainter& painter, double x, double y, double w, double h, double radius,
                  ArtColors c) {
    artGlass(painter, artRoundedRect(x, y, w, h, radius), QRectF(x, y, w, h), c,
             artGlassRim(w, radius));
}

double artShadowOpacity(ArtColors c) {
    return c.dark ? 0.8 : 0.22;
}

// x and y are the ellipse's centre and rx and ry its half-axes, turned here into the box the
// sprite takes.
void artShadow(QPainter& painter, double x, double y, double rx, double ry, ArtColors c) {
    ArtSprite::drawBlurred(painter, ArtSprite::Shape::ellipse,
                           QRectF(x - rx, y - ry, 2 * rx, 2 * ry), 0, 7,
                           QColor::fromRgbF(0, 0, 0, float(artShadowOpacity(c))));
}

// The opacity is clamped but the knob's position isn't, so an animation that overshoots carries
// the knob along while the colour stays valid. For x = 0 the knob's centre goes from 7 to 19,
// which leaves 2 units on either side of its radius of 5 in the 26-wide track; on = 1.1 puts it at
// 20.2.
ArtSwitchFrame artSwitchFrame(double x, double y, double on) {
    return {std::clamp(on, 0.0, 1.0), QPointF(x + 7 + 12 * on, y + 7)};
}

void artSwitch(QPainter& painter, double x, double y, double on, ArtColors c) {
    const ArtSwitchFrame f = artSwitchFrame(x, y, on);
    artBar(painter, x, y, 26, 14,
           c.dark ? QColor::fromRgbF(1, 1, 1, 0.3f) : QColor::fromRgbF(0, 0, 0, 0.14f), 7);
    // The lit track lies over the grey one and fades in with the switch; at 0 artFill skips it.
    artBar(painter, x, y, 26, 14, artColor(AppPalette::accentConfirm, c, f.litOpacity), 7);
    QPainterPath knob;
    knob.addEllipse(f.knob, 5, 5);
    artFill(painter, knob, Qt::white);
}

void artBadge(QPainter& painter, const QRectF& rect, const QColor& tint, const QColor& deep) {
    const double side = std::min(rect.width(), rect.height());
    const QRectF box(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
    QPainterPath circle;
    circle.addEllipse(box);
    artFill(painter, circle, tint);
    QLinearGradient shade(box.topLeft(), box.bottomLeft());
    shade.setColorAt(0, Qt::transparent);
    shade.setColorAt(1, artFade(deep, 0.55));
    painter.fillPath(circle, shade);
    // The gloss keeps a fixed radius of 40 while its centre moves with the size, so it covers more
    // of a small badge than of a large one.
    QRadialGradient gloss(box.x() + 0.35 * side, box.y() + 0.28 * side, 40);
    gloss.setColorAt(0, QColor::fromRgbF(1, 1, 1, 0.55f));
    gloss.setColorAt(1, QColor::fromRgbF(1, 1, 1, 0));
    painter.fillPath(circle, gloss);
    QPainterPath ring;
    // Inset by half the 1.5 pen width, which keeps the ring's outer edge on the circle.
    ring.addEllipse(box.adjusted(0.75, 0.75, -0.75, -0.75));
    painter.strokePath(ring, QPen(QColor::fromRgbF(1, 1, 1, 0.6f), 1.5, Qt::SolidLine, Qt::FlatCap,
                                  Qt::MiterJoin));
    // The glint: 0.6 to 0.71 of the outline, which starts at 3 o'clock and runs clockwise.
    const QRectF glintBox = box.adjusted(8, 8, -8, -8);
    // The inset takes 16 from each dimension, so a badge 16 or less across has no room for a glint
    // and gets none.
    if (glintBox.width() > 0) {
        QPainterPath glint;
        // Qt measures angles anticlockwise, hence the minus signs: the arc starts at -216 degrees
        // and sweeps -39.6, at the upper left. Without the move, arcTo would draw a line to the
        // arc from the path's origin.
        glint.arcMoveTo(glintBox, -0.6 * 360);
        glint.arcTo(glintBox, -0.6 * 360, -0.11 * 360);
        painter.strokePath(glint, QPen(QColor::fromRgbF(1, 1, 1, 0.8f), 3, Qt::SolidLine,
                                       Qt::RoundCap, Qt::MiterJoin));
    }
}

void artAppGlass(QPainter& painter, const QPainterPath& shape, bool opaque, bool dark) {
    for (const QColor& fill :
         glassFills(opaque ? GlassForm::opaque : GlassForm::material, GlassStyle{}, dark)) {
        artFill(painter, shape, fill);
    }
    artStroke(painter, shape, artColor(AppPalette::strokeHairline, dark), 1);
}

// A negative corner radius selects the ellipse; 0 still means a rectangle, with square corners.
void artGlow(QPainter& painter, const QRectF& rect, double cornerRadius, double radius,
             const QColor& color, QPointF offset) {
    // A shadow "radius" is twice the blur's standard deviation, as for a blur radius.
    ArtSprite::drawBlurred(
        painter, cornerRadius < 0 ? ArtSprite::Shape::ellipse : ArtSprite::Shape::roundedRect,
        rect.translated(offset), std::max(0.0, cornerRadius), radius, color);
}

// Paints the glow just outside the shape, so that it doesn't show through a translucent surface
// drawn there.
void artDropShadow(QPainter& painter, const QPainterPath& shape, const QRectF& rect,
                   double cornerRadius, double radius, const QColor& color, QPointF offset) {
    // How far the clip must extend so as not to cut the blur visibly: a radius of 10 with offset
    // (0, 4) gives 20 + 4 + 2 = 26.
    const double reach = radius * 2 + std::abs(offset.x()) + std::abs(offset.y()) + 2;
    QPainterPath outside;
    outside.addRect(rect.adjusted(-reach, -reach, reach, reach));
    outside = outside.subtracted(shape);
    painter.save();
    // Intersecting keeps a clip the caller has already set; replacing it would let the shadow
    // spill beyond that.
    painter.setClipPath(outside, Qt::IntersectClip);
    artGlow(painter, rect, cornerRadius, radius, color, offset);
    painter.restore();
}

// Scales up as well as down, keeping the proportions: a 200 by 100 picture in a 50 by 50 frame
// becomes 50 by 25, with 12.5 free above and below. An empty picture has no proportions, so the
// frame itself is returned.
QRectF artFitted(const QSizeF& picture, const QRectF& frame) {
    if (picture.isEmpty()) {
        return frame;
    }
    const QSizeF size = picture.scaled(frame.size(), Qt::KeepAspectRatio);
    return {frame.center().x() - size.width() / 2, frame.center().y() - size.height() / 2,
            size.width(), size.height()};
}

void artIcon(QPainter& painter, const QImage& icon, const QRectF& frame, double shadowRadius,
             const QColor& shadow, QPointF shadowOffset) {
    if (icon.isNull()) {
        return;
    }
    // The shadow uses this fitted rectangle too, so it follows the picture and not the unused part
    // of the frame. It is drawn first, to lie beneath the icon.
    const QRectF target = artFitted(QSizeF(icon.size()), frame);
    ArtSprite::drawImageShadow(painter, icon, target.translated(shadowOffset), shadowRadius,
                               shadow);
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, icon);
    painter.restore();
}

QColor artBarColor(ArtColors c) {
    return artColor(AppPalette::textPrimary, c, c.dark ? 0.24 : 0.16);
}

QColor artFaint(ArtColors c) {
    return artColor(AppPalette::textPrimary, c, c.dark ? 0.07 : 0.05);
}

QColor artHairline(ArtColors c) {
    return c.dark ? QColor::fromRgbF(1, 1, 1, 0.16f) : QColor::fromRgbF(0, 0, 0, 0.1f);
}

// Cuts by length along the whole line, not by number of points. For (0,0), (10,0), (10,10) and
// 0.75, the total is 20 and 15 is to be drawn: 10 for the first segment, then half of the second,
// ending at (10,5).
QPainterPath artTrimmedLine(std::initializer_list<QPointF> points, double fraction) {
    QPainterPath path;
    // Written as a negated comparison so that NaN also gives an empty path.
    if (points.size() == 0 || !(fraction > 0)) {
        return path;
    }
    double total = 0;
    for (auto it = points.begin() + 1; it != points.end(); ++it) {
        total += QLineF(*(it - 1), *it).length();
    }
    double left = std::min(fraction, 1.0) * total;
    path.moveTo(*points.begin());
    for (auto it = points.begin() + 1; it != points.end() && left > 0; ++it) {
        const QLineF segment(*(it - 1), *it);
        if (segment.length() <= left) {
            path.lineTo(*it);
            left -= segment.length();
        } else {
            // The segment is longer than what is left, which is above 0 here, so the division
            // can't be by zero. Segments of zero length take the other branch.
            path.lineTo(segment.pointAt(left / segment.length()));
            left = 0;
        }
    }
    return path;
}

// The sheen is centred up and to the left, fading from sheenFrom to sheenTo. Past sheenRadius the
// gradient holds its last colour, so a sheenTo above 0 tints the rest of the disc.
void artGlassDisc(QPainter& painter, const QRectF& box, double sheenRadius, double sheenFrom,
                  double sheenTo, bool opaqueGlass, bool dark) {
    QPainterPath circle;
    circle.addEllipse(box);
    artAppGlass(painter, circle, opaqueGlass, dark);
    QRadialGradient sheen(QPointF(box.x() + 0.35 * box.width(), box.y() + 0.25 * box.height()),
                          sheenRadius);
    sheen.setColorAt(0, QColor::fromRgbF(1, 1, 1, float(sheenFrom)));
    sheen.setColorAt(1, QColor::fromRgbF(1, 1, 1, float(sheenTo)));
    painter.fillPath(circle, sheen);
    artStroke(painter, circle, artColor(AppPalette::textPrimary, dark, 0.18), 1);
}

void artGlint(QPainter& painter, QPointF centre, QSizeF size, double degrees, double radius,
              double opacity) {
    painter.save();
    // Moves first and then rotates, so the ellipse turns about its own centre; the gradient and
    // ellipse are therefore placed at the origin.
    painter.translate(centre);
    painter.rotate(degrees);
    QRadialGradient glint(QPointF(0, 0), radius);
    glint.setColorAt(0, QColor::fromRgbF(1, 1, 1, float(opacity)));
    glint.setColorAt(1, QColor::fromRgbF(1, 1, 1, 0));
    QPainterPath ellipse;
    ellipse.addEllipse(QPointF(0, 0), size.width() / 2, size.height() / 2);
    painter.fillPath(ellipse, glint);
    painter.restore();
}

void artGroup(QPainter& painter, const QRectF& bounds, double opacity,
              const std::function<void(QPainter&)>& draw) {
    if (opacity <= 0 || bounds.isEmpty()) {
        return;
    }
    if (opacity >= 1) {
        draw(painter);
        return;
    }
    ArtOffscreen layer = artOffscreen(painter, bounds);
    QPainter p;
    artBeginOffscreen(p, layer);
    p.setRenderHints(painter.renderHints());
    draw(p);
    // Painting must end before the image is drawn onto the other painter.
    p.end();
    painter.save();
    // Multiplied, so that nested groups combine: 0.5 inside 0.5 gives 0.25.
    painter.setOpacity(painter.opacity() * opacity);
    // The picture rarely lands on whole device pixels; smoothing keeps it where it belongs.
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(layer.target(), layer.image);
    painter.restore();
}

// Works back from the image's pixels, which were rounded up, so the picture isn't squeezed. A
// width of 10.3 at scale 2 needs 21 pixels and is drawn 10.5 wide.
QRectF ArtOffscreen::target() const {
    return QRectF(bounds.topLeft(), QSizeF(image.width() / scale, image.height() / scale));
}

ArtOffscreen artOffscreen(const QPainter& painter, const QRectF& bounds) {
    ArtOffscreen o;
    // The square root of the determinant is the mean scale and ignores rotation: factors of 2 and
    // 8 give 4. The floor keeps target from dividing by zero under a collapsed transform.
    o.scale = std::max(1e-3, std::sqrt(std::abs(painter.deviceTransform().determinant())));
    o.bounds = bounds;
    // At least one pixel each way, since a QImage with a zero side is null and can't be painted
    // on.
    o.image = QImage(std::max(1, int(std::ceil(bounds.width() * o.scale))),
                     std::max(1, int(std::ceil(bounds.height() * o.scale))),
                     QImage::Format_ARGB32_Premultiplied);
    // A new QImage's pixels are uninitialised, so they must be cleared before anything is blended
    // onto them.
    o.image.fill(Qt::transparent);
    return o;
}

// Maps the top left of bounds to pixel (0, 0), so drawing code keeps its usual coordinates. The
// offscreen must outlive the painting, and the caller ends p.
void artBeginOffscreen(QPainter& p, ArtOffscreen& offscreen) {
    p.begin(&offscreen.image);
    p.scale(offscreen.scale, offscreen.scale);
    p.translate(-offscreen.bounds.topLeft());
}

// Keeps the centre where it is: with centre x = 10 and sx = 2, a point at 13 lands on 16. The
// change stays on the painter until the caller restores it.
void artScaleAbout(QPainter& painter, QPointF centre, double sx, double sy) {
    painter.translate(centre);
    painter.scale(sx, sy);
    painter.translate(-centre);
}

}  // namespace tovra::ui
