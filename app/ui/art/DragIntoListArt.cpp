/*
 * Draws a looping scene in which a pointer drags an app tile onto a dashed zone below a three-row
 * list, where it shrinks into a new row whose switch turns on. frame() derives each moving value
 * from the time alone, so any moment can be drawn without the ones before it. paint() takes those
 * values and draws from back to front: window, rows, zone, label, switch, then the tile with its
 * pointer.
 */
#include "app/ui/art/DragIntoListArt.h"

#include <QLinearGradient>
#include <QPainter>

#include "app/ui/motion/ArtCurve.h"

namespace tovra::ui {
namespace {

const QPainterPath& pointer() {
    static const QPainterPath path = artLine(
        {{32, 30}, {32, 47}, {36.5, 43}, {39.5, 50}, {42.5, 48.7}, {39.5, 42}, {45, 42}, {32, 30}});
    return path;
}

// The dragged 44-point tile, its top-left corner at the origin.
void tile(QPainter& painter, ArtColors c, const QImage& icon) {
    const QPainterPath shape = artRoundedRect(0, 0, 44, 44, 11);
    if (!icon.isNull()) {
        painter.save();
        // Intersecting keeps a clip the painter already has, while the tile's outline rounds off
        // the icon's corners.
        painter.setClipPath(shape, Qt::IntersectClip);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(artFitted(QSizeF(icon.size()), QRectF(0, 0, 44, 44)), icon);
        painter.restore();
        return;
    }
    QLinearGradient fill(QPointF(0, 0), QPointF(0, 44));
    fill.setColorAt(0, artColor(AppPalette::ink, c, 0.85));
    fill.setColorAt(1, artColor(AppPalette::ink, c));
    painter.fillPath(shape, fill);
    // The inset of 0.75 is half the stroke's width, so the line stays inside the 44-point tile: 44
    // - 1.5 = 42.5, and the radius drops from 11 to 10.25 to match.
    artStroke(painter, artRoundedRect(0.75, 0.75, 42.5, 42.5, 10.25),
              QColor::fromRgbF(1, 1, 1, 0.25f), 1.5);
    artFill(painter, artStar(22, 22, 11), Qt::white);
}

}  // namespace

DragIntoListArt::Frame DragIntoListArt::frame(double t) {
    // All tracks share p, the place within the loop, so their keys can be compared directly. The
    // label's width and the tile's size and position end on other values than they start with;
    // this jump stays unseen because their opacities are 0 at both ends.
    const double p = artFrac(t / period);
    const ArtCurve standard = ArtCurve::standard();
    Frame f;
    f.zoneGreen = artKeys(p, {{0, 0}, {0.4, 0}, {0.5, 1}, {0.58, 1}, {0.62, 0}}, standard);
    f.zone = artKeys(p, {{0, 1}, {0.6, 1}, {0.62, 0}, {0.94, 0}, {1, 1}}, standard);
    f.labelScale = artKeys(p, {{0, 0.2}, {0.62, 0.2}, {0.68, 1}, {1, 1}}, ArtCurve::easeOut());
    f.labelOpacity =
        artKeys(p, {{0, 0}, {0.62, 0}, {0.68, 1}, {0.9, 1}, {0.96, 0}, {1, 0}}, standard);
    f.newSwitch =
        artKeys(p, {{0, 0}, {0.68, 0}, {0.74, 1}, {0.92, 1}, {0.98, 0}, {1, 0}}, standard);
    // The last scale brings the tile to the size of the rows' icons: 44 × 0.4545 is about 20
    // points.
    f.tileScale = artKeys(
        p, {{0, 1}, {0.08, 1}, {0.14, 0.92}, {0.55, 0.92}, {0.62, 0.4545}, {1, 0.4545}}, standard);
    f.tileOpacity = artKeys(p, {{0, 0}, {0.08, 1}, {0.9, 1}, {0.96, 0}, {1, 0}}, standard);
    const double k = artKeys(p, {{0, 0}, {0.2, 0}, {0.55, 1}, {1, 1}}, standard);
    // The tile's centre moves in a straight line from (258, 214) to (52, 168), which is the centre
    // of the icon column and of the zone's height. Halfway, at k = 0.5, it is at (155, 191).
    f.tile = QPointF(258 - 206 * k, 214 - 46 * k);
    f.pointer = artKeys(p, {{0, 0}, {0.08, 1}, {0.54, 1}, {0.58, 0}, {1, 0}}, ArtCurve::linear());
    return f;
}

void DragIntoListArt::paint(QPainter& painter, const QSizeF& room, double t, ArtColors c,
                            const QImage& icon) {
    const Frame f = frame(t);
    painter.save();
    ArtCanvas::apply(painter, room);
    const QColor bar = artBarColor(c);
    const QColor faint = artFaint(c);
    const QColor hairline = artHairline(c);

    artGlassRect(painter, 30, 16, 260, 184, 16, c);
    for (int i = 0; i < 3; ++i) {
        QPainterPath button;
        button.addEllipse(QPointF(46 + 12 * i, 31), 4, 4);
        artFill(painter, button,
                c.dark ? QColor::fromRgbF(1, 1, 1, 0.3f) : QColor::fromRgbF(0, 0, 0, 0.14f));
    }
    artFill(painter, artCentredRect(137, 31.5, 90, 7, 3.5), bar);
    painter.fillRect(QRectF(30, 46, 260, 1), hairline);
    const double widths[] = {96, 74, 88};
    for (int i = 0; i < 3; ++i) {
        // Rows start at 58, 90 and 122. Shapes are placed by their centre, so half the width is
        // added to keep the bars' left edges at 72: the 96-point bar is centred at 120.
        const double y0 = 58 + 32 * i;
        artFill(painter, artCentredRect(52, y0 + 10, 20, 20, 6), faint);
        artFill(painter, artCentredRect(72 + widths[i] / 2, y0 + 10, widths[i], 6, 3), bar);
        artSwitch(painter, 244, y0 + 3, i == 1 ? 1 : 0, c);
        if (i < 2) {
            painter.fillRect(QRectF(42, y0 + 26, 236, 1), hairline);
        }
    }
    if (f.zone > 0) {
        painter.save();
        painter.setOpacity(f.zone);
        const QPainterPath zone = artCentredRect(160, 168, 244, 32, 10);
        QPen dash(bar, 1.5, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
        dash.setDashPattern({5 / 1.5, 4 / 1.5});  // Qt counts dashes in pen widths
        painter.strokePath(zone, dash);
        // The green goes over the same path with the same pattern, so its dashes cover the plain
        // ones exactly and its opacity works as a blend between the two.
        if (f.zoneGreen > 0) {
            dash.setColor(artColor(AppPalette::accentConfirm, c, f.zoneGreen));
            painter.strokePath(zone, dash);
        }
        painter.restore();
    }
    if (f.labelOpacity > 0) {
        painter.save();
        painter.setOpacity(f.labelOpacity);
        // The left edge stays at 72 while the width grows from 16 to 80 points.
        artFill(painter, artRoundedRect(72, 165, 80 * f.labelScale, 6, 3), bar);
        painter.restore();
    }
    // Drawn in every frame, so the switch already stands there, off, before the tile is dropped.
    artSwitch(painter, 244, 161, f.newSwitch, c);
    painter.save();
    // Read from the last step back: the tile's centre (22, 22) goes to the origin, is scaled there
    // and then moves to its place. Without the last shift the tile would shrink towards its corner
    // and miss the icon column.
    painter.translate(f.tile);
    painter.scale(f.tileScale, f.tileScale);
    painter.translate(-22, -22);
    // The bounds must hold the shadow too: radius 5 reaches 6.25 points, and with the offset of 3
    // it ends at 53.25, inside the lower edge at 58. Whatever lies outside may be cut off while
    // the group fades.
    artGroup(painter, QRectF(-8, -8, 62, 66), f.tileOpacity, [&](QPainter& p) {
        artGlow(p, QRectF(0, 0, 44, 44), 11, 5,
                QColor::fromRgbF(0, 0, 0, float(artShadowOpacity(c) * 0.6)), {0, 3});
        tile(p, c, icon);
        if (f.pointer > 0) {
            // The pointer is the last thing in the group, so the changed opacity affects nothing
            // else there.
            p.setOpacity(f.pointer);
            artFill(p, pointer(), artColor(AppPalette::textPrimary, c));
            artStroke(p, pointer(), artColor(c.dark ? AppPalette::bgCard : AppPalette::chart6, c),
                      1.4, Qt::FlatCap, Qt::RoundJoin);
        }
    });
    painter.restore();
    painter.restore();
}

DragIntoListArt::DragIntoListArt(QImage icon, bool live, QWidget* parent)
    : ArtView(Clock::timeline, live, ArtPlay::endless(), still, parent), icon_(std::move(icon)) {}

void DragIntoListArt::paintArt(QPainter& painter, const QSizeF& size, double t, bool dark) const {
    paint(painter, size, t, ArtColors{dark}, icon_);
}

}  // namespace tovra::ui
