/*
 * Animates a menu-bar item opening its panel. frame turns a time in seconds into highlight, scale,
 * opacity and progress values, and paint draws the whole scene from them, keeping nothing between
 * calls. The bar and icon come first, then the panel with its gauge and tiles inside one fading
 * group. The widget itself adds only its icon, the time and the theme.
 */
#include "app/ui/art/MenuBarDropArt.h"

#include <QPainter>
#include <cmath>

#include "app/ui/motion/ArtCurve.h"

namespace tovra::ui {

MenuBarDropArt::Frame MenuBarDropArt::frame(double t) {
    // Key positions are fractions of the 6.5 s period: the panel starts to open at 0.08 (0.52 s)
    // and to close at 0.86 (5.59 s).
    const double p = artFrac(t / period);
    const ArtCurve standard = ArtCurve::standard();
    const ArtCurve easeOut = ArtCurve::easeOut();
    Frame f;
    f.highlight =
        artKeys(p, {{0, 0}, {0.04, 0}, {0.08, 1}, {0.86, 1}, {0.92, 0}, {1, 0}}, standard);
    f.panelScale =
        artKeys(p, {{0, 0.9}, {0.08, 0.9}, {0.2, 1}, {0.86, 1}, {0.94, 0.96}, {1, 0.96}}, easeOut);
    f.panelOpacity =
        artKeys(p, {{0, 0}, {0.08, 0}, {0.2, 1}, {0.86, 1}, {0.94, 0}, {1, 0}}, easeOut);
    // Gauge and tiles hold their end values and drop to 0 when the loop restarts. That jump is
    // unseen because the panel's opacity is 0 from 0.94 on.
    f.gauge = artKeys(p, {{0, 0}, {0.18, 0}, {0.4, 0.78}, {1, 0.78}}, easeOut);
    // Each tile starts 0.03 of the period, about 0.2 s, after the one before. The last runs from
    // 0.27 to 0.35, so all are in place before the hold at 0.45.
    for (int n = 0; n < 4; ++n) {
        f.tiles[n] =
            artKeys(p, {{0, 0}, {0.18 + 0.03 * n, 0}, {0.26 + 0.03 * n, 1}, {1, 1}}, easeOut);
    }
    return f;
}

void MenuBarDropArt::paint(QPainter& painter, const QSizeF& room, double t, ArtColors c,
                           const QImage& icon) {
    const Frame f = frame(t);
    painter.save();
    ArtCanvas::apply(painter, room);
    const QColor bar = artBarColor(c);
    const QColor faint = artFaint(c);
    const QColor ink = artColor(AppPalette::textPrimary, c);
    const QColor green = artColor(AppPalette::accentConfirm, c);

    artGlassRect(painter, 16, 10, 288, 26, 13, c);
    artFill(painter, artCentredRect(137, 23.5, 10, 7, 2), bar);
    QPainterPath dot;
    dot.addEllipse(QPointF(160, 23), 4.5, 4.5);
    artFill(painter, dot, bar);
    artFill(painter, artCentredRect(182, 23, 12, 8, 3), bar);
    QPainterPath dot2;
    dot2.addEllipse(QPointF(204, 23), 4.5, 4.5);
    artFill(painter, dot2, bar);
    artFill(painter, artCentredRect(236, 23, 24, 20, 7), artFade(bar, f.highlight));
    if (!icon.isNull()) {
        // A template image: its alpha, tinted with the text colour, 14 points high.
        QImage tinted = icon.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QPainter tint(&tinted);
        // SourceIn keeps the icon's alpha and replaces its colour with ink. This happens on a
        // converted copy, so the caller's image is unchanged.
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tint.fillRect(tinted.rect(), ink);
        tint.end();
        const double h = 14;
        // Keeps the proportions: a 36 by 28 icon comes out 18 by 14.
        const double w = icon.height() > 0 ? h * icon.width() / icon.height() : h;
        painter.save();
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(236 - w / 2, 23 - h / 2, w, h), tinted);
        painter.restore();
    } else {
        artFill(painter, artStar(236, 23, 7), ink);
    }
    artFill(painter, artCentredRect(276, 23, 32, 6, 3), bar);

    if (f.panelOpacity > 0) {
        painter.save();
        // The pivot lies on the panel's top edge under the middle of the item, so the panel grows
        // downwards out of it.
        artScaleAbout(painter, QPointF(236, 44), f.panelScale, f.panelScale);
        artGroup(painter, QRectF(100, 36, 228, 212), f.panelOpacity, [&](QPainter& p) {
            p.save();
            p.setOpacity(0.5);
            // Centred at y 140 against the panel's 136, so the shadow shows more below than above.
            artGlow(p, QRectF(212 - 84, 140 - 84, 168, 168), 18, 8,
                    QColor::fromRgbF(0, 0, 0, c.dark ? 0.8f : 0.22f));
            p.restore();
            artGlassRect(p, 120, 44, 184, 184, 18, c);
            QPainterPath track;
            track.addEllipse(QPointF(150, 78), 16, 16);
            artStroke(p, track, faint, 5);
            if (f.gauge > 0) {
                QPainterPath value;
                const QRectF box(134, 62, 32, 32);
                value.arcMoveTo(box, 90);
                // Qt counts arc angles anticlockwise from 3 o'clock: 90 is the top and a negative
                // sweep runs clockwise. A gauge of 0.78 covers about 281 degrees.
                value.arcTo(box, 90, -360 * f.gauge);
                artStroke(p, value, green, 5);
            }
            artFill(p, artCentredRect(208, 73.5, 64, 7, 3.5), bar);
            artFill(p, artCentredRect(196, 85.5, 40, 5, 2.5), artFade(bar, 0.7));
            const double labels[] = {30, 36, 26, 32};
            const double meters[] = {34, 20, 44, 12};
            for (int n = 0; n < 4; ++n) {
                const double e = f.tiles[n];
                // Tiles fill two columns row by row, each rising 6 points into place: at e = 0.5 a
                // tile is still 3 points low.
                const double x = n % 2 == 0 ? 132 : 216;
                const double y = (n < 2 ? 106 : 152) + (1 - e) * 6;
                artGroup(p, QRectF(x, y, 76, 40), e, [&](QPainter& q) {
                    artFill(q, artCentredRect(x + 38, y + 20, 76, 40, 10), faint);
                    // A centre of x + 10 plus half the width keeps labels and meters of different
                    // lengths on one left edge.
                    artFill(q, artCentredRect(x + 10 + labels[n] / 2, y + 12.5, labels[n], 5, 2.5),
                            bar);
                    artFill(q, artCentredRect(x + 38, y + 26, 56, 4, 2), faint);
                    artFill(q, artCentredRect(x + 10 + meters[n] / 2, y + 26, meters[n], 4, 2),
                            n == 0 ? green : artColor(AppPalette::chart4, c));
                });
            }
            artFill(p, artCentredRect(212, 210, 160, 16, 8), ink);
        });
        painter.restore();
    }
    painter.restore();
}

// settled (2.925 s) and still (3.9 s) both fall where no value moves, so they give the same
// picture. Moving a key into that stretch would make them differ.
MenuBarDropArt::MenuBarDropArt(QImage icon, bool live, QWidget* parent)
    : ArtView(Clock::timeline, live, ArtPlay::once(settled), still, parent),
      icon_(std::move(icon)) {}

void MenuBarDropArt::paintArt(QPainter& painter, const QSizeF& size, double t, bool dark) const {
    paint(painter, size, t, ArtColors{dark}, icon_);
}

}  // namespace tovra::ui
