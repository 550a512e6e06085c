#include "app/ui/layout/SurfaceBox.h"

#include <QPaintEvent>
#include <QPainter>

#include "app/ui/material/AppShape.h"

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

void SurfaceBox::paintEvent(QPaintEvent* event) {
    if (surface_.kind != Surface::Kind::fill && surface_.kind != Surface::Kind::glass &&
        !surface_.stroke)
        return;
    QPainter painter(this);
    if (keep_)
        picture_.paint(
            painter, this, [this](QPainter& canvas) { draw(canvas); }, event->region());
    else
        draw(painter);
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
