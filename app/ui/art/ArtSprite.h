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

// The soft shadow of a picture (its alpha) drawn into `target`, blurred by `blur` points, in
// `color`; cached per picture, size, blur and colour.
void drawImageShadow(QPainter& painter, const QImage& image, const QRectF& target, double blur,
                     const QColor& color);

// Draws a picture into `target` in bands of a few dozen rows. Qt hands a blend of many rows to
// its thread pool, and on a busy machine the hand-over costs more than the blend; bands small
// enough stay on the painting thread.
void drawBanded(QPainter& painter, const QRectF& target, const QImage& image);

// How many blurred pictures are kept (for tests of the cache).
int cachedCount();

}  // namespace tovra::ui::ArtSprite
