/*
 * Works out which of the 240 tiles are lit, coloured or pulsing for a given progress and time,
 * then draws them with little repeated work. paintArt turns the view's segments and progress into
 * a Frame, and paint lays that out and draws it. The settled tiles go into one cached layer built
 * from cached tile stamps, while the pulsing tile is drawn afresh. Both caches sit in the Stamps
 * handed down from the view and are found by key, so whatever can change a picture has to be
 * reflected in its key.
 */
#include "app/ui/art/GlassMosaic.h"

#include <QPainter>
#include <QTransform>
#include <algorithm>
#include <cmath>
#include <optional>

#include "app/ui/art/ArtKit.h"

namespace tovra::ui {

// Rounds to the nearest tile: 0.5 gives 120, and 0.999 gives 239.76, so all 240 are lit a little
// before progress reaches 1. NaN and negative progress give 0, which keeps the result within 0 to
// 240.
int GlassMosaic::litCount(double progress) {
    if (std::isnan(progress) || progress < 0) {
        return 0;
    }
    if (progress >= 1) {
        return tiles;
    }
    return int(std::lround(tiles * progress));
}

// A tile is claimed by a fixed sum modulo m, so the scatter looks irregular yet stays the same
// from frame to frame. Parts are tried in order and the first match wins, so an earlier part keeps
// a tile that a later one would claim too.
std::optional<ColorPair> GlassMosaic::hit(int i, const std::vector<ScanSegment>& segments) {
    const double L = largestWeight(segments);
    for (std::size_t k = 0; k < segments.size(); ++k) {
        const ScanSegment& s = segments[k];
        // Written as a negation so that a NaN weight is skipped along with zero and negative ones,
        // before the division below.
        if (!(s.found || s.active) || !(s.weight > 0)) {
            continue;
        }
        // A larger m means fewer tiles. A weight equal to L gives 11 and a quarter of L gives 11 *
        // 2 = 22; the limit of 80 still leaves a tiny part 3 matches in 240. With k = 0 and m = 11
        // the matches are tiles 0, 11, 22 and so on; with k = 1 and m = 22 the first is tile 15,
        // as 7 * 15 + 5 = 110.
        const long m = std::clamp(std::lround(11 * std::sqrt(L / s.weight)), 7L, 80L);
        if ((7L * i + 5L * long(k)) % m == 0) {
            return s.tint;
        }
    }
    return std::nullopt;
}

// Tiles before f.lit are glowing or lit, the tile at f.lit is the pulsing one, and the rest keep
// their default idle kind. There is no pulsing tile once all 240 are lit, nor when progress is
// NaN.
GlassMosaic::Frame GlassMosaic::frame(const std::vector<ScanSegment>& segments, double progress,
                                      bool live, double t) {
    Frame f;
    f.lit = litCount(progress);
    // Swings between 0.2 and 1 about once every 1.05 seconds (2π / 6); a view that is not live
    // holds full strength.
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
    // The square root of the area factor: a painter that doubles both axes gives 2, so the stamp
    // gets enough pixels to stay sharp.
    const double scale = std::sqrt(std::abs(painter.deviceTransform().determinant()));
    // The glow radius is not in the key, so each kind must keep to one radius; the calls below
    // pass 5 for glowing tiles and 0 for the others.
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
    // New sides, scales or tints keep adding pictures, so the cache is emptied once it passes 64.
    // Clearing or inserting can invalidate a reference returned earlier, so a caller must finish
    // with one stamp before asking for the next.
    if (stamps.images.size() > 64) {
        stamps.images.clear();
    }
    return *stamps.images.insert(key, image);
}

}  // namespace

namespace {

struct Layout {
    QRectF canvas;
    QPainterPath panel;
    double side = 0;
    double pitch = 0;
    QRectF tile(int i) const {
        return {canvas.x() + (i % GlassMosaic::columns) * pitch,
                canvas.y() + (i / GlassMosaic::columns) * pitch, side, side};
    }
};

// A 2.4 : 1 canvas fitted inside 14 points of padding, on a faint panel; none when too small
// for a tile of positive size.
std::optional<Layout> layoutFor(const QSizeF& size) {
    const QSizeF room(size.width() - 28, size.height() - 28);
    const double w = std::min(room.width(), room.height() * 2.4);
    // The 24 cells share what is left after 23 gaps of 6 points, 23 * 6 = 138, so a width up to
    // that leaves a side of zero or less.
    if (w <= 138) {
        return std::nullopt;
    }
    const double h = w / 2.4;
    Layout l;
    l.canvas = QRectF((size.width() - w) / 2, (size.height() - h) / 2, w, h);
    l.panel = artRoundedRect(l.canvas.x() - 14, l.canvas.y() - 14, w + 28, h + 28, 22);
    // For a 620 by 270 view, w is min(592, 242 * 2.4) = 580.8, the side is (580.8 - 138) / 24 =
    // 18.45 and the pitch 24.45.
    l.side = GlassMosaic::cell(w);
    l.pitch = l.side + 6;
    return l;
}

// The panel and every settled tile (all but the pulsing one), as the frame would draw them.
void paintSettled(QPainter& painter, const Layout& l, const GlassMosaic::Frame& f, bool dark,
                  GlassMosaic::Stamps& stamps) {
    using Kind = GlassMosaic::TileKind;
    artFill(painter, l.panel, artColor(AppPalette::textPrimary, dark, 0.03));
    const double scale = std::sqrt(std::abs(painter.deviceTransform().determinant()));
    for (int i = 0; i < GlassMosaic::tiles; ++i) {
        const GlassMosaic::Tile& tile = f.tiles[std::size_t(i)];
        if (tile.kind == Kind::next) {
            continue;
        }
        const QImage* image = nullptr;
        switch (tile.kind) {
            case Kind::glowing:
                image = &stamp(stamps, painter, tile.kind, tile.color.resolve(dark),
                               QColor::fromRgbF(1, 1, 1, 0.35f), 5, l.side);
                break;
            case Kind::lit:
                image = &stamp(stamps, painter, tile.kind,
                               artColor(AppPalette::textPrimary, dark, 0.09),
                               artColor(AppPalette::textPrimary, dark, 0.1), 0, l.side);
                break;
            default:
                image = &stamp(stamps, painter, tile.kind,
                               artColor(AppPalette::textPrimary, dark, 0.025),
                               artColor(AppPalette::textPrimary, dark, 0.05), 0, l.side);
                break;
        }
        const QRectF r = l.tile(i);
        // The stamp is larger than its tile, so the margin is worked back from the picture's width
        // and the picture shifted by it, which puts the tile itself on r.
        const double pad = (double(image->width()) / scale - l.side) / 2;
        painter.drawImage(QRectF(r.x() - pad, r.y() - pad, double(image->width()) / scale,
                                 double(image->height()) / scale),
                          *image);
    }
    artStroke(painter, l.panel, artColor(AppPalette::strokeHairline, dark), 1);
}

// Covers what paintSettled draws from: size, appearance, scale and each tile's kind, with the
// colour only where it is used. The glow value stays out, since it changes with the pulse and
// would force a rebuild each frame. The translation is left to the caller, which mixes in its
// fractional part.
size_t settledKey(const QSizeF& size, const QTransform& device, const GlassMosaic::Frame& f,
                  bool dark) {
    size_t key = qHashMulti(0, size.width(), size.height(), dark, device.m11(), device.m22(),
                            device.m12(), device.m21());
    for (const GlassMosaic::Tile& t : f.tiles) {
        key = qHashMulti(
            key, int(t.kind),
            t.kind == GlassMosaic::TileKind::glowing ? t.color.resolve(dark).rgba() : QRgb(0));
    }
    return key;
}

}  // namespace

void GlassMosaic::paint(QPainter& painter, const QSizeF& size, const Frame& f, bool dark,
                        Stamps& stamps) {
    const std::optional<Layout> l = layoutFor(size);
    if (!l) {
        return;
    }
    const QTransform device = painter.deviceTransform();
    // A layer made upright in device pixels cannot match a turned painter, and placing it needs
    // the inverse, so in these cases the tiles go straight onto the painter.
    if (device.isRotating() || !device.isInvertible()) {
        paintSettled(painter, *l, f, dark, stamps);
    } else {
        // Made at device resolution and placed on a whole device pixel, so it is copied, not
        // resampled. The room around the panel takes the glows of its edge tiles.
        const QRectF bounds = l->panel.boundingRect().adjusted(-16, -16, 16, 16);
        const QPointF corner = device.map(bounds.topLeft());
        const QPointF snapped(std::floor(corner.x()), std::floor(corner.y()));
        const QPointF far = device.map(bounds.bottomRight());
        const QSize pixels(int(std::ceil(far.x() - snapped.x())),
                           int(std::ceil(far.y() - snapped.y())));
        // Only the fraction of the corner counts: a corner at 10.3 snaps to 10 and adds 0.3.
        // Moving the view by whole pixels thus reuses the layer, while a sub-pixel move redraws
        // it.
        const size_t key = qHashMulti(settledKey(size, device, f, dark), corner.x() - snapped.x(),
                                      corner.y() - snapped.y());
        if (stamps.layer.size() != pixels || stamps.layerKey != key) {
            stamps.layer = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
            stamps.layer.fill(Qt::transparent);
            QPainter p(&stamps.layer);
            p.setRenderHints(painter.renderHints());
            // The device mapping comes first and the shift second, so the snapped corner lands on
            // the layer's pixel 0, 0 and the panel keeps its sub-pixel offset.
            p.setTransform(device * QTransform::fromTranslate(-snapped.x(), -snapped.y()));
            paintSettled(p, *l, f, dark, stamps);
            p.end();
            stamps.layerKey = key;
        }
        // The painter still applies its own transform, so the target is given in logical points
        // that map back onto those same device pixels.
        const QTransform back = device.inverted();
        painter.drawImage(
            QRectF(back.map(snapped), back.map(snapped + QPointF(pixels.width(), pixels.height()))),
            stamps.layer);
    }
    for (int i = 0; i < tiles; ++i) {
        if (f.tiles[std::size_t(i)].kind != TileKind::next) {
            continue;
        }
        // The one pulsing tile changes every frame: drawn directly. Its glow is the fill's
        // shadow, so it pulses with the fill; the sprite is one colour, faded by the painter so
        // the pulse never makes a new one.
        const QRectF r = l->tile(i);
        // The opacity must end with the glow: the fill below already carries f.glow in its alpha
        // and would otherwise be faded twice, at 0.2 down to 0.04.
        painter.save();
        painter.setOpacity(f.glow);
        artGlow(painter, r, 6, 6, artColor(AppPalette::textPrimary, dark, 0.36));
        painter.restore();
        artFill(painter, artRoundedRect(r.x(), r.y(), l->side, l->side, 6),
                artColor(AppPalette::textPrimary, dark, 0.6 * f.glow));
    }
}

GlassMosaic::GlassMosaic(std::vector<ScanSegment> segments, double progress, bool live,
                         QWidget* parent)
    : ArtView(Clock::wall, live, ArtPlay::endless(), 0, parent),
      segments_(std::move(segments)),
      progress_(progress) {}

// The caches need no clearing here, because new tints and tile kinds lead to another layer key at
// the next paint.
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
