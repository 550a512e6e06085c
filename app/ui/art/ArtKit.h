#pragma once

#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <functional>
#include <initializer_list>

#include "app/ui/tokens/AppPalette.h"

class QPainter;

namespace tovra::ui {

// The appearance the pieces are drawn for.
struct ArtColors {
    bool dark = false;
    friend bool operator==(const ArtColors&, const ArtColors&) = default;
};

// Both sides of two colour pairs mixed: k = 0 gives a, 1 gives b.
ColorPair artMix(const ColorPair& a, const ColorPair& b, double k);

// A palette colour for the appearance, with an extra opacity factor.
QColor artColor(const ColorPair& pair, ArtColors c, double opacity = 1.0);
QColor artColor(const ColorPair& pair, bool dark, double opacity = 1.0);
// A plain colour with its alpha multiplied.
QColor artFade(QColor color, double opacity);

// The first-run pictures draw in a 320 × 240 point space that scales to fit at 4:3.
namespace ArtCanvas {
inline constexpr double width = 320;
inline constexpr double height = 240;
struct Fit {
    QRectF rect;  // the largest 4:3 rectangle in the room, centred
    double scale = 1;
    friend bool operator==(const Fit&, const Fit&) = default;
};
Fit fit(const QSizeF& room);
// Moves the painter's origin and scale so that canvas points can be used.
void apply(QPainter& painter, const QSizeF& room);
}  // namespace ArtCanvas

// A four-pointed star with concave sides, tips r from (x, y).
QPainterPath artStar(double x, double y, double r);
// An open polyline; empty without points.
QPainterPath artLine(std::initializer_list<QPointF> points);
// A rounded rectangle by its top-left corner and size.
QPainterPath artRoundedRect(double x, double y, double w, double h, double radius);
// A rounded rectangle by its centre and size (the illustrations place most shapes this way).
QPainterPath artCentredRect(double cx, double cy, double w, double h, double radius);

void artFill(QPainter& painter, const QPainterPath& path, const QColor& color);
void artStroke(QPainter& painter, const QPainterPath& path, const QColor& color, double width,
               Qt::PenCapStyle cap = Qt::RoundCap, Qt::PenJoinStyle join = Qt::RoundJoin);

void artBar(QPainter& painter, double x, double y, double w, double h, const QColor& color,
            double radius);

// Glass in any shape; `bounds` is the shape's box, `rim` the width of the top highlight.
void artGlass(QPainter& painter, const QPainterPath& shape, const QRectF& bounds, ArtColors c,
              double rim);
// The highlight of a glass card is the straight part of its top edge.
inline double artGlassRim(double w, double radius) {
    return w - 2 * radius;
}
void artGlassRect(QPainter& painter, double x, double y, double w, double h, double radius,
                  ArtColors c);
// A soft ground shadow centred at (x, y).
void artShadow(QPainter& painter, double x, double y, double rx, double ry, ArtColors c);
double artShadowOpacity(ArtColors c);

struct ArtSwitchFrame {
    double litOpacity = 0;
    QPointF knob;
    friend bool operator==(const ArtSwitchFrame&, const ArtSwitchFrame&) = default;
};
ArtSwitchFrame artSwitchFrame(double x, double y, double on);
void artSwitch(QPainter& painter, double x, double y, double on, ArtColors c);

// A glossy round badge filling `rect`.
void artBadge(QPainter& painter, const QRectF& rect, const QColor& tint, const QColor& deep);

// The app's glass material in a shape (translucent fill and hairline, or the opaque form).
void artAppGlass(QPainter& painter, const QPainterPath& shape, bool opaque, bool dark);
// A soft drop shadow or glow of an ellipse or rounded rectangle, from a cached blurred sprite.
void artGlow(QPainter& painter, const QRectF& rect, double cornerRadius, double radius,
             const QColor& color, QPointF offset = {});

// A drop shadow under a glass surface: like artGlow, but not drawn inside `shape`, where the
// glass stands in for a blurred backdrop that no shadow shows through.
void artDropShadow(QPainter& painter, const QPainterPath& shape, const QRectF& rect,
                   double cornerRadius, double radius, const QColor& color, QPointF offset = {});

// The largest rectangle of the picture's aspect ratio inside `frame`, centred.
QRectF artFitted(const QSizeF& picture, const QRectF& frame);
// How far a soft shadow or glow of this radius (twice its blur's standard deviation) reaches
// past its shape before it fades under one level of an 8-bit channel: 2.5 standard deviations.
inline constexpr double artShadowReach(double radius) {
    return radius * 1.25;
}
// An icon fitted into `frame` with its drop shadow (radius and offset in points).
void artIcon(QPainter& painter, const QImage& icon, const QRectF& frame, double shadowRadius,
             const QColor& shadow, QPointF shadowOffset);

// The fills the first-run pictures share: text bars, faint wells and hairlines.
QColor artBarColor(ArtColors c);
QColor artFaint(ArtColors c);
QColor artHairline(ArtColors c);
// The first `fraction` (0…1) of a polyline's length, as the trimmed strokes draw it.
QPainterPath artTrimmedLine(std::initializer_list<QPointF> points, double fraction);

// The glass disc at the centre of the stage pictures: glass, an off-centre white sheen from
// (0.35, 0.25) of the disc out to `sheenRadius`, and a faint rim.
void artGlassDisc(QPainter& painter, const QRectF& box, double sheenRadius, double sheenFrom,
                  double sheenTo, bool opaqueGlass, bool dark);
// A soft white glint: an ellipse `size` wide and high centred at `centre`, turned by `degrees`,
// filled with a radial gradient from white at `opacity` to clear at `radius`.
void artGlint(QPainter& painter, QPointF centre, QSizeF size, double degrees, double radius,
              double opacity);

// Draws a group of layers faded as one picture, so its overlapping parts do not show through
// each other while it fades; at full opacity it draws directly. `bounds` holds everything the
// group draws, in the painter's current coordinates.
void artGroup(QPainter& painter, const QRectF& bounds, double opacity,
              const std::function<void(QPainter&)>& draw);

// An offscreen picture of `bounds` (in the painter's current coordinates) at the painter's
// device scale, and a painter on it that draws in those same coordinates. The painter's scale is
// set explicitly: QPainter applies an image's device pixel ratio only above 1, so a picture for
// a small drawing would otherwise be drawn magnified and cropped.
struct ArtOffscreen {
    QImage image;
    double scale = 1;
    QRectF bounds;
    // `bounds` grown to whole device pixels: where the picture goes back.
    QRectF target() const;
};
ArtOffscreen artOffscreen(const QPainter& painter, const QRectF& bounds);
// Begins `p` on the picture, mapped so that it draws in the coordinates of `bounds`.
void artBeginOffscreen(QPainter& p, ArtOffscreen& offscreen);

// Scales the painter about a point.
void artScaleAbout(QPainter& painter, QPointF centre, double sx, double sy);

}  // namespace tovra::ui
