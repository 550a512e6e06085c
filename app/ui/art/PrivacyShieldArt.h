#pragma once

#include "app/ui/art/ArtKit.h"
#include "app/ui/art/ArtView.h"

namespace tovra::ui {

// The privacy page's picture: a glass card with text bars rises, a green shield with a check
// pops in front of it and three sparkles pop around it; then the picture holds, so a page left
// open costs no frames.
class PrivacyShieldArt : public ArtView {
    Q_OBJECT
  public:
    struct Frame {
        double shadow = 0;
        double card = 0;  // c: opacity, rise (1 − c) · 14
        double bars[3] = {0, 0, 0};
        double shieldScale = 0.6;
        double shieldOpacity = 0;
        double bob = 0;  // vertical offset, 0 to −4
        double check = 0;
        double starScale[3] = {0, 0, 0};
        double starOpacity[3] = {0, 0, 0};
    };
    static constexpr double still = 1.6;
    static constexpr double settled = 2.1;  // the last sparkle has landed
    static Frame frame(double t);
    static const QPainterPath& shield();
    static void paint(QPainter& painter, const QSizeF& room, double t, ArtColors c);

    explicit PrivacyShieldArt(bool live, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {320, 240}; }
    void paintArt(QPainter& painter, const QSizeF& size, double t, bool dark) const override;
};

}  // namespace tovra::ui
