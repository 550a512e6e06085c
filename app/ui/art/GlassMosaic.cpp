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

void GlassMosaic::paint(QPainter& painter, const QSizeF& size, const Frame& f, bool dark) {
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
    const QColor white35 = QColor::fromRgbF(1, 1, 1, 0.35f);
    const QColor litFill = artColor(AppPalette::textPrimary, dark, 0.09);
    const QColor litStroke = artColor(AppPalette::textPrimary, dark, 0.1);
    const QColor idleFill = artColor(AppPalette::textPrimary, dark, 0.025);
    const QColor idleStroke = artColor(AppPalette::textPrimary, dark, 0.05);
    for (int i = 0; i < tiles; ++i) {
        const Tile& tile = f.tiles[std::size_t(i)];
        const QRectF r(canvas.x() + (i % columns) * pitch, canvas.y() + (i / columns) * pitch, side,
                       side);
        const QPainterPath path = artRoundedRect(r.x(), r.y(), side, side, 6);
        switch (tile.kind) {
            case TileKind::glowing: {
                const QColor c = tile.color.resolve(dark);
                artGlow(painter, r, 6, 5, c);
                artFill(painter, path, c);
                artStroke(painter, path, white35, 1);
                break;
            }
            case TileKind::lit:
                artFill(painter, path, litFill);
                artStroke(painter, path, litStroke, 1);
                break;
            case TileKind::next:
                // The glow is the fill's shadow, so it pulses with the fill; the sprite is one
                // colour, faded by the painter so the pulse never makes a new one.
                painter.save();
                painter.setOpacity(f.glow);
                artGlow(painter, r, 6, 6, artColor(AppPalette::textPrimary, dark, 0.36));
                painter.restore();
                artFill(painter, path, artColor(AppPalette::textPrimary, dark, 0.6 * f.glow));
                break;
            case TileKind::idle:
                artFill(painter, path, idleFill);
                artStroke(painter, path, idleStroke, 1);
                break;
        }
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
    paint(painter, size, frame(segments_, progress_, isLive(), t), dark);
}

}  // namespace tovra::ui
