/*
 * Builds the search symbol's outline once, from a cut ring, a handle and two stars, then maps it
 * to the rectangle of each call. Callers come in by symbol name through shape(), which hands back
 * the mapping function rather than a path, so one lookup serves several sizes.
 */
#include "app/ui/layout/AppGlyph.h"

#include <QTransform>
#include <QtMath>
#include <cmath>

namespace tovra::ui {
namespace {

// A four-pointed star with concave sides and slightly blunted tips.
QPainterPath sparkle(QPointF centre, qreal reach) {
    const qreal pinch = 0.16 * reach;  // how far the sides bow in towards the centre
    const qreal blunt = 0.1 * reach;
    const QPointF tips[4] = {{centre.x(), centre.y() - reach},
                             {centre.x() + reach, centre.y()},
                             {centre.x(), centre.y() + reach},
                             {centre.x() - reach, centre.y()}};
    // The control point of the side from tip i to tip i + 1.
    const QPointF controls[4] = {centre + QPointF(pinch, -pinch), centre + QPointF(pinch, pinch),
                                 centre + QPointF(-pinch, pinch), centre + QPointF(-pinch, -pinch)};
    // The point a tenth of the reach from a tip, towards the given side's control point; the gap
    // leaves room to round the tip. The reach must be positive, or length is zero.
    const auto near = [&](int tip, int side) {
        const QPointF d = controls[side] - tips[tip];
        const qreal length = std::hypot(d.x(), d.y());
        return tips[tip] + d / length * blunt;
    };
    QPainterPath path;
    path.moveTo(near(0, 0));
    for (int i = 0; i < 4; ++i) {
        const int next = (i + 1) % 4;
        // The doubled control point pulls the side in harder than a quadratic curve would. At i =
        // 3, next is 0 and the outline ends where it began.
        path.cubicTo(controls[i], controls[i], near(next, i));
        path.quadTo(tips[next], near(next, next));
    }
    path.closeSubpath();
    return path;
}

QPainterPath magnifier() {
    const QPointF centre(9.5, 9.5);
    QPainterPath ring;
    ring.addEllipse(centre, 6.5, 6.5);
    QPainterPath lens;
    lens.addEllipse(centre, 5.5, 5.5);
    ring = ring.subtracted(lens);
    // The opening at the upper right, from the ring's top (8.0371, 3.167) round to its right
    // side (15.5, 12): angles measured counter-clockwise from three o'clock.
    const qreal from = qRadiansToDegrees(qAtan2(-(12 - 9.5), 15.5 - 9.5));
    const qreal to = qRadiansToDegrees(qAtan2(-(3.167 - 9.5), 8.0371 - 9.5));
    QPainterPath opening;
    opening.moveTo(centre);
    // The sweep runs from about -22.6 to 103 degrees. A radius of 8 against the ring's 6.5 makes
    // the cut go right through.
    opening.arcTo(QRectF(centre.x() - 8, centre.y() - 8, 16, 16), from, to - from);
    opening.closeSubpath();
    ring = ring.subtracted(opening);

    QPainterPath handle;
    handle.moveTo(14.4365, 13.7295);
    handle.lineTo(17.8535, 17.1465);
    handle.lineTo(17.1465, 17.8535);
    handle.lineTo(13.7295, 14.4365);
    handle.closeSubpath();
    handle.addEllipse(QPointF(17.5, 17.5), 0.5, 0.5);
    return ring.united(handle);
}

QPainterPath designPath() {
    QPainterPath path = magnifier();
    path.addPath(sparkle({15.5, 8.5}, 2.5));
    path.addPath(sparkle({12.5, 3.5}, 3.5));
    path.setFillRule(Qt::WindingFill);
    return path;
}

}  // namespace

namespace SearchSparkleShape {
QPainterPath path(const QRectF& rect) {
    static const QPainterPath design = designPath();
    const qreal s = qMax<qreal>(0, qMin(rect.width(), rect.height())) / 20;
    // Points are scaled first, then shifted, so the design's centre (10, 10) lands on the
    // rectangle's. For 40 by 20 at the origin, s is 1 and the shift (10, 0).
    QTransform map;
    map.translate(rect.center().x() - 10 * s, rect.center().y() - 10 * s);
    map.scale(s, s);
    QPainterPath mapped = map.map(design);
    mapped.setFillRule(Qt::WindingFill);
    return mapped;
}
}  // namespace SearchSparkleShape

namespace AppGlyph {
std::optional<Shape> shape(const QString& name) {
    if (name == QLatin1String("sparkle.magnifyingglass")) {
        return Shape(&SearchSparkleShape::path);
    }
    return std::nullopt;
}
}  // namespace AppGlyph

}  // namespace tovra::ui
