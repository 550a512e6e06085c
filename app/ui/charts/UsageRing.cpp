/*
 * Draws a ring of coloured shares with a title and an optional caption in its hole. One setter
 * stores new data, passes the title change to the roll helper and rebuilds the accessible name;
 * the constructor goes through it too. Painting turns the shares into arcs as fractions of a turn,
 * scales them by an opening progress that the first show sets going, and converts them to Qt
 * angles. Once progress reaches 1 the ring comes from a small pixmap cache, while the texts are
 * drawn anew at each paint.
 */
#include "app/ui/charts/UsageRing.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QHash>
#include <QPainter>
#include <algorithm>
#include <array>
#include <cmath>

#include "app/ui/charts/ChartText.h"
#include "app/ui/charts/NumericRoll.h"
#include "app/ui/motion/AnimatedValue.h"
#include "app/ui/tokens/AppAccessibility.h"
#include "app/ui/tokens/AppAppearance.h"
#include "app/ui/tokens/AppEnvironment.h"
#include "app/ui/typography/AppFont.h"

namespace tovra::ui {

UsageRing::UsageRing(std::vector<Segment> segments, double total, const QString& title,
                     std::optional<QString> caption, double lineWidth,
                     std::optional<QString> highlight, QWidget* parent)
    : QWidget(parent),
      lineWidth_(lineWidth),
      highlight_(std::move(highlight)),
      progress_(new AnimatedValue(this, 0)),
      roll_(new NumericRoll(this)) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // The setter uses roll_ straight away, so roll_ has to be created before this call.
    setSegments(std::move(segments), total, title, std::move(caption));
}

void UsageRing::setSegments(std::vector<Segment> segments, double total, const QString& title,
                            std::optional<QString> caption, bool animated) {
    // Has to run before title_ is overwritten, since it takes both the old and the new text.
    roll_->change(title_, title, animated);
    segments_ = std::move(segments);
    total_ = total;
    title_ = title;
    caption_ = std::move(caption);
    AppAccessibility::describe(this, QAccessible::Chart, QString());
    // Built from the members, so it must follow the assignments above; segments and caption have
    // been moved from.
    setAccessibleName(accessibilityLabel(title_, caption_, segments_));
    update();
}

ColorPair UsageRing::rampColor(int index) {
    static const std::array<ColorPair, 5> ramp = {AppPalette::chart1, AppPalette::chart2,
                                                  AppPalette::chart3, AppPalette::chart4,
                                                  AppPalette::chart5};
    // A negative index wraps like a positive one.
    return ramp[static_cast<std::size_t>(((index % 5) + 5) % 5)];
}

// Lays the shares end to end as fractions of a turn: 210 and 320 of 994 become 0 to 0.211 and
// 0.211 to 0.533. What the shares leave of the total gets no arc.
std::vector<UsageRing::Arc> UsageRing::arcList(const std::vector<Segment>& segments, double total,
                                               const std::optional<QString>& highlight) {
    std::vector<Arc> arcs;
    if (!(total > 0)) {
        return arcs;
    }
    double position = 0;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const Segment& s = segments[i];
        // Skips zero, negative and NaN shares. The ramp colour still goes by the position in the
        // full list, so a share that drops to zero does not shift the colours after it.
        if (!(s.value > 0)) {
            continue;
        }
        // The limits keep an overfull list within one turn: 80, 50 and 10 of 100 end at 0.8, 1 and
        // 1, the last with no length.
        const double end = std::min(1.0, position + std::min(1.0, s.value / total));
        ColorPair color = s.color.value_or(rampColor(static_cast<int>(i)));
        if (highlight && *highlight == s.id) {
            color = AppPalette::accentConfirm;
        }
        arcs.push_back({s, position, end, color});
        position = end;
    }
    return arcs;
}

// With two or more segments an arc is cut short by 0.004 of a turn, 1.44 degrees, which leaves a
// sliver of track before the next one. An arc shorter than that collapses to its start instead of
// running backwards.
double UsageRing::drawnEnd(const Arc& arc, std::size_t segmentCount) {
    const double end = segmentCount >= 2 ? arc.end - 0.004 : arc.end;
    return std::max(end, arc.start);
}

QString UsageRing::accessibilityLabel(const QString& title, const std::optional<QString>& caption,
                                      const std::vector<Segment>& segments) {
    QStringList parts{title};
    if (caption) {
        parts << *caption;
    }
    for (const Segment& s : segments) {
        parts << s.label;
    }
    return parts.join(QStringLiteral(", "));
}

bool UsageRing::animationsOff() const {
    return AppAppearance::reduceMotion() || AppEnvironment::staticRendering(this);
}

// Gives 1 while animations are off, whatever the animated value holds, so a ring painted before
// its first show event is already complete.
double UsageRing::progress() const {
    return animationsOff() ? 1.0 : progress_->value();
}

void UsageRing::showEvent(QShowEvent*) {
    // The sweep belongs to the first show; hiding and showing the widget again does not replay it.
    if (appeared_) {
        return;
    }
    appeared_ = true;
    if (animationsOff()) {
        progress_->jumpTo(1);
    } else {
        progress_->animateTo(1, AppMotion::timingCurve(0.22, 1, 0.36, 1, 0.8));
    }
}

QSize UsageRing::sizeHint() const {
    const int side = static_cast<int>(std::ceil(lineWidth_ * 10));
    return {side, side};
}

void UsageRing::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Square, centred, inset by half the line so the stroke stays inside.
    const double side = std::min(width(), height()) - lineWidth_;
    // A widget no larger than the line leaves no circle, so nothing is drawn, texts included. At
    // 200 by 200 with a line of 18 the circle is 182 across and starts at 9, which puts the
    // stroke's outer edge on the widget's edge.
    if (side <= 0) {
        return;
    }
    const QRectF circle((width() - side) / 2, (height() - side) / 2, side, side);
    const double p = progress();
    // Qt angles run anticlockwise from three o'clock in 1/16 degree.
    struct Stroke {
        int from;
        int span;
        QColor color;
    };
    std::vector<Stroke> strokes;
    for (const Arc& arc : arcList(segments_, total_, highlight_)) {
        // Start and end are both scaled, so the arcs open together from twelve o'clock and keep
        // their proportions.
        const double start = arc.start * p;
        const double end = drawnEnd(arc, segments_.size()) * p;
        // Twelve o'clock is 90 degrees and a negative span runs clockwise. At full progress an arc
        // from 0.25 to 0.5 starts at 0, three o'clock, with a span of -1440.
        if (end > start)
            strokes.push_back({static_cast<int>(std::lround((90 - start * 360) * 16)),
                               -static_cast<int>(std::lround((end - start) * 360 * 16)),
                               arc.color.resolve(this)});
    }
    const QColor trackColor = AppPalette::bgSubtle.resolve(this);
    // Used for both direct and cached drawing, so the two look alike. The track goes first and
    // shows between the arcs.
    auto strokeRing = [&](QPainter& canvas) {
        QPen track(trackColor, lineWidth_, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
        track.setMiterLimit(10);
        canvas.setPen(track);
        canvas.drawEllipse(circle);
        for (const Stroke& stroke : strokes) {
            QPen pen(stroke.color, lineWidth_, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
            pen.setMiterLimit(10);
            canvas.setPen(pen);
            canvas.drawArc(circle, stroke.from, stroke.span);
        }
    };
    if (p < 1.0) {
        // Each frame of the opening sweep is drawn once: keeping it would cost a picture a frame.
        strokeRing(painter);
    } else {
        const qreal scale = painter.device()->devicePixelRatioF();
        // The key covers the pixmap size and what strokeRing draws, so a resize, another pixel
        // ratio, new shares or a changed colour leads to a new picture.
        size_t key = qHashMulti(0, width(), height(), scale, lineWidth_, trackColor.rgba());
        for (const Stroke& stroke : strokes)
            key = qHashMulti(key, stroke.from, stroke.span, stroke.color.rgba());
        auto kept = std::find_if(rings_.begin(), rings_.end(),
                                 [key](const auto& ring) { return ring.first == key; });
        if (kept == rings_.end()) {
            QPixmap ring((QSizeF(size()) * scale).toSize());
            ring.setDevicePixelRatio(scale);
            ring.fill(Qt::transparent);
            QPainter canvas(&ring);
            canvas.setRenderHint(QPainter::Antialiasing);
            strokeRing(canvas);
            // Painting has to end before the pixmap is moved into the cache.
            canvas.end();
            constexpr std::size_t keep = 4;
            // Entries stand in the order they were made and a hit does not move them, so the
            // first-made picture goes, not the least recently used.
            if (rings_.size() >= keep)
                rings_.erase(rings_.begin());
            rings_.emplace_back(key, std::move(ring));
            // Changing the vector invalidates kept, so it is taken again.
            kept = rings_.end() - 1;
        }
        painter.drawPixmap(QPointF(0, 0), kept->second);
    }

    // The circle is the middle of the stroke, so 1.4 line widths inwards leaves 0.9 of a width
    // between the stroke and the text box.
    const double pad = lineWidth_ * 1.4;
    const QRectF hole = circle.adjusted(pad, pad, -pad, -pad);
    const QFont titleFont =
        AppFont::system(lineWidth_ * 1.35, FontWeight::bold, AppFont::Design::rounded);
    const QFont captionFont = AppFont::caption();
    const double titleHeight = QFontMetricsF(titleFont).height();
    // Includes the 2 points of space above the caption, which are taken off again for its box.
    const double captionHeight = caption_ ? QFontMetricsF(captionFont).height() + 2 : 0;
    double y = hole.center().y() - (titleHeight + captionHeight) / 2;
    painter.setPen(AppPalette::textPrimary.resolve(this));
    const QRectF titleBox(hole.left(), y, hole.width(), titleHeight);
    roll_->drawLine(painter, titleBox, Qt::AlignCenter, title_, titleFont, 0.5);
    y += titleHeight + 2;
    if (caption_) {
        painter.setPen(AppPalette::textSecondary.resolve(this));
        ChartText::drawLine(painter, QRectF(hole.left(), y, hole.width(), captionHeight - 2),
                            *caption_, captionFont, Qt::AlignCenter, 0.7);
    }
}

UsageRingGallery::UsageRingGallery(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(24, 24, 24, 24);
    row->setSpacing(24);
    // The shares add up to 692, so 302 of the 994 stay bare track, in line with the title.
    auto* disk = new UsageRing({{"apps", 210, "Apps", {}},
                                {"system", 320, "System", {}},
                                {"other", 90, "Other", {}},
                                {"cleanable", 72, "Cleanable", {}}},
                               994, "302 GB", QStringLiteral("free of 994 GB"), 18, std::nullopt);
    disk->setFixedSize(200, 200);
    row->addWidget(disk, 0, Qt::AlignVCenter);
    // The highlight matches the id "clean", so that share takes accentConfirm while the other
    // keeps its own colour.
    auto* small = new UsageRing(
        {{"used", 620, "Used", AppPalette::accentWarning}, {"clean", 140, "Cleanable", {}}}, 1000,
        "240 GB", QStringLiteral("free"), 12, QStringLiteral("clean"));
    small->setFixedSize(140, 140);
    row->addWidget(small, 0, Qt::AlignVCenter);
}

void UsageRingGallery::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), AppPalette::bgWindow.resolve(this));
}

}  // namespace tovra::ui
