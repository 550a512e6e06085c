/*
 * Draws a still glass tub from a rectangle, a theme and the form of glass. paint() builds one
 * outline and uses it for the shadow, glass, tint and edge, so these line up at any size. The
 * widget adds only its own size and the glass form it reads when painting.
 */
#include "app/ui/art/GlassBin.h"

#include <QLinearGradient>
#include <QPainter>
#include <algorithm>

#include "app/ui/art/ArtKit.h"
#include "app/ui/material/AppGlass.h"

namespace tovra::ui {

QPainterPath GlassBin::shape(const QRectF& rect) {
    // No radius may exceed half the shorter side, or opposite corners would overlap. At 150 × 170
    // the full 22 and 34 fit; at a height of 40 both become 20.
    const double half = std::min(rect.width(), rect.height()) / 2;
    const double top = std::min(22.0, half);
    const double bottom = std::min(34.0, half);
    const double l = rect.left(), r = rect.right(), t = rect.top(), b = rect.bottom();
    QPainterPath path(QPointF(l + top, t));
    path.lineTo(r - top, t);
    // Goes clockwise from the top edge, so each arc has a negative sweep and begins where the line
    // before it ended.
    path.arcTo(QRectF(r - 2 * top, t, 2 * top, 2 * top), 90, -90);
    path.lineTo(r, b - bottom);
    path.arcTo(QRectF(r - 2 * bottom, b - 2 * bottom, 2 * bottom, 2 * bottom), 0, -90);
    path.lineTo(l + bottom, b);
    path.arcTo(QRectF(l, b - 2 * bottom, 2 * bottom, 2 * bottom), 270, -90);
    path.lineTo(l, t + top);
    path.arcTo(QRectF(l, t, 2 * top, 2 * top), 180, -90);
    path.closeSubpath();
    return path;
}

std::vector<double> GlassBin::ribCentres(double height) {
    // Four equal spacers around three ribs 2 points high.
    const double gap = std::max(0.0, height - 6) / 4;
    // At height 170 the gap is 41 and the centres are 42, 85 and 128. Below height 6 the gap is 0
    // and the ribs touch, at 1, 3 and 5.
    return {gap + 1, 2 * gap + 3, 3 * gap + 5};
}

void GlassBin::paint(QPainter& painter, const QRectF& rect, bool dark, bool opaqueGlass) {
    if (rect.isEmpty()) {
        return;
    }
    const QPainterPath bin = shape(rect);
    artDropShadow(painter, bin, rect, 34, 30, QColor::fromRgbF(0, 0, 0, 0.45f), {0, 30});
    artAppGlass(painter, bin, opaqueGlass, dark);
    QLinearGradient fill(rect.topLeft(), rect.bottomLeft());
    fill.setColorAt(0, artColor(AppPalette::textPrimary, dark, 0.12));
    fill.setColorAt(1, artColor(AppPalette::textPrimary, dark, 0.04));
    painter.fillPath(bin, fill);
    for (double y : ribCentres(rect.height())) {
        artFill(painter, artCentredRect(rect.center().x(), rect.top() + y, 100, 2, 1),
                artColor(AppPalette::textPrimary, dark, 0.15));
    }
    // The edge comes last so that the tint and ribs do not cover it.
    artStroke(painter, bin, artColor(AppPalette::textPrimary, dark, 0.2), 1);
}

GlassBin::GlassBin(QWidget* parent) : ArtView(Clock::wall, false, ArtPlay::endless(), 0, parent) {}

void GlassBin::paintArt(QPainter& painter, const QSizeF& size, double, bool dark) const {
    paint(painter, QRectF(QPointF(0, 0), size), dark, glassForm(this) == GlassForm::opaque);
}

}  // namespace tovra::ui
