#pragma once

#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QRectF>

class QPainter;

namespace tovra::ui::ArtSprite {

// The silhouette of `source` (its alpha), padded by `pad` pixels on every side, blurred with
// three box passes of `boxRadius` each way (close to a Gaussian of that standard deviation) and
// filled with `color`.
QImage blurredSilhouette(const QImage& source, int pad, int boxRadius, const QColor& color);

// Glows and soft shadows: the shape filled with `color` and blurred by `blur` points (a
// Gaussian with a standard deviation of half that), drawn centred on where the shape would be.
// The blurred picture is made once per shape, colour, blur and device scale and then reused,
// so a frame never blurs.
enum class Shape { ellipse, roundedRect };
void drawBlurred(QPainter& painter, Shape shape, const QRectF& rect, double cornerRadius,
                 double blur, const QColor& color);

// How many blurred pictures are kept (for tests of the cache).
int cachedCount();

}  // namespace tovra::ui::ArtSprite
