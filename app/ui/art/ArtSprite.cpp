/*
 * Turns shapes and pictures into blurred, single-colour sprites and draws them stretched into
 * place. Both shadow functions follow one path: build a key from quantised inputs, look it up in
 * the shared cache, and on a miss rasterise a sharp source, blur its alpha and store the result.
 * The sprite then goes through the unfiltered, banded drawing at the end. The cache is one static
 * object without a lock, so these calls belong on a single thread.
 */
#include "app/ui/art/ArtSprite.h"

#include <QHash>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <vector>

namespace tovra::ui::ArtSprite {
namespace {

void boxBlur(std::vector<int>& alpha, int width, int height, int radius) {
    std::vector<int> line(std::size_t(std::max(width, height)));
    auto pass = [&](int count, int length, auto at) {
        for (int i = 0; i < count; ++i) {
            for (int round = 0; round < 3; ++round) {
                int sum = 0;
                for (int k = -radius; k <= radius; ++k) {
                    sum += at(i, std::clamp(k, 0, length - 1));
                }
                // Results go to a separate line because the sum still has to subtract the old
                // values behind j; writing in place would feed blurred values back into it.
                for (int j = 0; j < length; ++j) {
                    line[std::size_t(j)] = sum / (2 * radius + 1);
                    sum += at(i, std::min(j + radius + 1, length - 1)) -
                           at(i, std::max(j - radius, 0));
                }
                for (int j = 0; j < length; ++j) {
                    at(i, j) = line[std::size_t(j)];
                }
            }
        }
    };
    pass(height, width, [&](int y, int x) -> int& { return alpha[std::size_t(y * width + x)]; });
    pass(width, height, [&](int x, int y) -> int& { return alpha[std::size_t(y * width + x)]; });
}

// Scale of the painter's user space on the device, quantised so that a picture that moves or
// grows slightly keeps hitting the cache.
double deviceScale(const QPainter& painter) {
    // The root of the determinant is the mean linear scale and ignores rotation. Steps are
    // quarters, so 1.1 becomes 1 and 1.2 becomes 1.25; the floor of 0.25 keeps later divisions by
    // the scale away from zero.
    const QTransform& m = painter.deviceTransform();
    const double s = std::sqrt(std::abs(m.determinant()));
    return std::max(0.25, std::round(s * 4) / 4);
}

// Lengths are stored in quarter units, so a blur of 5 and one of 5.1 share a sprite. The colour
// includes its alpha, which means that a shadow fading through its colour makes a new sprite for
// each alpha level.
struct Key {
    qint64 shape;  // a shape kind, or a picture's cache key
    qint64 w, h, corner, blur, scale;
    QRgb color;
    friend bool operator==(const Key&, const Key&) = default;
};

// QHash finds this by argument-dependent lookup. A field added to Key belongs here too, or keys
// differing only in it will collide.
size_t qHash(const Key& k, size_t seed = 0) {
    return qHashMulti(seed, k.shape, k.w, k.h, k.corner, k.blur, k.scale, k.color);
}

// The cache is dropped as a whole when it would pass this size; a frame then makes the few
// sprites it needs again.
constexpr qsizetype kMaxBytes = 48 * 1024 * 1024;

struct Cache {
    QHash<Key, QImage> sprites;
    qsizetype bytes = 0;
};

Cache& cache() {
    static Cache c;
    return c;
}

// Called only after a miss, so each entry is counted once in the byte total. The returned iterator
// is good until the next change to the cache, so callers draw from it at once. An image larger
// than the limit is still stored, after the clear.
QHash<Key, QImage>::const_iterator remember(const Key& key, QImage image) {
    Cache& c = cache();
    if (c.bytes + image.sizeInBytes() > kMaxBytes) {
        c.sprites.clear();
        c.bytes = 0;
    }
    c.bytes += image.sizeInBytes();
    return c.sprites.insert(key, std::move(image));
}

// Sprites are made for sizes on a coarse grid and stretched to the exact size when drawn, so a
// shape that grows or narrows from frame to frame reuses a handful of them.
double gridSize(double v) {
    // The step grows with the size: 5.1 becomes 5, 47 becomes 48 and 100 becomes 104. Sizes that
    // would round to zero are held at one step.
    const double step = v < 12 ? 0.5 : v < 48 ? 2 : v < 200 ? 8 : 32;
    return std::max(step, std::round(v / step) * step);
}

qint64 quantise(double v) {
    return std::llround(v * 4);
}

// A blurred picture has no edges to keep, so it is stretched without filtering: the filtered
// path costs several times as much on the raster engine.
void drawSoft(QPainter& painter, const QRectF& target, const QImage& image) {
    const bool smooth = painter.testRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    drawBanded(painter, target, image);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
}

}  // namespace

QImage blurredSilhouette(const QImage& source, int pad, int boxRadius, const QColor& color) {
    // Only the alpha of each pixel is read, so the source's colours do not matter; the conversion
    // gives rows that can be read as QRgb.
    const QImage argb = source.convertToFormat(QImage::Format_ARGB32);
    const int width = argb.width() + 2 * pad;
    const int height = argb.height() + 2 * pad;
    std::vector<int> alpha(std::size_t(width) * std::size_t(height), 0);
    for (int y = 0; y < argb.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x) {
            alpha[std::size_t((y + pad) * width + x + pad)] = qAlpha(row[x]);
        }
    }
    // A radius of 0 skips the blur and leaves a sharp, padded silhouette.
    if (boxRadius > 0) {
        boxBlur(alpha, width, height, boxRadius);
    }
    QImage out(width, height, QImage::Format_ARGB32_Premultiplied);
    const QRgb rgb = color.rgb();
    const double a = color.alphaF();
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const int k = int(alpha[std::size_t(y * width + x)] * a + 0.5);
            // The colour's own opacity scales the blurred alpha, so 200 at half opacity gives
            // about 100. The output format is premultiplied, hence the conversion of each pixel.
            row[x] = qPremultiply(qRgba(qRed(rgb), qGreen(rgb), qBlue(rgb), k));
        }
    }
    out.setDevicePixelRatio(source.devicePixelRatio());
    return out;
}

void drawBlurred(QPainter& painter, Shape shape, const QRectF& rect, double cornerRadius,
                 double blur, const QColor& color) {
    if (rect.isEmpty() || color.alpha() == 0) {
        return;
    }
    const double scale = deviceScale(painter);
    const double sigma = std::max(0.0, blur / 2);
    // Three box passes reach three radii outward, and the padding leaves room for them: blur 10
    // gives sigma 5 and 16 points, which at scale 2 is 32 pixels for a reach of 30.
    const double padPoints = std::ceil(sigma * 3) + 1;
    const QSizeF grid(gridSize(rect.width()), gridSize(rect.height()));
    const Key key{qint64(shape),
                  quantise(grid.width()),
                  quantise(grid.height()),
                  quantise(cornerRadius),
                  quantise(blur),
                  quantise(scale),
                  color.rgba()};
    auto found = cache().sprites.constFind(key);
    const QSize size(std::max(1, int(std::ceil(grid.width() * scale))),
                     std::max(1, int(std::ceil(grid.height() * scale))));
    if (found == cache().sprites.constEnd()) {
        QImage source(size, QImage::Format_ARGB32_Premultiplied);
        source.fill(Qt::transparent);
        {
            QPainter p(&source);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(Qt::black);
            p.scale(scale, scale);
            const QRectF local(QPointF(0, 0), grid);
            if (shape == Shape::ellipse) {
                p.drawEllipse(local);
            } else {
                // Capping at half the shorter side turns too large a radius into a capsule: 10 on
                // a 20 × 8 shape becomes 4.
                const double r =
                    std::min(cornerRadius, std::min(local.width(), local.height()) / 2);
                p.drawRoundedRect(local, r, r);
            }
        }
        const int pad = int(std::ceil(padPoints * scale));
        found =
            remember(key, blurredSilhouette(source, pad, int(std::lround(sigma * scale)), color));
    }
    // The sprite's shape part is stretched onto the rectangle; its blurred rim keeps its width.
    const double padX = double(found->width() - size.width()) / 2 / scale;
    // The padding is worked out from the stored image, so a cache hit and a fresh sprite are
    // placed alike. A 100-point width at scale 2 uses the 104-point grid: 208 pixels plus 2 × 32
    // for blur 10 make 272, the padding comes out as 16 points, and the sprite is drawn 132 points
    // wide.
    const double padY = double(found->height() - size.height()) / 2 / scale;
    drawSoft(
        painter,
        QRectF(rect.x() - padX, rect.y() - padY, rect.width() + 2 * padX, rect.height() + 2 * padY),
        *found);
}

void drawImageShadow(QPainter& painter, const QImage& image, const QRectF& target, double blur,
                     const QColor& color) {
    if (image.isNull() || target.isEmpty() || color.alpha() == 0) {
        return;
    }
    const double scale = deviceScale(painter);
    const double sigma = std::max(0.0, blur / 2);
    // Picture keys are offset so they never meet the few shape kinds.
    const Key key{image.cacheKey() + 16,
                  quantise(target.width()),
                  quantise(target.height()),
                  0,
                  quantise(blur),
                  quantise(scale),
                  color.rgba()};
    auto found = cache().sprites.constFind(key);
    const QSize size(std::max(1, int(std::ceil(target.width() * scale))),
                     std::max(1, int(std::ceil(target.height() * scale))));
    if (found == cache().sprites.constEnd()) {
        // Scaling to the target's device size comes before the blur, so that the box radius is
        // counted in device pixels whatever the picture's own resolution.
        const QImage source = image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        const int pad = int(std::ceil((std::ceil(sigma * 3) + 1) * scale));
        found =
            remember(key, blurredSilhouette(source, pad, int(std::lround(sigma * scale)), color));
    }
    // One value serves both axes because the silhouette is padded equally on all sides. The size
    // here is not snapped to the coarse grid, so the sprite is drawn at its own pixel size.
    const double pad = double(found->width() - size.width()) / 2 / scale;
    drawSoft(painter,
             QRectF(target.x() - pad, target.y() - pad, double(found->width()) / scale,
                    double(found->height()) / scale),
             *found);
}

void drawBanded(QPainter& painter, const QRectF& target, const QImage& image) {
    constexpr int kRows = 60;
    // Band edges sit on device rows, so neighbouring bands neither overlap nor leave a gap.
    const double scale = std::sqrt(std::abs(painter.deviceTransform().determinant()));
    auto edge = [&](int row) {
        return std::round((target.y() + target.height() * row / image.height()) * scale) / scale;
    };
    // An image of 130 rows goes out as 60, 60 and 10. A band's bottom and the next one's top come
    // from the same edge() call value, so they meet exactly. A null image has no rows and draws
    // nothing.
    for (int y = 0; y < image.height(); y += kRows) {
        const int rows = std::min(kRows, image.height() - y);
        const double top = edge(y);
        painter.drawImage(QRectF(target.x(), top, target.width(), edge(y + rows) - top), image,
                          QRectF(0, y, image.width(), rows));
    }
}

int cachedCount() {
    return int(cache().sprites.size());
}

}  // namespace tovra::ui::ArtSprite
