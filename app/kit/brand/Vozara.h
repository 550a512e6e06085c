#pragma once

#include <QPainterPath>
#include <QPointF>
#include <vector>

class QPainter;
class QSizeF;

namespace tovra::kit::Vozara {

// One leg of the brand figure, in the artwork's source space (y down, feet on y = 530).
struct Limb {
    std::vector<QPointF> points;  // closed outline
    QPointF at;                   // pivot where it joins the body
    double swing = 0;             // degrees
    double phase = 0;             // fraction of a stride
};

const std::vector<Limb>& limbs();
// The body outline (silhouette and the eye, a hole under the even-odd rule), source space.
const QPainterPath& body();

// The visible box of the finished mark.
inline constexpr double viewX = 34;
inline constexpr double viewY = 140;
inline constexpr double viewWidth = 436;
inline constexpr double viewHeight = 272;

// Leg k's angle at pose f, degrees, clockwise on screen.
double legAngle(const Limb& limb, int pose);

struct Offset {
    double lift = 0;
    double dy = 0;
};
Offset offset(int pose);

struct Paths {
    QPainterPath shadow;
    QPainterPath ink;
    QPainterPath body;
};
// The pose's shapes in mark space.
Paths paths(int pose);

// The pose that a mark shows: a fixed one, or the stride on the wall clock while it may run.
int poseAt(double referenceSeconds, bool fast);

// Draws pose `pose` fitted and centred in `size`.
void paint(QPainter& painter, const QSizeF& size, int pose, bool dark);

}  // namespace tovra::kit::Vozara
