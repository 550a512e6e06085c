#pragma once

#include <QImage>
#include <vector>

#include "app/ui/art/ArtLayer.h"
#include "app/ui/art/ArtView.h"

namespace tovra::ui {

// The Uninstall screen's picture while it gathers: the icons found so far circle on two rings
// around a glass disc holding the caller's content; new icons pop into their slots.
class IconOrbit : public ArtView {
    Q_OBJECT
  public:
    struct Placed {
        int index = 0;    // position in the caller's list
        QPointF centre;   // in the side × side square of the 460-point design, scaled
        double edge = 0;  // icon edge in points
        double opacity = 1;
        friend bool operator==(const Placed&, const Placed&) = default;
    };
    struct Frame {
        double outerAngle = 0;  // degrees, clockwise
        double innerAngle = 0;
        std::vector<Placed> icons;
    };

    static constexpr int outerSlots = 8;
    static constexpr int innerSlots = 5;
    static Frame frame(int iconCount, double side, double t);
    static QRectF disc(const QSizeF& size);
    void paintFrame(QPainter& painter, const QSizeF& size, const Frame& frame, bool dark,
                    bool opaqueGlass) const;

    IconOrbit(std::vector<QImage> icons, bool live, QWidget* parent = nullptr);
    // A longer list pops its new icons in over 0.18 s.
    void setIcons(std::vector<QImage> icons);
    int iconCount() const { return int(icons_.size()); }
    QSize sizeHint() const override { return {460, 460}; }
    QRectF contentRect(const QSizeF& size) const override { return disc(size); }
    void paintArt(QPainter& painter, const QSizeF& size, double t, bool dark) const override;

  private:
    std::vector<QImage> icons_;
    int shownBefore_ = 0;  // icons already in place when the count last grew
    mutable ArtLayer guides_;
    mutable ArtLayer disc_;
};

}  // namespace tovra::ui
