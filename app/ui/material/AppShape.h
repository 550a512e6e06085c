#pragma once

#include <QPainterPath>
#include <QRectF>

namespace tovra::ui::AppShape {

// A rounded rectangle whose radius is clamped to half the shorter side, so a radius of
// AppMetrics::Radius::full draws a capsule.
inline QPainterPath roundedRect(const QRectF& rect, qreal radius) {
    const qreal r = qMin(radius, qMin(rect.width(), rect.height()) / 2);
    QPainterPath path;
    path.addRoundedRect(rect, r, r);
    return path;
}

inline QPainterPath capsule(const QRectF& rect) {
    return roundedRect(rect, 1e6);
}

inline QPainterPath circle(const QRectF& rect) {
    QPainterPath path;
    path.addEllipse(rect);
    return path;
}

}  // namespace tovra::ui::AppShape
