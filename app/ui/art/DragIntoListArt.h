#pragma once

#include <QImage>

#include "app/ui/art/ArtKit.h"
#include "app/ui/art/ArtView.h"

namespace tovra::ui {

// How to add the app to a system list by dragging, on a 6 s loop: the icon is picked up under
// a pointer, carried into a dashed drop zone and shrinks into a new fourth row, whose label
// grows in and whose switch turns on; then everything resets.
class DragIntoListArt : public ArtView {
    Q_OBJECT
  public:
    struct Frame {
        double zoneGreen = 0;  // h1
        double zone = 1;       // h2
        double labelScale = 0.2;
        double labelOpacity = 0;
        double newSwitch = 0;
        double tileScale = 1;
        double tileOpacity = 0;
        QPointF tile{258, 214};
        double pointer = 0;
    };
    static constexpr double period = 6;
    static constexpr double still = 5.1;
    static Frame frame(double t);
    static void paint(QPainter& painter, const QSizeF& room, double t, ArtColors c,
                      const QImage& icon);

    DragIntoListArt(QImage icon, bool live, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {320, 240}; }
    void paintArt(QPainter& painter, const QSizeF& size, double t, bool dark) const override;

  private:
    QImage icon_;
};

}  // namespace tovra::ui
