/*
 * Draws a row of coloured segments whose widths follow their values, and glides from one set to
 * the next. The static widths computes the target layout, and shownWidths blends it with the
 * fractions saved in from_ according to progress_. setSegments saves what is on screen, swaps the
 * data and restarts the animation, whose ticks move progress_ and repaint.
 */
#include "app/ui/data/ShareBar.h"

#include <QPainter>
#include <QVariantAnimation>
#include <QtMath>
#include <cmath>

#include "app/ui/material/AppShape.h"
#include "app/ui/motion/AppMotion.h"

namespace tovra::ui {
namespace {

constexpr qreal kShareBarGap = 2;

// NaN and negative values count as 0, so one bad value cannot spoil the sum.
double clamped(double value) {
    return std::isnan(value) || value < 0 ? 0 : value;
}

}  // namespace

std::vector<qreal> ShareBar::widths(const QList<Segment>& segments, std::optional<double> total,
                                    qreal width) {
    double sum = 0;
    for (const Segment& s : segments) {
        sum += clamped(s.value);
    }
    // There is one gap fewer than there are segments.
    const qreal gaps =
        segments.isEmpty() ? 0 : kShareBarGap * static_cast<qreal>(segments.size() - 1);
    const double whole = total.value_or(sum);
    // A total smaller than the sum is ignored, so the segments never outgrow the bar; the tiny
    // floor avoids dividing by zero. Values 1 and 3 in a width of 102 share 100 points as 25 and
    // 75. With a total of 8 they get 12.5 and 37.5, and the rest of the track stays empty.
    const double divisor = qMax(qMax(whole, sum), 0.0001);
    std::vector<qreal> out;
    for (const Segment& s : segments) {
        out.push_back(qMax<qreal>(0, clamped(s.value) / divisor * (width - gaps)));
    }
    return out;
}

ShareBar::ShareBar(QList<Segment> segments, qreal height, std::optional<double> total,
                   QWidget* parent)
    : QWidget(parent),
      segments_(std::move(segments)),
      height_(height),
      total_(total),
      glide_(new QVariantAnimation(this)) {
    setFixedHeight(qCeil(height));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    AppMotion::spring(0.5, 0.9).applyTo(glide_);
    glide_->setStartValue(0.0);
    glide_->setEndValue(1.0);
    connect(glide_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        progress_ = v.toDouble();
        update();
    });
}

QSize ShareBar::sizeHint() const {
    return {200, qCeil(height_)};
}

bool ShareBar::isAnimating() const {
    return glide_->state() == QAbstractAnimation::Running;
}

void ShareBar::setSegments(const QList<Segment>& segments) {
    setSegments(segments, total_);
}

void ShareBar::setSegments(const QList<Segment>& segments, std::optional<double> total) {
    if (segments == segments_ && total == total_) {
        return;
    }
    // Start from what is drawn now, as fractions of the usable width, matched by position.
    const qreal usable = qMax<qreal>(1, width());
    from_.clear();
    // Must run before the members below change, since shownWidths reads the old segments, total
    // and progress. A change made in mid-glide thus continues from the widths on screen.
    for (qreal w : shownWidths()) {
        from_.push_back(w / usable);
    }
    segments_ = segments;
    total_ = total;
    progress_ = 0;
    glide_->stop();
    glide_->start();
}

std::vector<qreal> ShareBar::shownWidths() const {
    std::vector<qreal> target = widths(segments_, total_, width());
    if (progress_ >= 1) {
        return target;
    }
    for (std::size_t i = 0; i < target.size(); ++i) {
        // A segment with no predecessor at its position grows from 0. Scaling by the present width
        // keeps the glide right if the bar is resized meanwhile.
        const qreal start = i < from_.size() ? from_[i] * width() : 0;
        // From 20 to 60 at progress 0.5 gives 40.
        target[i] = qMax<qreal>(0, start + (target[i] - start) * progress_);
    }
    return target;
}

void ShareBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath track = AppShape::capsule(QRectF(0, 0, width(), height_));
    painter.fillPath(track, AppPalette::bgHover.resolve(this));
    // The clip rounds the outer ends of the plain rectangles drawn below.
    painter.setClipPath(track);
    const std::vector<qreal> shown = shownWidths();
    qreal x = 0;
    for (qsizetype i = 0; i < segments_.size(); ++i) {
        const Segment& segment = segments_[i];
        const qreal w = shown[static_cast<std::size_t>(i)];
        QColor color = segment.tint.resolve(this);
        // An inactive segment keeps its place and width but is drawn at a quarter of its opacity.
        color.setAlphaF(color.alphaF() * (segment.active ? 1.0f : 0.25f));
        painter.fillRect(QRectF(x, 0, w, height_), color);
        x += w + kShareBarGap;
    }
}

}  // namespace tovra::ui
