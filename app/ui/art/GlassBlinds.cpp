/*
 * Shows scan progress as a row of slats that turn as it passes them and take on the colours of the
 * segments. Segments become a list of colours, one per slat; each slat then gets a state and an
 * angle from its distance to the progress point, and paint() draws it from a cached picture.
 * Colours and progress are eased separately from remembered starting values. The picture cache
 * belongs to the caller of paint(), which lets it last from one repaint to the next.
 */
#include "app/ui/art/GlassBlinds.h"

#include <QLinearGradient>
#include <QMatrix4x4>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/ui/art/ArtKit.h"
#include "app/ui/art/ArtSprite.h"
#include "app/ui/motion/AppMotion.h"

namespace tovra::ui {
namespace {

constexpr double kProgressSeconds = 0.6;
constexpr ArtCurve kGlassBlindsEaseInOut{0.42, 0, 0.58, 1};

}  // namespace

std::vector<ColorPair> GlassBlinds::colors(const std::vector<ScanSegment>& segments, bool done) {
    if (segments.empty()) {
        return {};
    }
    const double L = largestWeight(segments);
    // Until each segment is found, or the scan is done, the weights are not comparable, so the
    // segments share the slats equally.
    const bool revealed = done || std::all_of(segments.begin(), segments.end(),
                                              [](const ScanSegment& s) { return s.found; });
    std::vector<double> shares;
    double S = 0;
    for (const ScanSegment& s : segments) {
        // A revealed segment with no weight gets no slats; a light one counts as at least 0.08 of
        // the largest, so that it stays visible.
        const double share = !revealed ? 1.0 : s.weight > 0 ? std::max(s.weight / L, 0.08) : 0.0;
        shares.push_back(share);
        S += share;
    }
    std::vector<long> counts;
    long total = 0;
    for (double share : shares) {
        // Rounding and the minimum of two can miss the total, which the loops below correct. Were
        // slatCount 24, weights 100, 50 and 1 would give shares 1, 0.5 and 0.08 and counts 15, 8
        // and 2, one too many.
        const long c =
            share > 0 ? std::max(2L, std::lround(slatCount * share / std::max(S, 0.0001))) : 0;
        counts.push_back(c);
        total += c;
    }
    // Takes one slat at a time from whichever segment has most now, so 15, 8, 2 becomes 14, 8, 2.
    // With very many segments this can go below the minimum of two.
    while (total > slatCount) {
        auto most = std::max_element(counts.begin(), counts.end());
        if (*most == 0) {
            break;
        }
        --*most;
        --total;
    }
    // Extra slats go to the first segment with the largest share: ten slats over three equal
    // shares round to 3 each, and the first gets the tenth. If no share is above zero the list
    // stays empty and nothing is drawn.
    while (total < slatCount) {
        const auto largest = std::max_element(shares.begin(), shares.end());
        if (!(*largest > 0)) {
            break;
        }
        ++counts[std::size_t(largest - shares.begin())];
        ++total;
    }
    std::vector<ColorPair> out;
    for (std::size_t k = 0; k < segments.size(); ++k) {
        out.insert(out.end(), std::size_t(counts[k]), segments[k].tint);
    }
    return out;
}

GlassBlinds::Slat GlassBlinds::slat(int i, int n, double progress, bool done, bool live, double t,
                                    const ColorPair& color) {
    // The distance, in slats, from the progress point. With 20 slats at 0.5 the point is 10, so
    // slats 0 to 8 have passed, 9 to 11 are turning and 12 onwards wait.
    const double e = i - n * progress;
    if (done || e < -1) {
        return {SlatState::passed, 0, color};
    }
    if (e < 2) {
        // Adding the index shifts the phase, so neighbours sway out of step. A view that is not
        // live holds still.
        const double wobble = live ? 6 * std::sin(4 * t + i) : 0;
        // Runs from −65° at e = −1 to nearly −20° as e nears 2, before the wobble. At progress 1
        // the last slat has e = −1 and is still turning; only done lays it flat.
        return {SlatState::turning, 15 * e - 50 + wobble, color};
    }
    return {SlatState::waiting, 62, color};
}

std::vector<GlassBlinds::Slat> GlassBlinds::frame(const std::vector<ScanSegment>& segments,
                                                  double progress, bool done, bool live, double t) {
    return slats(colors(segments, done), progress, done, live, t);
}

// Takes the colours apart from the segments so that paintArt() can pass in blended ones.
std::vector<GlassBlinds::Slat> GlassBlinds::slats(const std::vector<ColorPair>& c, double progress,
                                                  bool done, bool live, double t) {
    std::vector<Slat> out;
    const int n = int(c.size());
    for (int i = 0; i < n; ++i) {
        out.push_back(slat(i, n, progress, done, live, t, c[std::size_t(i)]));
    }
    return out;
}

std::vector<ColorPair> GlassBlinds::blendColors(std::vector<ColorPair> to,
                                                const std::vector<ColorPair>& from, double k) {
    // Lists of different lengths cannot be matched slat by slat, so the new colours show at once.
    // That also covers the first picture, when there are no earlier colours.
    if (k >= 1 || from.size() != to.size()) {
        return to;
    }
    for (std::size_t i = 0; i < to.size(); ++i) {
        to[i] = artMix(from[i], to[i], k);
    }
    return to;
}

namespace {

constexpr int kGlowPad = 20;  // points around a face for its glow (radius 12)

// One slat at a whole number of device pixels wide: its glow, and its face's gradient, outline
// and corners (foreshortened like the face), with kGlowPad points of room on every side. Drawn
// once per size and colours, then copied.
const QImage& face(GlassBlinds::Faces& faces, int widthPx, int heightPx, double scale,
                   const QColor& top, const QColor& bottom, const QColor& stroke,
                   const QColor& glow, double foreshortening) {
    const size_t key = qHashMulti(0, widthPx, heightPx, scale, top.rgba(), bottom.rgba(),
                                  stroke.rgba(), glow.rgba());
    // The reference returned points into the cache, so it must be used before the next call, which
    // may clear or rehash it.
    auto found = faces.images.constFind(key);
    if (found != faces.images.constEnd()) {
        return *found;
    }
    const int padPx = int(std::lround(kGlowPad * scale));
    QImage image(widthPx + 2 * padPx, heightPx + 2 * padPx, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Scaled by hand: QPainter applies an image's pixel ratio only above 1.
    p.scale(scale, scale);
    const double w = widthPx / scale;
    const double h = heightPx / scale;
    // After the scaling, this puts the origin at the face's corner, leaving the margin for the
    // glow.
    p.translate(kGlowPad, kGlowPad);
    if (glow.alpha() > 0) {
        artGlow(p, QRectF(0, 0, w, h), 10 * foreshortening, 12, glow);
    }
    QPainterPath path;
    // Inset by half a point so that the one point stroke stays within the face.
    const QRectF r(0.5, 0.5, w - 1, h - 1);
    path.addRoundedRect(r, std::min(10 * foreshortening, r.width() / 2),
                        std::min(10.0, r.height() / 2));
    QLinearGradient fill(QPointF(0, 0), QPointF(0, h));
    fill.setColorAt(0, top);
    fill.setColorAt(1, bottom);
    p.fillPath(path, fill);
    p.strokePath(path, QPen(stroke, 1));
    p.end();
    // Cleared before the insert, so the picture about to be returned survives. The cache holds at
    // most 97.
    if (faces.images.size() > 96) {
        faces.images.clear();
    }
    return *faces.images.insert(key, image);
}

}  // namespace

void GlassBlinds::paint(QPainter& painter, const QSizeF& size, const std::vector<Slat>& slats,
                        bool dark, Faces& faces) {
    const int n = int(slats.size());
    if (n == 0) {
        return;
    }
    // The slats share what is left after gaps of 8: 320 points and 20 slats give (320 − 152) / 20
    // = 8.4 each. If the gaps use up the width, nothing is drawn.
    const double w = (size.width() - 8.0 * (n - 1)) / n;
    const double h = size.height();
    if (w <= 0 || h <= 0) {
        return;
    }
    const QColor stroke = artColor(AppPalette::textPrimary, dark, 0.14);
    // Device pixels per point, taken from the area scale so that it holds under rotation too.
    const double scale = std::sqrt(std::abs(painter.deviceTransform().determinant()));
    for (int i = 0; i < n; ++i) {
        const Slat& s = slats[std::size_t(i)];
        const QPointF centre(i * (w + 8) + w / 2, h / 2);
        // The glow starts transparent, and face() then skips it; waiting slats rely on this.
        QColor top, bottom, glow = Qt::transparent;
        switch (s.state) {
            case SlatState::passed:
                top = artColor(s.color, dark, 0.8);
                bottom = artColor(s.color, dark, 0.33);
                glow = artColor(s.color, dark, 0.33);
                break;
            case SlatState::turning:
                top = artColor(AppPalette::textPrimary, dark, 0.55);
                bottom = artColor(AppPalette::textPrimary, dark, 0.12);
                glow = artColor(AppPalette::textPrimary, dark, 0.35);
                break;
            case SlatState::waiting:
                top = artColor(AppPalette::textPrimary, dark, 0.1);
                bottom = artColor(AppPalette::textPrimary, dark, 0.03);
                break;
        }
        // Turned about the vertical axis through the slat's centre, in perspective: a 3D
        // rotation projected back onto the screen. At the slats' proportions the projection
        // is a narrowing plus a change of height of about one per cent, so the face is drawn
        // at the projected width and its own height, from a picture made at that width
        // (rounded to two device pixels, so a wobbling slat reuses a few pictures).
        QMatrix4x4 turn;
        turn.rotate(float(s.angle), 0, 1, 0);
        // Moves the slat's centre to the origin, turns it and moves it back, so that each slat
        // turns in place and not about the edge of the view.
        const QTransform projection = QTransform::fromTranslate(-centre.x(), -centre.y()) *
                                      turn.toTransform(float(2 * std::max(w, h))) *
                                      QTransform::fromTranslate(centre.x(), centre.y());
        const QRectF box = projection.mapRect(QRectF(centre.x() - w / 2, 0, w, h));
        const int widthPx = std::max(2, 2 * int(std::lround(box.width() * scale / 2)));
        const int heightPx = std::max(1, int(std::lround(h * scale)));
        const QImage& picture =
            face(faces, widthPx, heightPx, scale, top, bottom, stroke, glow, box.width() / w);
        // Snaps the left edge to a whole device pixel, so that the picture is copied without being
        // resampled.
        const double left = std::round((box.center().x() - widthPx / scale / 2) * scale) / scale;
        const double y = 0;
        ArtSprite::drawBanded(painter,
                              QRectF(left - kGlowPad, y - kGlowPad, picture.width() / scale,
                                     picture.height() / scale),
                              picture);
    }
}

GlassBlinds::GlassBlinds(std::vector<ScanSegment> segments, double progress, bool done, bool live,
                         QWidget* parent)
    : ArtView(Clock::wall, live, ArtPlay::endless(), 0, parent),
      segments_(std::move(segments)),
      progress_{progress, progress},
      done_(done) {}

std::vector<ColorPair> GlassBlinds::shownColors() const {
    return blendColors(colors(segments_, done_), colorsFrom_,
                       AppMotion::springValue(0.5, 0.9, now() - colorsChangedAt_));
}

void GlassBlinds::setSegments(std::vector<ScanSegment> segments) {
    if (segments == segments_) {
        return;
    }
    // Colours spring on a clock of their own, so a progress change in flight keeps its ease.
    colorsFrom_ = shownColors();
    // The colours on screen are taken first, since they depend on the old segments and the old
    // time. A change in mid-spring thus carries on from what is shown.
    colorsChangedAt_ = now();
    segments_ = std::move(segments);
    keepAnimating(AppMotion::springSettleTime(0.5, 0.9));
}

double GlassBlinds::shownProgress() const {
    return progress_.at(sinceChange(), kProgressSeconds, kGlassBlindsEaseInOut);
}

void GlassBlinds::setProgress(double progress) {
    if (progress != progress_.to) {
        // The elapsed time is handed over before beginChange() is called, so the ease continues
        // from the progress now shown.
        progress_.retarget(progress, sinceChange(), kProgressSeconds, kGlassBlindsEaseInOut);
        beginChange(kProgressSeconds);
    }
}

void GlassBlinds::setDone(bool done) {
    // Not eased: at the next repaint all the slats count as passed, whatever the progress, and
    // colours are shared out by weight.
    done_ = done;
    update();
}

void GlassBlinds::paintArt(QPainter& painter, const QSizeF& size, double t, bool dark) const {
    paint(painter, size, slats(shownColors(), shownProgress(), done_, isLive(), t), dark, faces_);
}

}  // namespace tovra::ui
