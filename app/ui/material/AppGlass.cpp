/*
 * Paints glass-like surfaces as a stack of fills under a hairline. The settings choose an opaque
 * or translucent form, the form and style give the fills, and these are laid over the caller's
 * path. SurfacePicture keeps a finished surface as a pixmap and copies just the parts being
 * repainted while its key stays the same.
 */
#include "app/ui/material/AppGlass.h"

#include <QHashFunctions>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

#include "app/ui/material/PaintBands.h"
#include "app/ui/tokens/AppAppearance.h"
#include "app/ui/tokens/AppEnvironment.h"

namespace tovra::ui {

GlassForm glassForm(bool reduceTransparency, bool reduceGlass) {
    return reduceTransparency || reduceGlass ? GlassForm::opaque : GlassForm::material;
}

GlassForm glassForm(const QWidget* widget) {
    return glassForm(AppAppearance::reduceTransparency(), AppEnvironment::reduceGlass(widget));
}

std::vector<QColor> glassFills(GlassForm form, const GlassStyle& style, bool dark) {
    // One fill only: a tint replaces the card colour here, and `clear` plays no part.
    if (form == GlassForm::opaque) {
        return {style.tint ? style.tint->opacity(0.18).resolve(dark)
                           : AppPalette::bgCard.resolve(dark)};
    }
    std::vector<QColor> fills;
    if (style.tint) {
        fills.push_back(style.tint->opacity(0.12).resolve(dark));
    }
    // The material lies over the tint, so only part of the wash shows: about 26 % through the
    // regular fill, 58 % through the clear one.
    fills.push_back(AppGlass::material(style.clear).resolve(dark));
    return fills;
}

namespace AppGlass {

ColorPair material(bool clear) {
    // Frosted white over light windows, smoked grey over dark ones; thin lets more through.
    return clear ? ColorPair{{1, 1, 1, 0.42}, {0.16, 0.16, 0.16, 0.42}}
                 : ColorPair{{0.99, 0.99, 0.99, 0.74}, {0.12, 0.12, 0.12, 0.74}};
}

void paintBackground(QPainter& painter, const QPainterPath& shape, const GlassStyle& style,
                     const QWidget* widget) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    for (const QColor& fill : glassFills(glassForm(widget), style, AppAppearance::isDark(widget))) {
        painter.setBrush(fill);
        painter.drawPath(shape);
    }
    painter.restore();
}

void paintHairline(QPainter& painter, const QPainterPath& shape, const QWidget* widget) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    // The pen is centred on the path, so half its width falls outside the shape.
    painter.setPen(QPen(AppPalette::strokeHairline.resolve(widget), 1));
    painter.drawPath(shape);
    painter.restore();
}

void paint(QPainter& painter, const QPainterPath& shape, const GlassStyle& style,
           const QWidget* widget) {
    paintBackground(painter, shape, style, widget);
    paintHairline(painter, shape, widget);
}

}  // namespace AppGlass

void SurfacePicture::paint(QPainter& painter, const QWidget* widget,
                           const std::function<void(QPainter&)>& draw, const QRegion& dirty) {
    const qreal scale = painter.device()->devicePixelRatioF();
    const QSize size = widget->size();
    // Anything else `draw` depends on, such as a tint, is not in the key; when it changes, the
    // owner must call clear() or the old picture stays.
    const size_t key = qHashMulti(0, size.width(), size.height(), scale,
                                  AppAppearance::isDark(widget), int(glassForm(widget)));
    if (picture_.isNull() || key != key_) {
        // The pixmap is in device pixels: 100 x 40 at scale 1.5 becomes 150 x 60. Setting the
        // ratio before the painter opens lets `draw` work in widget coordinates.
        QPixmap fresh((QSizeF(size) * scale).toSize());
        fresh.setDevicePixelRatio(scale);
        fresh.fill(Qt::transparent);
        QPainter canvas(&fresh);
        draw(canvas);
        canvas.end();
        picture_ = fresh;
        key_ = key;
        ++renders_;
    }
    // No bands come back for an empty region, one outside the widget or a fractional scale; the
    // whole picture is then drawn.
    const QList<QRect> bands = PaintBands::of(dirty & QRect(QPoint(), size), scale);
    if (bands.isEmpty()) {
        painter.drawPixmap(QPointF(0, 0), picture_);
        return;
    }
    // The target is in widget coordinates but the source is in picture pixels, so at scale 2 a
    // band at row 32 reads from row 64.
    for (const QRect& band : bands)
        painter.drawPixmap(QRectF(band), picture_,
                           QRectF(QPointF(band.topLeft()) * scale, QSizeF(band.size()) * scale));
}

}  // namespace tovra::ui
