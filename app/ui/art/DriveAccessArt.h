#pragma once

#include "app/ui/art/ArtKit.h"
#include "app/ui/art/ArtView.h"

namespace tovra::ui {

// Disk access, locked or granted. Locked: a glass drive with a yellow light and padlock; a sheen
// sweeps, the light pulses and the padlock shakes once. Granted: the light turns green,
// one sheen sweeps and a green check badge pops in with a ripple, then the picture holds.
class DriveAccessArt : public ArtView {
    Q_OBJECT
  public:
    struct Frame {
        double shadow = 0;
        double drive = 0;  // c: opacity and rise
        double sweep = 0;  // k: the sheen at x = 280 · k − 40 of the drive
        double light = 1;  // g
        double badgeScale = 0.5;
        double badgeOpacity = 0;
        double lockDegrees = 0;
        double ripple = 0;  // r
        double rippleOpacity = 0;
        double check = 0;
    };
    static Frame frame(bool granted, double t);
    // Locked: one sweep and shake, then it holds at the start of the next (a waiting page costs
    // no frames).
    static ArtPlay play(bool granted) { return ArtPlay::once(granted ? 1.8 : 4.2); }
    static double still(bool granted) { return granted ? 1.8 : 0.9; }
    static void paint(QPainter& painter, const QSizeF& room, bool granted, double t, ArtColors c);

    DriveAccessArt(bool granted, bool live, QWidget* parent = nullptr);
    // A change plays the new state's entrance from the start.
    void setGranted(bool granted);
    bool granted() const { return granted_; }
    QSize sizeHint() const override { return {320, 240}; }
    void paintArt(QPainter& painter, const QSizeF& size, double t, bool dark) const override;

  private:
    bool granted_;
};

}  // namespace tovra::ui
