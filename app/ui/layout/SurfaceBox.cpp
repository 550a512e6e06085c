#include "app/ui/layout/SurfaceBox.h"

#include <QPaintEvent>
#include <QPainter>
#include <QtMath>
#include <cmath>

#include "app/ui/material/AppShape.h"
#include "app/ui/tokens/AppAppearance.h"

namespace tovra::ui {

SurfaceBox::SurfaceBox(Surface surface, QWidget* parent)
    : QWidget(parent), surface_(std::move(surface)) {}

void SurfaceBox::setSurface(const Surface& surface) {
    surface_ = surface;
    picture_.clear();
    update();
}

void SurfaceBox::setKeptAsPicture(bool keep) {
    keep_ = keep;
    if (!keep)
        picture_.clear();
}

QRegion SurfaceBox::plainInside(QSize size, qreal radius, qreal strokeWidth) {
    // Whole points clear of the outline's antialiased edge, of the hairline and of a stroke:
    // a band between the straight top and bottom edges, one between the left and right ones.
    const int edge = qCeil(qMax<qreal>(1, strokeWidth));
    const qreal r = qMin(radius, qMin(size.width(), size.height()) / 2.0);
    const int corner = qCeil(qMax<qreal>(0, r) + 0.5) + edge;
    const QRect box(QPoint(0, 0), size);
    QRegion inside;
    inside += box.adjusted(edge, corner, -edge, -corner);
    inside += box.adjusted(corner, edge, -corner, -edge);
    return inside;
}

void SurfaceBox::paintEvent(QPaintEvent* event) {
    if (surface_.kind != Surface::Kind::fill && surface_.kind != Surface::Kind::glass &&
        !surface_.stroke)
        return;
    QPainter painter(this);
    if (keep_) {
        picture_.paint(
            painter, this, [this](QPainter& canvas) { draw(canvas); }, event->region());
        return;
    }
    // Inside the outline every pixel is wholly covered by the fills, so a repaint that lies
    // there (under a list or a map that changed) is filled as rectangles. One that reaches the
    // edge draws the antialiased outline whole: split along the edge it costs more than one
    // pass. Whole points are whole pixels only at an integral scale.
    const QTransform device = painter.deviceTransform();
    const bool integral = device.type() <= QTransform::TxScale && device.m11() == device.m22() &&
                          device.m11() == std::round(device.m11()) &&
                          device.dx() == std::round(device.dx()) &&
                          device.dy() == std::round(device.dy());
    const QRegion dirty = event->region() & rect();
    if (integral && surface_.kind != Surface::Kind::none &&
        (dirty - plainInside(size(), surface_.radius, surface_.stroke ? surface_.strokeWidth : 1))
            .isEmpty()) {
        for (const QColor& fill : fills()) {
            for (const QRect& r : dirty)
                painter.fillRect(r, fill);
        }
        return;
    }
    ++outlines_;
    draw(painter);
}

std::vector<QColor> SurfaceBox::fills() const {
    if (surface_.kind == Surface::Kind::fill)
        return {surface_.fill.resolve(this)};
    if (surface_.kind == Surface::Kind::glass)
        return glassFills(glassForm(this), surface_.glass, AppAppearance::isDark(this));
    return {};
}

void SurfaceBox::draw(QPainter& painter) const {
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(rect());
    const QPainterPath shape = AppShape::roundedRect(box, surface_.radius);
    if (surface_.kind == Surface::Kind::fill) {
        painter.fillPath(shape, surface_.fill.resolve(this));
    } else if (surface_.kind == Surface::Kind::glass) {
        AppGlass::paint(painter,
                        AppShape::roundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), surface_.radius),
                        surface_.glass, this);
    }
    if (surface_.stroke) {
        const qreal half = surface_.strokeWidth / 2;
        painter.setPen(QPen(surface_.stroke->resolve(this), surface_.strokeWidth));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(AppShape::roundedRect(box.adjusted(half, half, -half, -half),
                                               qMax<qreal>(0, surface_.radius - half)));
    }
}

}  // namespace tovra::ui
