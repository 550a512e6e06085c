#pragma once

#include <QPainterPath>

#include "app/ui/art/ArtLayer.h"
#include "app/ui/art/ArtView.h"
#include "app/ui/motion/ArtTimeline.h"
#include "app/ui/tokens/AppPalette.h"

namespace tovra::ui {

// The liquid's outline in a rectangle: a waterline at `level` of the height carrying two waves
// of 7 points, drifting left by one wavelength as `phase` runs from 0 to 1.
QPainterPath liquidWave(const QRectF& rect, double level, double phase);

// The sphere style of the Smart Scan stage: a glass ball partly filled with rolling liquid, two
// halo rings and the caller's content in the middle.
class LiquidSphere : public ArtView {
    Q_OBJECT
  public:
    static double phaseAt(bool live, double t);
    // How far past its ball the outer halo draws: its 56-point pad and its line.
    static constexpr int haloReach = 57;
    struct Layers {
        ArtLayer under;  // halos, shadow, glass, depth glow
        ArtLayer over;   // glint and rim
    };
    // `liquid` is the liquid layer's opacity: it fades in when the level first rises above 0
    // and out when it returns to 0.
    static void paint(QPainter& painter, const QSizeF& size, double level, const ColorPair& tint,
                      double phase, bool dark, bool opaqueGlass, Layers& layers, double liquid = 1);

    LiquidSphere(double level, ColorPair tint, bool live, QWidget* parent = nullptr);
    // Level changes ease in and out over 0.8 s.
    void setLevel(double level);
    double shownLevel() const;
    double liquidOpacity() const;
    QSize sizeHint() const override { return {300, 300}; }
    void paintArt(QPainter& painter, const QSizeF& size, double t, bool dark) const override;

  private:
    ArtTween level_;
    ColorPair tint_;
    mutable Layers layers_;
};

}  // namespace tovra::ui
