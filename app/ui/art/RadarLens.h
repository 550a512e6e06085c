#pragma once

#include <QPointF>
#include <vector>

#include "app/ui/art/ArtLayer.h"
#include "app/ui/art/ArtView.h"
#include "app/ui/art/ScanSegment.h"

namespace tovra::ui {

// The radar style of the Smart Scan stage: a glass lens with a turning beam and a glowing
// mark per scanned part (more for heavier parts).
class RadarLens : public ArtView {
    Q_OBJECT
  public:
    struct Mark {
        QString id;
        ColorPair tint;
        double angle = 0;  // radians, clockwise from 3 o'clock
        double r = 0;      // fraction of the lens diameter
        double size = 0;   // points
        friend bool operator==(const Mark&, const Mark&) = default;
    };
    struct Frame {
        std::vector<Mark> marks;
        // 0…1 per mark: how far it has grown in (or, for a leaving mark, not yet gone).
        std::vector<double> presence;
        bool sweep = false;
        double sweepDegrees = 0;  // clockwise turn of the beam's 3 o'clock start
        double pulseScale = 0.6;
        double pulseOpacity = 1;
    };

    static std::vector<Mark> marks(const std::vector<ScanSegment>& segments);
    static Frame frame(const std::vector<ScanSegment>& segments, bool live, double t);
    // The marks part way (k of the spring) from one set of marks to the next, by id; marks
    // that come or go scale and fade.
    static void blend(Frame& frame, const std::vector<Mark>& from, double k);
    struct Layers {
        ArtLayer under;  // shadow, glass, background, rings, crosshair
        ArtLayer over;   // glint and rim
    };
    static void paint(QPainter& painter, const QSizeF& size, const Frame& frame, bool dark,
                      bool opaqueGlass, Layers& layers);

    explicit RadarLens(std::vector<ScanSegment> segments = {}, bool live = false,
                       QWidget* parent = nullptr);
    void setSegments(std::vector<ScanSegment> segments);
    QSize sizeHint() const override { return {320, 320}; }
    void paintArt(QPainter& painter, const QSizeF& size, double t, bool dark) const override;

  private:
    std::vector<ScanSegment> segments_;
    std::vector<Mark> from_;  // marks before the last change, for the spring
    mutable Layers layers_;
};

}  // namespace tovra::ui
