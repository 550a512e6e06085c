#pragma once

#include <QImage>

#include "app/ui/art/ArtKit.h"
#include "app/ui/art/ArtView.h"

namespace tovra::ui {

// The menu-bar item at work, on a 6.5 s loop: the item lights up, a glass panel opens under it
// with a filling gauge and four tiles sliding in, stays open, then fades away.
class MenuBarDropArt : public ArtView {
    Q_OBJECT
  public:
    struct Frame {
        double highlight = 0;
        double panelScale = 0.9;
        double panelOpacity = 0;
        double gauge = 0;
        double tiles[4] = {0, 0, 0, 0};
    };
    static constexpr double period = 6.5;
    static constexpr double still = 3.9;
    // The panel is open with its gauge and tiles in place; the picture holds there.
    static constexpr double settled = 0.45 * period;
    static Frame frame(double t);
    // `icon` is the menu-bar template image (drawn tinted); a star stands in without one.
    static void paint(QPainter& painter, const QSizeF& room, double t, ArtColors c,
                      const QImage& icon);

    MenuBarDropArt(QImage icon, bool live, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {320, 240}; }
    void paintArt(QPainter& painter, const QSizeF& size, double t, bool dark) const override;

  private:
    QImage icon_;
};

}  // namespace tovra::ui
