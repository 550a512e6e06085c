#pragma once

#include <QPainterPath>

#include "app/ui/art/ArtView.h"

namespace tovra::ui {

// The frosted glass waste bin the trash drop throws into: a tub with tighter top corners than
// bottom ones and three thin ribs. No inputs and no motion; it fills the frame it is given.
class GlassBin : public ArtView {
    Q_OBJECT
  public:
    // Top corners of radius 22, bottom corners of radius 34.
    static QPainterPath shape(const QRectF& rect);
    // The ribs' vertical centres: the three quarter points of the free height.
    static std::vector<double> ribCentres(double height);
    static void paint(QPainter& painter, const QRectF& rect, bool dark, bool opaqueGlass);

    explicit GlassBin(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {150, 170}; }
    void paintArt(QPainter& painter, const QSizeF& size, double t, bool dark) const override;
};

}  // namespace tovra::ui
