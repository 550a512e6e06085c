/*
 * Turns scan segments into glowing marks on a round glass lens. A repaint builds a frame from the
 * segments and the time, mixes in the marks kept from before the last change while the spring
 * runs, and paints the result between two layers that hold the fixed parts. The marks, the frame
 * and the blend depend only on their arguments; the widget keeps the segments, the earlier marks
 * and the layers. A change has to record the marks on show before it replaces the segments,
 * because the blend starts from them.
 */
#include "app/ui/art/RadarLens.h"

#include <QConicalGradient>
#include <QPainter>
#include <QRadialGradient>
#include <cmath>
#include <numbers>

#include "app/ui/art/ArtKit.h"
#include "app/ui/material/AppGlass.h"
#include "app/ui/motion/AppFrameClock.h"
#include "app/ui/motion/AppMotion.h"
#include "app/ui/motion/ArtCurve.h"

namespace tovra::ui {
namespace {

constexpr double kRadarLensSpringResponse = 0.5;
constexpr double kRadarLensSpringDamping = 0.9;

}  // namespace

// Placement is pure arithmetic on the indices, so the same segments give the same marks on each
// repaint. The id joins the segment's id and the mark's number, which is what blend matches on.
std::vector<RadarLens::Mark> RadarLens::marks(const std::vector<ScanSegment>& segments) {
    static constexpr double kBase[] = {30, 120, 210, 300};
    const double L = largestWeight(segments);
    std::vector<Mark> out;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        // Found wins over active. With found weights 4 and 2, L is 4 and the counts are 3 + 2 = 5
        // and lround(1.5) + 2 = 4. L is never below a weight, so a found segment has 2 to 5 marks.
        const ScanSegment& s = segments[i];
        // Weights are never negative in the app; a negative one is read as 0.
        const long n = s.found    ? std::lround(3 * std::max(0.0, s.weight) / L) + 2
                       : s.active ? 1
                                  : 0;
        for (long j = 0; j < n; ++j) {
            // For i = 1 and j = 2 the angle is 34 + 120 - 20 = 134 degrees, the radius (29 % 26 +
            // 16) / 100 = 0.19 and the found size 8. The radius stays within 0.16 to 0.41, inside
            // the lens edge at 0.5. A fifth segment reuses the first base angle.
            const double degrees = 17.0 * double(j) + kBase[i % 4] - 20;
            out.push_back({s.id + QStringLiteral("-") + QString::number(j), s.tint,
                           degrees * std::numbers::pi / 180,
                           double((7 * long(i) + 11 * j) % 26 + 16) / 100,
                           s.found ? double((long(i) + j) % 3) * 4 + 8 : 6});
        }
    }
    return out;
}

RadarLens::Frame RadarLens::frame(const std::vector<ScanSegment>& segments, bool live, double t) {
    Frame f;
    f.marks = marks(segments);
    // Presence runs parallel to the marks; blend appends to both lists together to keep it so.
    f.presence.assign(f.marks.size(), 1.0);
    f.sweep = live;
    // One turn takes 3.2 seconds and starts at 12 o'clock: at t = 0.8 the result is 90 - 90 = 0,
    // which is 3 o'clock.
    f.sweepDegrees = artFrac(t / 3.2) * 360 - 90;
    if (live) {
        // The pulse repeats every 2 seconds, growing as it fades: at t = 1 it has scale 1.5 and
        // opacity 0.5. A still lens keeps the defaults of Frame.
        const double p = artFrac(t * 0.5);
        f.pulseScale = 0.6 + 1.8 * p;
        f.pulseOpacity = 1 - p;
    }
    return f;
}

// Expects a frame that already holds the target marks. From k = 1 on it is left as it is, so
// leaving marks are no longer added.
void RadarLens::blend(Frame& frame, const std::vector<Mark>& from, double k) {
    if (k >= 1) {
        return;
    }
    for (std::size_t m = 0; m < frame.marks.size(); ++m) {
        Mark& mark = frame.marks[m];
        auto old =
            std::find_if(from.begin(), from.end(), [&](const Mark& o) { return o.id == mark.id; });
        if (old == from.end()) {
            frame.presence[m] = std::clamp(k, 0.0, 1.0);
            continue;
        }
        // Only position and size move; the tint is the new one from the start. A radius going from
        // 0.2 to 0.4 stands at 0.3 for k = 0.5.
        mark.angle = old->angle + (mark.angle - old->angle) * k;
        mark.r = old->r + (mark.r - old->r) * k;
        mark.size = old->size + (mark.size - old->size) * k;
    }
    // Leaving marks are added after the loop above, so they keep their old place and only shrink
    // and fade: at k = 0.25 their presence is 0.75.
    for (const Mark& old : from) {
        const bool stays = std::any_of(frame.marks.begin(), frame.marks.end(),
                                       [&](const Mark& m) { return m.id == old.id; });
        if (!stays) {
            frame.marks.push_back(old);
            frame.presence.push_back(std::clamp(1 - k, 0.0, 1.0));
        }
    }
}

void RadarLens::paint(QPainter& painter, const QSizeF& size, const Frame& f, bool dark,
                      bool opaqueGlass, Layers& layers) {
    const double s = std::min(size.width(), size.height());
    if (s <= 0) {
        return;
    }
    painter.save();
    painter.translate((size.width() - s) / 2, (size.height() - s) / 2);
    const QRectF square(0, 0, s, s);
    const QPointF c = square.center();
    QPainterPath circle;
    circle.addEllipse(square);
    // The key names the changeable inputs of both layer drawings. Whatever else those drawings
    // come to depend on belongs here too.
    const size_t key = qHashMulti(0, s, dark, opaqueGlass);

    // The shadow reaches 30 down and about twice its radius out.
    layers.under.draw(painter, square.adjusted(-90, -90, 90, 120), key, [&](QPainter& p) {
        artDropShadow(p, circle, square, -1, 40, QColor::fromRgbF(0, 0, 0, 0.4f), {0, 30});
        artAppGlass(p, circle, opaqueGlass, dark);
        QRadialGradient background(c, 0.5 * s);
        background.setColorAt(0, artColor(AppPalette::accentConfirm, dark, 0.1));
        background.setColorAt(1, artColor(AppPalette::textPrimary, dark, 0.02));
        p.fillPath(circle, background);
        // The rings have diameters of 0.7, 0.4 and 0.1 of the side.
        for (double inset : {0.15, 0.3, 0.45}) {
            QPainterPath ring;
            ring.addEllipse(square.adjusted(inset * s, inset * s, -inset * s, -inset * s));
            artStroke(p, ring, artColor(AppPalette::textPrimary, dark, 0.07), 1);
        }
        const QColor hair = artColor(AppPalette::textPrimary, dark, 0.06);
        p.fillRect(QRectF(c.x() - 0.5, 0, 1, s), hair);
        p.fillRect(QRectF(0, c.y() - 0.5, s, 1), hair);
    });
    if (f.sweep) {
        // Qt's conical gradient runs counter-clockwise from its angle; the beam's stops are
        // given clockwise, so they are mirrored: the bright leading edge sits at the start and
        // the trail fades over the 72 degrees behind it. Only that sector is filled.
        QConicalGradient beam(c, -f.sweepDegrees);
        beam.setColorAt(0, artColor(AppPalette::accentConfirm, dark, 0.45));
        beam.setColorAt(0.2, artColor(AppPalette::accentConfirm, dark, 0));
        beam.setColorAt(1, artColor(AppPalette::accentConfirm, dark, 0));
        QPainterPath sector(c);
        // The fade reaches zero at 0.2 of a turn, or 72 degrees; one degree more puts the sector's
        // far edge where the beam is already invisible.
        sector.arcTo(square, -f.sweepDegrees, 73);
        sector.closeSubpath();
        painter.fillPath(sector, beam);
    }
    for (std::size_t m = 0; m < f.marks.size(); ++m) {
        const Mark& mark = f.marks[m];
        // A frame with fewer presences than marks shows the rest in full.
        const double presence = m < f.presence.size() ? f.presence[m] : 1.0;
        const double d = mark.size * std::max(presence, 0.00001);
        const QPointF at(c.x() + mark.r * s * std::cos(mark.angle),
                         c.y() + mark.r * s * std::sin(mark.angle));
        const QRectF dot(at.x() - d / 2, at.y() - d / 2, d, d);
        painter.save();
        painter.setOpacity(presence);
        const QColor tint = mark.tint.resolve(dark);
        artGlow(painter, dot, -1, 7, tint);
        QPainterPath path;
        path.addEllipse(dot);
        artFill(painter, path, tint);
        painter.restore();
    }
    {
        // The pulse is measured in points and does not grow with the lens: 6 across at scale 0.6,
        // up to 24 at 2.4.
        const double d = 10 * f.pulseScale;
        QPainterPath pulse;
        pulse.addEllipse(c, d / 2, d / 2);
        artFill(painter, pulse, artColor(AppPalette::textPrimary, dark, f.pulseOpacity));
    }
    // Drawn after the marks so that the glint lies over them. The rim is stroked once the clip is
    // gone, or its outer half would be cut off.
    layers.over.draw(painter, square.adjusted(-1, -1, 1, 1), key, [&](QPainter& p) {
        p.save();
        p.setClipPath(circle);
        artGlint(p, QPointF(0.38 * s, 0.15 * s), QSizeF(0.4 * s, 0.18 * s), -20, 0.2 * s, 0.22);
        p.restore();
        artStroke(p, circle, artColor(AppPalette::strokeHairline, dark), 1);
    });
    painter.restore();
}

RadarLens::RadarLens(std::vector<ScanSegment> segments, bool live, QWidget* parent)
    : ArtView(Clock::wall, live, ArtPlay::endless(), 0, parent), segments_(std::move(segments)) {}

void RadarLens::setSegments(std::vector<ScanSegment> segments) {
    if (segments == segments_) {
        return;
    }
    // A change in the middle of a spring starts from where the marks stand now.
    Frame now = frame(segments_, false, 0);
    blend(now, from_,
          AppMotion::springValue(kRadarLensSpringResponse, kRadarLensSpringDamping, sinceChange()));
    from_.clear();
    for (std::size_t m = 0; m < now.marks.size(); ++m) {
        // from_ stores no presence, so a mark part way in or out must count as there or not. One
        // at 0.7 starts the next spring in full; one at 0.3 is dropped and, if still wanted, grows
        // in from nothing.
        if (now.presence[m] > 0.5) {
            from_.push_back(now.marks[m]);
        }
    }
    segments_ = std::move(segments);
    beginChange(AppMotion::springSettleTime(kRadarLensSpringResponse, kRadarLensSpringDamping));
}

void RadarLens::paintArt(QPainter& painter, const QSizeF& size, double t, bool dark) const {
    Frame f = frame(segments_, isLive(), t);
    const double since = sinceChange();
    if (since < 1e8) {
        blend(f, from_,
              AppMotion::springValue(kRadarLensSpringResponse, kRadarLensSpringDamping, since));
    }
    paint(painter, size, f, dark, glassForm(this) == GlassForm::opaque, layers_);
}

}  // namespace tovra::ui
