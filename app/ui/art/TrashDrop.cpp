#include "app/ui/art/TrashDrop.h"

#include <QPainter>
#include <algorithm>

#include "app/ui/art/ArtKit.h"
#include "app/ui/art/GlassBin.h"
#include "app/ui/material/AppGlass.h"
#include "app/ui/motion/ArtCurve.h"

namespace tovra::ui {

TrashDrop::Frame TrashDrop::frame(bool live, double t) {
    double p = 0;
    if (live) {
        const double x = artFrac(t / 1.8);
        p = x < 0.5 ? 2 * x * x : 1 - (2 - 2 * x) * (2 - 2 * x) / 2;
    }
    return {p, 1 - 0.7 * p, 18 * p, QPointF(200 * p, 90 * p), 1 - p};
}

TrashDrop::TrashDrop(QImage icon, bool live, QWidget* parent)
    : ArtView(Clock::wall, live, ArtPlay::endless(), 0, parent), icon_(std::move(icon)) {}

void TrashDrop::paintArt(QPainter& painter, const QSizeF& size, double t, bool dark) const {
    // A 480 × 240 row: the icon's 120-point square at the left, the bin at the right. The row is
    // drawn scaled, centred, with room for the shadows that reach past it: the icon's to the
    // left, the bin's to the right and far below it.
    const double binShadow = 30;
    const double iconShadow = 20;
    const double roomX = std::max(artShadowReach(iconShadow), artShadowReach(binShadow)) + 1;
    const double roomY = artShadowReach(binShadow) + binShadow - (height - 170) / 2 + 1;
    const double k =
        std::min(size.width() / (width + 2 * roomX), size.height() / (height + 2 * roomY));
    if (!(k > 0)) {
        return;
    }
    painter.save();
    painter.translate(size.width() / 2, size.height() / 2);
    painter.scale(k, k);
    painter.translate(-width / 2, -height / 2);
    const QRectF binRect(width - 150, (height - 170) / 2, 150, 170);
    const bool opaque = glassForm(this) == GlassForm::opaque;
    bin_.draw(painter, binRect.adjusted(-70, -70, 70, 100), qHashMulti(0, dark, opaque),
              [&](QPainter& p) { GlassBin::paint(p, binRect, dark, opaque); });
    const Frame f = frame(isLive(), t);
    if (f.opacity > 0) {
        const QRectF square(0, (height - 120) / 2, 120, 120);
        painter.setOpacity(painter.opacity() * f.opacity);
        painter.translate(f.offset);
        painter.translate(square.center());
        painter.rotate(f.degrees);
        painter.scale(f.scale, f.scale);
        painter.translate(-square.center());
        artIcon(painter, icon_, square, iconShadow, QColor::fromRgbF(0, 0, 0, 0.45f),
                {0, iconShadow});
    }
    painter.restore();
}

}  // namespace tovra::ui
