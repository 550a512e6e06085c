#pragma once

#include <QHash>
#include <QImage>
#include <QPainterPath>
#include <vector>

#include "app/ui/art/ArtLayer.h"
#include "app/ui/art/ArtView.h"
#include "app/ui/tokens/AppPalette.h"

namespace tovra::ui {

// One part of the Smart Scan clean run as the sweep shows it.
struct SweepStep {
    QString id;
    ColorPair tint;
    double weight = 0;    // 0 or less counts as 0
    double progress = 0;  // 0…1, clamped when drawn
    bool active = false;
    friend bool operator==(const SweepStep&, const SweepStep&) = default;
};

// An arc of the ring, angles in radians from twelve o'clock, clockwise.
QPainterPath arcShape(const QRectF& rect, double start, double end, double radius);

// The Smart Scan clean picture: each part owns an arc of a ring sized by its weight; the
// cleaned share of an arc is swept away from its start while glowing motes spiral from the
// active arc into a glass disc holding the caller's content.
class SweepVortex : public ArtView {
    Q_OBJECT
  public:
    struct Span {
        double start = 0;
        double end = 0;
        friend bool operator==(const Span&, const Span&) = default;
    };
    struct Mote {
        QPointF centre;  // in the side × side square
        double diameter = 0;
        double opacity = 0;
    };
    struct Frame {
        double side = 0;
        double scale = 1;
        double radius = 0;                // of the arcs
        double disc = 0;                  // diameter of the centre disc
        double ringTurns[3] = {0, 0, 0};  // radians, clockwise
        std::vector<Span> spans;
        std::vector<double> heads;             // start of each remaining arc
        std::vector<std::vector<Mote>> motes;  // per step; empty unless active and not done
    };

    static std::vector<Span> spans(const std::vector<SweepStep>& steps);
    static std::vector<Mote> motes(double t, double from, double to, double outer, double inner,
                                   double scale, QPointF centre);
    static Frame frame(const std::vector<SweepStep>& steps, double side, double t);

    SweepVortex(std::vector<SweepStep> steps, bool live, QWidget* parent = nullptr);
    // Arc ends follow a change with a spring (response 0.5 s, damping 0.9).
    void setSteps(std::vector<SweepStep> steps);
    QSize sizeHint() const override { return {520, 520}; }
    QRectF contentRect(const QSizeF& size) const override;
    void paintArt(QPainter& painter, const QSizeF& size, double t, bool dark) const override;

  private:
    std::vector<SweepStep> shownSteps() const;
    const QPainterPath& guideRing(int i, double side) const;
    const QImage& mote(double diameter, const QColor& tint, double glow) const;

    std::vector<SweepStep> steps_;
    std::vector<SweepStep> from_;
    mutable ArtLayer disc_;
    mutable ArtLayer arcs_;
    mutable QPainterPath rings_[3];
    mutable double ringSide_ = -1;
    mutable QHash<size_t, QImage> motes_;
};

}  // namespace tovra::ui
