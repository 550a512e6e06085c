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
    const QTransform& m = painter.deviceTransform();
    const double s = std::sqrt(std::abs(m.determinant()));
    return std::max(0.25, std::round(s * 4) / 4);
}

struct Key {
    int shape;
    qint64 w, h, corner, blur, scale;
    QRgb color;
    friend bool operator==(const Key&, const Key&) = default;
};

size_t qHash(const Key& k, size_t seed = 0) {
    return qHashMulti(seed, k.shape, k.w, k.h, k.corner, k.blur, k.scale, k.color);
}

constexpr int kMaxSprites = 512;

QHash<Key, QImage>& cache() {
    static QHash<Key, QImage> sprites;
    return sprites;
}

qint64 quantise(double v) {
    return std::llround(v * 4);
}

}  // namespace

QImage blurredSilhouette(const QImage& source, int pad, int boxRadius, const QColor& color) {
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
    const double padPoints = std::ceil(sigma * 3) + 1;
    const Key key{int(shape),
                  quantise(rect.width()),
                  quantise(rect.height()),
                  quantise(cornerRadius),
                  quantise(blur),
                  quantise(scale),
                  color.rgba()};
    QHash<Key, QImage>& sprites = cache();
    auto found = sprites.constFind(key);
    if (found == sprites.constEnd()) {
        const QSize size(std::max(1, int(std::ceil(rect.width() * scale))),
                         std::max(1, int(std::ceil(rect.height() * scale))));
        QImage source(size, QImage::Format_ARGB32_Premultiplied);
        source.fill(Qt::transparent);
        {
            QPainter p(&source);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(Qt::black);
            p.scale(scale, scale);
            const QRectF local(0, 0, rect.width(), rect.height());
            if (shape == Shape::ellipse) {
                p.drawEllipse(local);
            } else {
                const double r =
                    std::min(cornerRadius, std::min(local.width(), local.height()) / 2);
                p.drawRoundedRect(local, r, r);
            }
        }
        const int pad = int(std::ceil(padPoints * scale));
        if (sprites.size() >= kMaxSprites) {
            sprites.clear();
        }
        found = sprites.insert(
            key, blurredSilhouette(source, pad, int(std::lround(sigma * scale)), color));
    }
    const double padOut = double(found->width() - std::ceil(rect.width() * scale)) / 2 / scale;
    const QRectF target(rect.x() - padOut, rect.y() - padOut, double(found->width()) / scale,
                        double(found->height()) / scale);
    painter.drawImage(target, *found);
}

int cachedCount() {
    return int(cache().size());
}

}  // namespace tovra::ui::ArtSprite
