#include "app/ui/art/GlassMosaic.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

#include "app/ui/art/ArtKit.h"

namespace tovra::ui {

int GlassMosaic::litCount(double progress) {
    if (std::isnan(progress) || progress < 0) {
        return 0;
    }
    if (progress >= 1) {
        return tiles;
    }
    return int(std::lround(tiles * progress));
}

std::optional<ColorPair> GlassMosaic::hit(int i, const std::vector<ScanSegment>& segments) {
    const double L = largestWeight(segments);
    for (std::size_t k = 0; k < segments.size(); ++k) {
        const ScanSegment& s = segments[k];
        if (!(s.found || s.active) || !(s.weight > 0)) {
            continue;
        }
        const long m = std::clamp(std::lround(11 * std::sqrt(L / s.weight)), 7L, 80L);
        if ((7L * i + 5L * long(k)) % m == 0) {
            return s.tint;
        }
    }
    return std::nullopt;
}

GlassMosaic::Frame GlassMosaic::frame(const std::vector<ScanSegment>& segments, double progress,
                                      bool live, double t) {
    Frame f;
    f.lit = litCount(progress);
    f.glow = live ? 0.6 + 0.4 * std::sin(6 * t) : 1;
    f.tiles.resize(tiles);
    for (int i = 0; i < tiles; ++i) {
        Tile& tile = f.tiles[std::size_t(i)];
        if (i < f.lit) {
            if (auto c = hit(i, segments)) {
                tile = {TileKind::glowing, *c};
            } else {
                tile.kind = TileKind::lit;
            }
        } else if (i == f.lit && progress < 1) {
            tile.kind = TileKind::next;
        }
    }
    return f;
}

namespace {

// A tile with its glow, drawn into an image with room for the glow on every side.
const QImage& stamp(GlassMosaic::Stamps& stamps, QPainter& painter, GlassMosaic::TileKind kind,
                    const QColor& fill, const QColor& stroke, double glow, double side) {
    const double scale = std::sqrt(std::abs(painter.deviceTransform().determinant()));
    const size_t key = qHashMulti(0, int(kind), fill.rgba(), stroke.rgba(), side, scale);
    auto found = stamps.images.constFind(key);
    if (found != stamps.images.constEnd()) {
        return *found;
    }
    const double pad = glow > 0 ? glow * 2 : 1;
    const QSize size(int(std::ceil((side + 2 * pad) * scale)),
                     int(std::ceil((side + 2 * pad) * scale)));
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(scale, scale);
    const QRectF r(pad, pad, side, side);
    const QPainterPath path = artRoundedRect(r.x(), r.y(), side, side, 6);
    if (glow > 0) {
        artGlow(p, r, 6, glow, fill);
    }
    artFill(p, path, fill);
    artStroke(p, path, stroke, 1);
    p.end();
    if (stamps.images.size() > 64) {
        stamps.images.clear();
    }
    return *stamps.images.insert(key, image);
}

}  // namespace

void GlassMosaic::paint(QPainter& painter, const QSizeF& size, const Frame& f, bool dark,
                        Stamps& stamps) {
    // A 2.4 : 1 canvas fitted inside 14 points of padding, on a faint panel.
    const QSizeF room(size.width() - 28, size.height() - 28);
    const double w = std::min(room.width(), room.height() * 2.4);
    if (w <= 138) {
        return;  // too small for a tile of positive size
    }
    const double h = w / 2.4;
    const QRectF canvas((size.width() - w) / 2, (size.height() - h) / 2, w, h);
    const QPainterPath panel = artRoundedRect(canvas.x() - 14, canvas.y() - 14, w + 28, h + 28, 22);
    artFill(painter, panel, artColor(AppPalette::textPrimary, dark, 0.03));

    const double side = cell(w);
    const double pitch = side + 6;
    const double scale = std::sqrt(std::abs(painter.deviceTransform().determinant()));
    for (int i = 0; i < tiles; ++i) {
        const Tile& tile = f.tiles[std::size_t(i)];
        const QRectF r(canvas.x() + (i % columns) * pitch, canvas.y() + (i / columns) * pitch, side,
                       side);
        if (tile.kind == TileKind::next) {
            // The one pulsing tile changes every frame: drawn directly. Its glow is the fill's
            // shadow, so it pulses with the fill; the sprite is one colour, faded by the
            // painter so the pulse never makes a new one.
            painter.save();
            painter.setOpacity(f.glow);
            artGlow(painter, r, 6, 6, artColor(AppPalette::textPrimary, dark, 0.36));
            painter.restore();
            artFill(painter, artRoundedRect(r.x(), r.y(), side, side, 6),
                    artColor(AppPalette::textPrimary, dark, 0.6 * f.glow));
            continue;
        }
        const QImage* image = nullptr;
        switch (tile.kind) {
            case TileKind::glowing:
                image = &stamp(stamps, painter, tile.kind, tile.color.resolve(dark),
                               QColor::fromRgbF(1, 1, 1, 0.35f), 5, side);
                break;
            case TileKind::lit:
                image = &stamp(stamps, painter, tile.kind,
                               artColor(AppPalette::textPrimary, dark, 0.09),
                               artColor(AppPalette::textPrimary, dark, 0.1), 0, side);
                break;
            default:
                image = &stamp(stamps, painter, tile.kind,
                               artColor(AppPalette::textPrimary, dark, 0.025),
                               artColor(AppPalette::textPrimary, dark, 0.05), 0, side);
                break;
        }
        const double pad = (double(image->width()) / scale - side) / 2;
        painter.drawImage(QRectF(r.x() - pad, r.y() - pad, double(image->width()) / scale,
                                 double(image->height()) / scale),
                          *image);
    }
    artStroke(painter, panel, artColor(AppPalette::strokeHairline, dark), 1);
}

GlassMosaic::GlassMosaic(std::vector<ScanSegment> segments, double progress, bool live,
                         QWidget* parent)
    : ArtView(Clock::wall, live, ArtPlay::endless(), 0, parent),
      segments_(std::move(segments)),
      progress_(progress) {}

void GlassMosaic::setSegments(std::vector<ScanSegment> segments) {
    segments_ = std::move(segments);
    update();
}

void GlassMosaic::setProgress(double progress) {
    progress_ = progress;
    update();
}

void GlassMosaic::paintArt(QPainter& painter, const QSizeF& size, double t, bool dark) const {
    paint(painter, size, frame(segments_, progress_, isLive(), t), dark, stamps_);
}

}  // namespace tovra::ui
