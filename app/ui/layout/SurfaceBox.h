#pragma once

#include <QRegion>
#include <QWidget>
#include <optional>
#include <vector>

#include "app/ui/material/AppGlass.h"
#include "app/ui/tokens/AppPalette.h"

class QPainter;

namespace tovra::ui {

// What a container draws behind its children: nothing, a colour or glass, in a rounded
// rectangle (a radius of AppMetrics::Radius::full makes a capsule), with an optional outline.
struct Surface {
    enum class Kind { none, fill, glass };
    Kind kind = Kind::none;
    ColorPair fill = AppPalette::clear;
    GlassStyle glass;
    qreal radius = 0;
    std::optional<ColorPair> stroke;
    qreal strokeWidth = 1;

    static Surface filled(ColorPair fill, qreal radius) {
        Surface s;
        s.kind = Kind::fill;
        s.fill = fill;
        s.radius = radius;
        return s;
    }
    static Surface glassy(qreal radius, GlassStyle style = {}) {
        Surface s;
        s.kind = Kind::glass;
        s.glass = style;
        s.radius = radius;
        return s;
    }
    Surface outlined(ColorPair color, qreal width) const {
        Surface s = *this;
        s.stroke = color;
        s.strokeWidth = width;
        return s;
    }
};

// A plain container that paints its Surface; its children come from its layout. Qt clips to
// the widget, so an outline is drawn inside the edge rather than across it.
class SurfaceBox : public QWidget {
    Q_OBJECT
  public:
    explicit SurfaceBox(Surface surface, QWidget* parent = nullptr);

    void setSurface(const Surface& surface);
    const Surface& surface() const { return surface_; }
    // Kept as a picture between repaints: for a surface under figures that change every second
    // (it costs the surface's area in memory while the box lives).
    void setKeptAsPicture(bool keep);
    int pictureRenders() const { return picture_.renders(); }
    // How often the outline was drawn: a repaint wholly inside it fills rectangles only.
    int outlines() const { return outlines_; }
    // The part of a surface of this size where its fills cover every pixel wholly and no
    // outline or stroke reaches, in whole points.
    static QRegion plainInside(QSize size, qreal radius, qreal strokeWidth);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void draw(QPainter& painter) const;
    // The colours filled inside the outline, back to front.
    std::vector<QColor> fills() const;

    Surface surface_;
    bool keep_ = false;
    SurfacePicture picture_;
    int outlines_ = 0;
};

}  // namespace tovra::ui
