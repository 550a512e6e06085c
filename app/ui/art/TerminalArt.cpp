/*
 * Turns a time into a picture in two steps: frame() works out opacities, shares and cursor states
 * from the time alone, and paint() draws them in layers from the shadow upwards. No state is kept
 * between frames, so a moment can be drawn on its own and in any order. The constructor gives the
 * base class the clock, the end of the play and the time of the still picture; paintArt() passes
 * the time it gets on to paint().
 */
#include "app/ui/art/TerminalArt.h"

#include <QPainter>
#include <cmath>

#include "app/ui/motion/ArtCurve.h"

namespace tovra::ui {

TerminalArt::Frame TerminalArt::frame(double t) {
    const ArtCurve linear = ArtCurve::linear();
    const ArtCurve easeOut = ArtCurve::easeOut();
    Frame f;
    f.shadow = linear(t / 0.6);
    f.window = easeOut(t / 0.6);
    // Rounded down to whole eighths, so the command grows in jumps like keystrokes: at t = 0.95
    // the share is 0.5625, 8 × 0.5625 = 4.5 drops to 4, and typed is 0.5.
    f.typed = std::floor(8 * linear((t - 0.5) / 0.8)) / 8;
    f.typingCursor = t < 1.35;
    // The cursor travels 112 while the bar grows by 104, so it stays ahead of the bar's end: at
    // typed 0.5 it is centred at 133.5 and the bar ends at 128.
    f.typingCursorX = 189.5 - 112 * (1 - f.typed);
    for (int n = 0; n < 2; ++n) {
        f.output[n] = easeOut((t - (1.4 + 0.15 * n)) / 0.35);
    }
    f.success = linear((t - 1.75) / 0.35);
    f.prompt = linear((t - 1.95) / 0.35);
    f.waitingCursor = t >= 2 && artFrac(t - 2) < 0.5;
    return f;
}

void TerminalArt::paint(QPainter& painter, const QSizeF& room, double t, ArtColors c) {
    const Frame f = frame(t);
    painter.save();
    ArtCanvas::apply(painter, room);
    const QColor ink = artColor(AppPalette::textPrimary, c);
    const QColor green = artColor(AppPalette::accentConfirm, c);

    painter.save();
    painter.setOpacity(f.shadow);
    artShadow(painter, 160, 214, 104, 7, c);
    painter.restore();

    painter.save();
    painter.translate(0, (1 - f.window) * 14);
    artGroup(painter, QRectF(38, 26, 244, 180), f.window, [&](QPainter& p) {
        artGlassRect(p, 40, 28, 240, 176, 16, c);
        for (int i = 0; i < 3; ++i) {
            QPainterPath button;
            button.addEllipse(QPointF(56 + 12 * i, 43), 4, 4);
            artFill(p, button,
                    c.dark ? QColor::fromRgbF(1, 1, 1, 0.3f) : QColor::fromRgbF(0, 0, 0, 0.14f));
        }
        p.fillRect(QRectF(40, 58, 240, 1), artHairline(c));
        artStroke(p, artLine({{60, 76}, {66, 81}, {60, 86}}), green, 3);
    });
    painter.restore();

    // Drawn outside the rising group, which works because the first eighth appears at about t =
    // 0.6, when the window has come to rest.
    if (f.typed > 0) {
        artFill(painter, artRoundedRect(76, 77, 104 * f.typed, 8, 2), ink);
    }
    if (f.typingCursor) {
        painter.save();
        painter.setOpacity(f.window);
        artFill(painter, artCentredRect(f.typingCursorX, 81, 7, 12, 1), ink);
        painter.restore();
    }
    const double widths[] = {150, 112};
    const double ys[] = {104, 122};
    for (int n = 0; n < 2; ++n) {
        if (f.output[n] <= 0) {
            continue;
        }
        painter.save();
        painter.setOpacity(f.output[n]);
        // A line grows from 30 % of its width as it fades in: at output 0.5 the first is 150 ×
        // 0.65 = 97.5 wide.
        const double w = widths[n] * (0.3 + 0.7 * f.output[n]);
        artFill(painter, artRoundedRect(60, ys[n] - 3, w, 6, 3), artBarColor(c));
        painter.restore();
    }
    if (f.success > 0) {
        painter.save();
        painter.setOpacity(f.success);
        QPainterPath dot;
        dot.addEllipse(QPointF(65, 140), 6, 6);
        artFill(painter, dot, green);
        artStroke(painter, artLine({{62, 140}, {64.2, 142.2}, {68.2, 137.8}}), Qt::white, 1.8);
        artFill(painter, artCentredRect(120, 140, 84, 6, 3), artBarColor(c));
        painter.restore();
    }
    if (f.prompt > 0) {
        painter.save();
        painter.setOpacity(f.prompt);
        artStroke(painter, artLine({{60, 158}, {66, 163}, {60, 168}}), green, 3);
        painter.restore();
    }
    if (f.waitingCursor) {
        artFill(painter, artCentredRect(79.5, 163, 7, 12, 1), ink);
    }
    painter.restore();
}

TerminalArt::TerminalArt(bool live, QWidget* parent)
    : ArtView(Clock::timeline, live, ArtPlay::once(settled), still, parent) {}

void TerminalArt::paintArt(QPainter& painter, const QSizeF& size, double t, bool dark) const {
    paint(painter, size, t, ArtColors{dark});
}

}  // namespace tovra::ui
