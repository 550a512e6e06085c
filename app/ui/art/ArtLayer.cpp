/*
 * Repaints a kept image through the caller's callback when it is out of date, then copies it to
 * the painter. A changed rect also counts as out of date, even under the same key.
 */
#include "app/ui/art/ArtLayer.h"

#include "app/ui/art/ArtSprite.h"

#include <QPainter>
#include <cmath>

namespace tovra::ui {

void ArtLayer::draw(QPainter& painter, const QRectF& rect, size_t key,
                    const std::function<void(QPainter&)>& paint) {
    if (rect.isEmpty()) {
        return;
    }
    const double scale = std::sqrt(std::abs(painter.deviceTransform().determinant()));
    if (image_.isNull() || key != key_ || std::abs(scale - scale_) > 1e-6 || rect != rect_) {
        // Rounding up leaves no part of the rect cut off: 10.2 points at scale 2 take 21 pixels,
        // which are drawn back 10.5 points wide so that nothing is squeezed.
        const QSize size(std::max(1, int(std::ceil(rect.width() * scale))),
                         std::max(1, int(std::ceil(rect.height() * scale))));
        image_ = QImage(size, QImage::Format_ARGB32_Premultiplied);
        image_.fill(Qt::transparent);
        QPainter p(&image_);
        p.setRenderHints(painter.renderHints());
        p.scale(scale, scale);
        p.translate(-rect.topLeft());
        paint(p);
        p.end();
        key_ = key;
        scale_ = scale;
        rect_ = rect;
    }
    ArtSprite::drawBanded(
        painter, QRectF(rect.topLeft(), QSizeF(image_.width() / scale_, image_.height() / scale_)),
        image_);
}

}  // namespace tovra::ui
