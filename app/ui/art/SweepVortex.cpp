/*
 * Shares a ring out among steps, lights the part of each arc still to do and lets motes spiral
 * from an active step into a glass disc. A repaint takes the steps as the spring shows them,
 * derives one frame of geometry, then paints guide rings, arcs, motes and disc in that order, so
 * the disc lies over motes that have reached it. Span angles are radians clockwise from 12
 * o'clock. Ring outlines, mote pictures and the arc and disc layers are kept between repaints and
 * depend on the size, colours or steps they were made for.
 */
#include "app/ui/art/SweepVortex.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPathStroker>
#include <QRadialGradient>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/ui/art/ArtKit.h"
#include "app/ui/art/ArtSprite.h"
#include "app/ui/material/AppGlass.h"
#include "app/ui/motion/AppMotion.h"
#include "app/ui/motion/ArtCurve.h"

namespace tovra::ui {
namespace {

// The side that scaled lengths refer to: at a side of 260 the scale is 0.5 and the arc line is 7
// wide instead of 14.
constexpr double kSweepVortexDesign = 520;
constexpr double kSweepVortexSpringResponse = 0.5;
constexpr double kSweepVortexSpringDamping = 0.9;

// The quarter turn taken off puts angle 0 at the top: cos is 0 and sin is -1, giving (c.x, c.y -
// r) with y pointing down.
QPointF onCircle(QPointF c, double r, double angle) {
    return {c.x() + r * std::cos(angle - std::numbers::pi / 2),
            c.y() + r * std::sin(angle - std::numbers::pi / 2)};
}

// A glow along an arc: a small blurred dot stamped every few points, each faint enough that the
// overlapping stamps add up to about the glow's own opacity.
void arcGlow(QPainter& painter, QPointF c, double r, double start, double end, double width,
             double blur, const QColor& color) {
    const double length = (end - start) * r;
    if (length <= 0) {
        return;
    }
    // A width of 14 gives a step of 11.2, so an arc 100 long gets ceil(8.93) + 1 = 10 stamps, the
    // first and last exactly on its ends.
    const double step = std::max(2.0, width * 0.8);
    const int count = int(std::ceil(length / step)) + 1;
    const double reach = width + blur;
    QColor each = color;
    // With width and blur both 14, a colour alpha of 0.8 becomes 0.8 * 11.2 / 28 * 1.6 = 0.512 per
    // stamp.
    each.setAlphaF(float(std::min(1.0, color.alphaF() * step / reach * 1.6)));
    for (int i = 0; i < count; ++i) {
        const double a = start + (end - start) * i / std::max(1, count - 1);
        const QPointF at = onCircle(c, r, a);
        ArtSprite::drawBlurred(painter, ArtSprite::Shape::ellipse,
                               QRectF(at.x() - width / 2, at.y() - width / 2, width, width), 0,
                               blur, each);
    }
}

}  // namespace

QPainterPath arcShape(const QRectF& rect, double start, double end, double radius) {
    QPainterPath path;
    // Written as a negation so that a NaN angle also ends in an empty path.
    if (!(end > start)) {
        return path;
    }
    const QRectF box(rect.center().x() - radius, rect.center().y() - radius, 2 * radius,
                     2 * radius);
    // Qt's arcs run counter-clockwise from 3 o'clock in degrees; these run clockwise from 12.
    const double from = 90 - start * 180 / std::numbers::pi;
    // Without this move, arcTo would first draw a line from the path's origin to the arc. From 0
    // to a quarter turn, the arc starts at 90 degrees and sweeps -90, ending at 3 o'clock.
    path.arcMoveTo(box, from);
    path.arcTo(box, from, -(end - start) * 180 / std::numbers::pi);
    return path;
}

std::vector<SweepVortex::Span> SweepVortex::spans(const std::vector<SweepStep>& steps) {
    const std::size_t n = steps.size();
    if (n == 0) {
        return {};
    }
    std::vector<double> share;
    double S = 0;
    for (const SweepStep& s : steps) {
        S += std::max(0.0, s.weight);
    }
    double T = 0;
    for (const SweepStep& s : steps) {
        const double w = std::max(0.0, s.weight);
        // The floor of 0.08 keeps a light step visible, and dividing by T makes the shares fit the
        // ring again. Weights 9, 1 and 0 give shares 0.9, 0.1 and 0.08 with T = 1.08; of the 342
        // degrees left by three gaps they get 285, about 31.7 and about 25.3. If no weight is
        // positive, the steps share equally.
        share.push_back(std::max(S > 0 ? w / S : 1.0 / double(n), 0.08));
        T += share.back();
    }
    // The gap is 6 degrees, and starting half a gap in centres one on 12 o'clock. A single step
    // has no gap and takes the full circle.
    const double gap = n == 1 ? 0 : std::numbers::pi / 30;
    const double available = 2 * std::numbers::pi - double(n) * gap;
    double cursor = gap / 2;
    std::vector<Span> out;
    for (double sh : share) {
        const double end = cursor + sh * available / T;
        out.push_back({cursor, end});
        cursor = end + gap;
    }
    return out;
}

// Motes have no stored state: each one's place follows from its index and t, so a repaint can ask
// for any moment. The path leads from the ring to 0.55 of the inner radius, which is under the
// disc.
std::vector<SweepVortex::Mote> SweepVortex::motes(double t, double from, double to, double outer,
                                                  double inner, double scale, QPointF centre) {
    const double span = to - from;
    const double travel = outer - 0.55 * inner;
    std::vector<Mote> out;
    for (int i = 0; i < 22; ++i) {
        // Multiples of the golden ratio spread g evenly without a visible pattern. It is fixed per
        // mote and sets both its pace, a cycle of 1.9 to 2.7 seconds, and its starting angle.
        const double g = artFrac(i * 0.6180339887);
        const double v = artFrac(i / 22.0 + t / (1.9 + 0.8 * g));
        // Fades in over the first 12 percent of the cycle and out over the last 15, so the jump
        // back to the ring is not seen: at v = 0.06 and v = 0.925 the value is 0.5.
        const double a = v < 0.12 ? v / 0.12 : v > 0.85 ? (1 - v) / 0.15 : 1;
        // The square makes a mote speed up inwards: half way through its cycle it has covered a
        // quarter of the distance.
        const double r = outer - v * v * travel;
        const double d = (7 - 4.5 * v * v) * scale;
        // Motes start within the first 60 percent of the span, crowded towards its beginning by
        // the power, and turn up to 1.4 radians clockwise on the way in.
        const double theta =
            from + 0.6 * span * std::pow(g, 1.8) + 1.4 * v * v - std::numbers::pi / 2;
        out.push_back({QPointF(centre.x() + r * std::cos(theta), centre.y() + r * std::sin(theta)),
                       d, a * 0.95});
    }
    return out;
}

SweepVortex::Frame SweepVortex::frame(const std::vector<SweepStep>& steps, double side, double t) {
    Frame f;
    f.side = side;
    f.scale = side / kSweepVortexDesign;
    // At a side of 520 the ring radius is 226 and the disc 220 across.
    f.radius = side / 2 - 34 * f.scale;
    f.disc = side - 300 * f.scale;
    for (int i = 0; i < 3; ++i) {
        // The three rings take 30, 24 and 18 seconds per turn.
        f.ringTurns[i] = artFrac(t / (30 - 6 * i)) * 2 * std::numbers::pi;
    }
    f.spans = spans(steps);
    for (std::size_t k = 0; k < steps.size(); ++k) {
        const double p = artClamp01(steps[k].progress);
        const Span& s = f.spans[k];
        const double head = s.start + (s.end - s.start) * p;
        f.heads.push_back(head);
        // A step without motes still adds an empty list, so heads, motes and spans share the index
        // of the steps.
        f.motes.push_back(p < 1 && steps[k].active ? motes(t, head, s.end, f.radius, f.disc / 2,
                                                           f.scale, QPointF(side / 2, side / 2))
                                                   : std::vector<Mote>{});
    }
    return f;
}

SweepVortex::SweepVortex(std::vector<SweepStep> steps, bool live, QWidget* parent)
    : ArtView(Clock::wall, live, ArtPlay::endless(), 0, parent), steps_(std::move(steps)) {}

std::vector<SweepStep> SweepVortex::shownSteps() const {
    const double since = sinceChange();
    // Steps are paired by position, so a change in their number shows at once, without a spring.
    if (since > 1e8 || from_.size() != steps_.size()) {
        return steps_;
    }
    // Progress (the heads) and weights (the spans) spring from where they stood.
    const double k =
        AppMotion::springValue(kSweepVortexSpringResponse, kSweepVortexSpringDamping, since);
    std::vector<SweepStep> out = steps_;
    for (std::size_t i = 0; i < out.size(); ++i) {
        // A different id at the same position means another step, which takes its own values
        // directly. Tint and active state are not mixed either; they come from the new steps.
        if (from_[i].id == out[i].id) {
            out[i].progress = from_[i].progress + (out[i].progress - from_[i].progress) * k;
            out[i].weight = from_[i].weight + (out[i].weight - from_[i].weight) * k;
        }
    }
    return out;
}

void SweepVortex::setSteps(std::vector<SweepStep> steps) {
    if (steps == steps_) {
        return;
    }
    // Must come before steps_ is replaced and the change begins, as it reads both the old steps
    // and the age of the last change. A change during a spring thus goes on from what is on show.
    from_ = shownSteps();
    steps_ = std::move(steps);
    beginChange(AppMotion::springSettleTime(kSweepVortexSpringResponse, kSweepVortexSpringDamping));
}

// The square the disc fills, the same width as the frame's disc but centred in the full size
// instead of the square picture.
QRectF SweepVortex::contentRect(const QSizeF& size) const {
    const double side = std::min(size.width(), size.height());
    const double d = side - 300 * side / kSweepVortexDesign;
    return {(size.width() - d) / 2, (size.height() - d) / 2, d, d};
}

const QPainterPath& SweepVortex::guideRing(int i, double side) const {
    if (ringSide_ != side) {
        // The dashed outline of each guide ring, made once per size: filling a ready outline
        // each frame costs a fraction of stroking the dashes again.
        const double scale = side / kSweepVortexDesign;
        const QRectF square(0, 0, side, side);
        for (int k = 0; k < 3; ++k) {
            QPainterPathStroker stroker;
            stroker.setWidth(1);
            // Dash lengths count in pen widths, so at width 1 they are 2 points on and 7 off; flat
            // caps keep the dashes from growing into the gaps.
            stroker.setCapStyle(Qt::FlatCap);
            stroker.setDashPattern({2, 7});
            // Each arc covers 82 percent of a circle, with radii 180, 146 and 112 at a side of
            // 520. The turn is applied by the painter, so turning rings need no new outline.
            rings_[k] = stroker.createStroke(
                arcShape(square, 0, 0.82 * 2 * std::numbers::pi, side / 2 - (80 + 34 * k) * scale));
        }
        ringSide_ = side;
    }
    return rings_[i];
}

// The reference is good only until the next call, which may clear or grow the map; the caller
// draws with it before asking for another.
const QImage& SweepVortex::mote(double diameter, const QColor& tint, double glow) const {
    // Motes come in many sizes as they shrink; pictures are kept per quarter point.
    const int quarter = std::max(1, int(std::lround(diameter * 4)));
    // A diameter of 5.1 rounds to 20 quarters and shares the picture for 5.0. Tint and glow are in
    // the key because both are painted into the picture.
    const size_t key = qHashMulti(0, quarter, tint.rgba(), glow);
    auto found = motes_.constFind(key);
    if (found != motes_.constEnd()) {
        return *found;
    }
    const double d = quarter / 4.0;
    const double pad = glow * 1.6 + 1;
    // Two pixels per point, with padding for the glow on each side. The ratio is set before the
    // painter opens, so the drawing below is in points.
    QImage image(int(std::ceil((d + 2 * pad) * 2)), int(std::ceil((d + 2 * pad) * 2)),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF dot(pad, pad, d, d);
    artGlow(p, dot, -1, glow, tint);
    QPainterPath body;
    body.addEllipse(dot);
    artFill(p, body, tint);
    QPainterPath glint;
    glint.addEllipse(dot.adjusted(0.3 * d, 0.3 * d, -0.3 * d, -0.3 * d));
    artFill(p, glint, QColor::fromRgbF(1, 1, 1, 0.7f));
    p.end();
    // Springing sizes and colours could add pictures without end, so a map past 256 entries is
    // emptied and refilled on demand.
    if (motes_.size() > 256) {
        motes_.clear();
    }
    return *motes_.insert(key, image);
}

void SweepVortex::paintArt(QPainter& painter, const QSizeF& size, double t, bool dark) const {
    const double side = std::min(size.width(), size.height());
    if (side <= 0) {
        return;
    }
    const std::vector<SweepStep> steps = shownSteps();
    const Frame f = frame(steps, side, t);
    const QPointF origin((size.width() - side) / 2, (size.height() - side) / 2);
    const QPointF c(side / 2, side / 2);
    const QRectF square(0, 0, side, side);

    painter.save();
    painter.translate(origin);
    const QColor guide = artColor(AppPalette::textPrimary, dark, 0.06);
    for (int i = 0; i < 3; ++i) {
        painter.save();
        // Moves the centre to the origin and back, so the ring turns about its own middle and not
        // about the picture's corner.
        painter.translate(c);
        painter.rotate(f.ringTurns[i] * 180 / std::numbers::pi);
        painter.translate(-c);
        painter.fillPath(guideRing(i, side), guide);
        painter.restore();
    }
    painter.restore();

    // Tracks, remaining arcs and their glows change only with the steps.
    size_t stepsKey = qHashMulti(0, side, dark);
    for (const SweepStep& s : steps) {
        // Weight shapes the spans, progress the heads, and active and tint the glow. While the
        // spring moves these values the key changes with them; once they rest it stays the same,
        // even as the motes move.
        stepsKey =
            qHashMulti(stepsKey, s.id, s.weight, s.progress, s.active, s.tint.resolve(dark).rgba());
    }
    const double line = 14 * f.scale;
    arcs_.draw(painter, QRectF(origin, QSizeF(side, side)).adjusted(-20, -20, 20, 20), stepsKey,
               [&](QPainter& p) {
                   // The layer's rectangle includes the origin, while the arcs are laid out in the
                   // square, so the drawing shifts itself.
                   p.translate(origin);
                   for (std::size_t k = 0; k < steps.size(); ++k) {
                       const SweepStep& s = steps[k];
                       const Span& span = f.spans[k];
                       const QColor tint = s.tint.resolve(dark);
                       // The faint track covers the whole span and the bright arc only the part
                       // from the head on, so finished progress is left as bare track.
                       p.strokePath(arcShape(square, span.start, span.end, f.radius),
                                    QPen(artFade(tint, 0.14), line, Qt::SolidLine, Qt::RoundCap));
                       if (artClamp01(s.progress) < 1) {
                           const double head = f.heads[k];
                           arcGlow(p, c, f.radius, head, span.end, line, s.active ? 14 : 6,
                                   artFade(tint, s.active ? 0.8 : 0.35));
                           // The gradient spans the full height of the picture, not one arc, so
                           // the arcs shade as one ring, fainter towards the bottom.
                           QLinearGradient paint(QPointF(0, 0), QPointF(0, side));
                           paint.setColorAt(0, artFade(tint, 0.95));
                           paint.setColorAt(1, artFade(tint, 0.65));
                           p.strokePath(arcShape(square, head, span.end, f.radius),
                                        QPen(QBrush(paint), line, Qt::SolidLine, Qt::RoundCap));
                       }
                   }
               });

    painter.save();
    painter.translate(origin);
    for (std::size_t k = 0; k < steps.size(); ++k) {
        const QColor tint = steps[k].tint.resolve(dark);
        for (const Mote& m : f.motes[k]) {
            if (m.opacity <= 0) {
                continue;
            }
            const QImage& picture = mote(m.diameter, tint, 6 * f.scale);
            // The picture holds two pixels per point; halving gives its size in points, padding
            // included, which centres the dot on the mote.
            const QSizeF shown(picture.width() / 2.0, picture.height() / 2.0);
            painter.setOpacity(m.opacity);
            painter.drawImage(
                QRectF(m.centre - QPointF(shown.width() / 2, shown.height() / 2), shown), picture);
        }
    }
    painter.setOpacity(1);
    painter.restore();

    const QRectF box = contentRect(size);
    // The first active step colours the disc's glow; with none active it is plain black.
    auto active =
        std::find_if(steps.begin(), steps.end(), [](const SweepStep& s) { return s.active; });
    const QColor glow = active != steps.end() ? artFade(active->tint.resolve(dark), 0.35)
                                              : QColor::fromRgbF(0, 0, 0, 0.35f);
    const bool opaque = glassForm(this) == GlassForm::opaque;
    // The box position is in the key because the disc is drawn at its place within the widget. The
    // area reaches further down to leave room for the shadow's offset of 20.
    disc_.draw(painter, box.adjusted(-80, -80, 80, 100),
               qHashMulti(0, box.width(), box.x(), box.y(), dark, opaque, glow.rgba()),
               [&](QPainter& p) {
                   QPainterPath circle;
                   circle.addEllipse(box);
                   artDropShadow(p, circle, box, -1, 30, QColor::fromRgbF(0, 0, 0, 0.45f), {0, 20});
                   artDropShadow(p, circle, box, -1, 40, glow);
                   artGlassDisc(p, box, 90 * f.scale, 0.26, 0.03, opaque, dark);
               });
}

}  // namespace tovra::ui
