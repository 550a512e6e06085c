#pragma once

#include <QList>
#include <QRect>
#include <QRegion>

namespace tovra::ui::PaintBands {

// Qt's raster engine hands a fill or blit of about a hundred rows or more (counted over every
// rectangle of a many-rectangle clip) to its worker threads. The few small rectangles a screen
// repaints each second cost far more in those handoffs than in the drawing; cut into bands of at
// most `rows` device rows and drawn one by one, each stays on the painting thread.
inline constexpr int rows = 64;

// The rectangles of `region`, each cut into bands of at most `rows` device rows at `scale`.
// Empty when `scale` is not a whole number: rectangles would then meet on fractions of a device
// pixel, and the caller draws the region at once.
QList<QRect> of(const QRegion& region, qreal scale);

}  // namespace tovra::ui::PaintBands
