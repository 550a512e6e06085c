/*
 * Cuts a region's rectangles into horizontal strips, top to bottom.
 */
#include "app/ui/material/PaintBands.h"

#include <QtMath>
#include <algorithm>

namespace tovra::ui::PaintBands {

QList<QRect> of(const QRegion& region, qreal scale) {
    if (!(scale >= 1) || scale != qFloor(scale))
        return {};
    // At scale 2 a band has 64 / 2 = 32 rows, so a rectangle 70 high gives 32, 32 and 6.
    const int step = std::max(1, rows / qFloor(scale));
    QList<QRect> out;
    for (const QRect& r : region) {
        for (int top = r.top(); top <= r.bottom(); top += step)
            out.push_back(QRect(r.left(), top, r.width(), std::min(step, r.bottom() - top + 1)));
    }
    return out;
}

}  // namespace tovra::ui::PaintBands
