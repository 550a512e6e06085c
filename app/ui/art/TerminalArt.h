#pragma once

#include "app/ui/art/ArtKit.h"
#include "app/ui/art/ArtView.h"

namespace tovra::ui {

// A command run in a terminal: the window rises, a command is typed after a green prompt, two
// output lines and a success line follow, and a new prompt waits with a blinking cursor.
class TerminalArt : public ArtView {
    Q_OBJECT
  public:
    struct Frame {
        double shadow = 0;  // opacity
        double window = 0;  // c: opacity, and the rise (1 − c) · 14
        double typed = 0;   // s: the command's share, in eighths
        bool typingCursor = false;
        double typingCursorX = 77.5;
        double output[2] = {0, 0};  // e per output line
        double success = 0;
        double prompt = 0;
        bool waitingCursor = false;
    };
    static constexpr double still = 2.2;
    // The prompt is back; the picture holds there with its cursor shown.
    static constexpr double settled = 2.3;
    static Frame frame(double t);
    static void paint(QPainter& painter, const QSizeF& room, double t, ArtColors c);

    explicit TerminalArt(bool live, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {320, 240}; }
    void paintArt(QPainter& painter, const QSizeF& size, double t, bool dark) const override;
};

}  // namespace tovra::ui
