#pragma once

#include <QPointF>
#include <vector>

#include "app/ui/art/ArtLayer.h"
#include "app/ui/art/ArtView.h"
#include "app/ui/art/ScanSegment.h"

namespace tovra::ui {

// The orbit style of the Smart Scan stage: a glass disc holding the caller's content, with a
// planet per scanned part (the first four) circling its own orbit.
class OrbitRings : public ArtView {
    Q_OBJECT
  public:
    struct Planet {
        QString id;
        ColorPair tint;
        double orbitRadius = 0;  // design units of the 520-unit scene
        double diameter = 10;    // design units
        double opacity = 1;
        double angle = 0;  // radians, clockwise from 3 o'clock
        friend bool operator==(const Planet&, const Planet&) = default;
    };

    static std::vector<Planet> frame(const std::vector<ScanSegment>& segments, double t);
    // Planets part way (k of the spring) from their earlier sizes and opacities, by id; a new
    // planet fades in.
    static void blend(std::vector<Planet>& planets, const std::vector<Planet>& from, double k);
    struct Layers {
        ArtLayer orbits;
        ArtLayer disc;
    };
    static void paint(QPainter& painter, const QSizeF& size, const std::vector<Planet>& planets,
                      bool dark, bool opaqueGlass, Layers& layers);
    // The centre disc, 140 of the 520 units, centred in the fitted square.
    static QRectF disc(const QSizeF& size);

    explicit OrbitRings(std::vector<ScanSegment> segments = {}, bool live = false,
                        QWidget* parent = nullptr);
    void setSegments(std::vector<ScanSegment> segments);
    QSize sizeHint() const override { return {420, 420}; }
    QRectF contentRect(const QSizeF& size) const override { return disc(size); }
    void paintArt(QPainter& painter, const QSizeF& size, double t, bool dark) const override;

  private:
    std::vector<ScanSegment> segments_;
    std::vector<Planet> from_;
    mutable Layers layers_;
};

}  // namespace tovra::ui
