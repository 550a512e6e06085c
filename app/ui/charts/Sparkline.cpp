/*
 * Draws two small chart widgets, a line of samples and a row of grouped bars, plus a page that
 * shows both with fixed data. Static functions turn values and a size into geometry without
 * touching widget state. The paint handlers call them again at each repaint, so the setters store
 * new data and ask for an update. The bar widget also keeps a pixmap of its bar backgrounds
 * between paints, guarded by a key over what they depend on.
 */
#include "app/ui/charts/Sparkline.h"

#include <QHash>
#include <QLineF>
#include <QLinearGradient>
#include <QPainter>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "app/ui/charts/ChartColor.h"
#include "app/ui/material/AppShape.h"
#include "app/ui/tokens/AppAccessibility.h"

namespace tovra::ui {
namespace {

using ChartColor::withAlpha;

}  // namespace

Sparkline::Sparkline(std::vector<double> values, std::optional<ChartMath::ClosedRange> range,
                     std::optional<int> capacity, std::optional<ColorPair> tint, bool fill,
                     double lineWidth, std::optional<QString> label, QWidget* parent)
    : QWidget(parent),
      values_(std::move(values)),
      range_(range),
      capacity_(capacity),
      tint_(tint),
      fill_(fill),
      lineWidth_(lineWidth) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The argument has been moved from by now, so the spoken value is taken from the member.
    AppAccessibility::describe(this, QAccessible::Chart, accessibilityValue(values_));
    setAccessibleName(label.value_or(QString()));
}

void Sparkline::setValues(std::vector<double> values) {
    // A NaN is unequal to itself, so a list that holds one is stored and redrawn even when nothing
    // changed.
    if (values == values_)
        return;
    values_ = std::move(values);
    // The spoken value follows the newest sample, so it is refreshed together with the data.
    AppAccessibility::describe(this, QAccessible::Chart, accessibilityValue(values_));
    update();
}

void Sparkline::setRange(std::optional<ChartMath::ClosedRange> range) {
    if (range == range_)
        return;
    // The spoken value depends on the samples alone, so a new range needs nothing beyond a
    // repaint.
    range_ = range;
    update();
}

void Sparkline::setTint(std::optional<ColorPair> tint) {
    if (tint_ != tint) {
        tint_ = tint;
        update();
    }
}

ColorPair Sparkline::color() const {
    return tint_.value_or(AppPalette::chart3);
}

// Puts the newest value on the right edge and spaces the others in equal steps to its left. A
// fraction of 1 lands one inset below the top and 0 one inset above the bottom: height 44 with
// inset 0.75 gives y 0.75 and 43.25.
std::vector<QPointF> Sparkline::points(const std::vector<double>& values,
                                       std::optional<ChartMath::ClosedRange> range,
                                       std::optional<int> capacity, QSizeF size, double inset) {
    std::size_t first = 0;
    if (capacity) {
        // A negative capacity is raised to 0 before the cast, which would otherwise turn it into a
        // huge count that keeps everything. With 70 values and a capacity of 60, first becomes 10
        // and the ten oldest are left out.
        const auto keep = static_cast<std::size_t>(std::max(*capacity, 0));
        first = values.size() > keep ? values.size() - keep : 0;
    }
    const std::size_t m = values.size() - first;
    const double w = size.width();
    const double h = size.height();
    const bool anyValid = std::any_of(values.begin() + static_cast<std::ptrdiff_t>(first),
                                      values.end(), [](double v) { return std::isfinite(v); });
    // The negated comparisons reject a NaN size as well. Past this point m is at least 2.
    if (m < 2 || !(w > 0) || !(h > 0) || !anyValid) {
        return {};  // the empty state: a baseline only
    }
    ChartMath::ClosedRange bounds{0, 0};
    if (range) {
        bounds = *range;
    } else {
        // The automatic range starts at 0 and just its top can grow, so negative samples do not
        // widen it.
        for (std::size_t i = first; i < values.size(); ++i) {
            if (std::isfinite(values[i])) {
                bounds.upper = std::max(bounds.upper, values[i]);
            }
        }
    }
    // With a capacity the step is sized for a full history, so a chart that is still filling keeps
    // its spacing. For width 118, capacity 60 and 12 values the step is 118 / 59 = 2 and start is
    // 118 - 11 * 2 = 96. Without a capacity the values span the whole width and start is 0.
    const double slotCount = capacity ? std::max(*capacity, 0) : static_cast<double>(m);
    const double step = w / std::max(slotCount - 1, 1.0);
    const double start = w - static_cast<double>(m - 1) * step;
    std::vector<QPointF> out;
    out.reserve(m);
    for (std::size_t i = 0; i < m; ++i) {
        const double f = ChartMath::fractionIn(values[first + i], bounds);
        out.emplace_back(start + static_cast<double>(i) * step, inset + (1 - f) * (h - 2 * inset));
    }
    return out;
}

// Reads the last element alone; 3 becomes "3.0".
QString Sparkline::accessibilityValue(const std::vector<double>& values) {
    // A failed last reading is not read out as "nan".
    if (values.empty() || !std::isfinite(values.back())) {
        return {};
    }
    return QString::asprintf("%.1f", values.back());
}

QSize Sparkline::sizeHint() const {
    return {120, 24};
}

void Sparkline::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double w = width();
    const double h = height();
    const auto pts = points(values_, range_, capacity_, QSizeF(w, h), lineWidth_ / 2);
    if (pts.size() < 2) {
        // The baseline has the height that a fraction of 0 would have, so it lines up with a chart
        // resting on its lower bound.
        const double y = h - lineWidth_ / 2;
        painter.setPen(QPen(AppPalette::strokeHairline.resolve(this), 1));
        painter.drawLine(QPointF(0, y), QPointF(w, y));
        return;
    }
    const QColor c = color().resolve(this);
    if (fill_) {
        std::vector<QPointF> area = pts;
        // The two bottom corners go right first, then left; in the opposite order the outline
        // would cross itself.
        area.emplace_back(pts.back().x(), h);
        area.emplace_back(pts.front().x(), h);
        QLinearGradient gradient(0, 0, 0, h);
        gradient.setColorAt(0, withAlpha(c, 0.22));
        gradient.setColorAt(1, withAlpha(c, 0.02));
        painter.setPen(Qt::NoPen);
        painter.setBrush(gradient);
        // The line is drawn over the area's only slanted edge, so smoothing that edge shows
        // nowhere, while it costs more than the rest of the chart each reading.
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.drawPolygon(area.data(), static_cast<int>(area.size()));
        painter.setRenderHint(QPainter::Antialiasing, true);
    }
    // Separate segments with square ends: the raster engine draws those as thick lines on its
    // own, where a joined path goes through its general stroker and costs several times more
    // each reading. The ends overlap where segments meet, which covers the joins.
    std::vector<QLineF> segments;
    // The early return leaves at least two points here, so the subtraction cannot wrap.
    segments.reserve(pts.size() - 1);
    for (std::size_t i = 1; i < pts.size(); ++i)
        segments.emplace_back(pts[i - 1], pts[i]);
    painter.setPen(QPen(c, lineWidth_, Qt::SolidLine, Qt::SquareCap));
    painter.drawLines(segments.data(), static_cast<int>(segments.size()));
}

MiniBars::MiniBars(std::vector<double> values, double maximum, std::optional<double> warnAbove,
                   std::optional<QString> label, QWidget* parent)
    : MiniBars(std::vector<std::vector<double>>{std::move(values)}, maximum, warnAbove,
               std::move(label), parent) {}

MiniBars::MiniBars(std::vector<std::vector<double>> groups, double maximum,
                   std::optional<double> warnAbove, std::optional<QString> label, QWidget* parent)
    : QWidget(parent), groups_(std::move(groups)), maximum_(maximum), warnAbove_(warnAbove) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    AppAccessibility::describe(this, QAccessible::Chart, QString());
    setAccessibleName(label.value_or(QString()));
}

// Lays the bars out from left to right, each as a full-height track and a level rising from the
// bottom. Ten bars in one group on a width of 120 get a gap of 2 and a width of (120 - 9 * 2) / 10
// = 10.2.
std::vector<MiniBars::Bar> MiniBars::bars(const std::vector<std::vector<double>>& groups,
                                          double maximum, std::optional<double> warnAbove,
                                          QSizeF size) {
    std::size_t total = 0;
    std::size_t nonEmpty = 0;
    for (const auto& g : groups) {
        total += g.size();
        // Empty groups are not counted here and are skipped in the layout loop. The two must
        // agree, or space would be set aside for a break that is not there.
        nonEmpty += g.empty() ? 0 : 1;
    }
    // Written as a negation so that a NaN maximum is rejected too; the division by maximum below
    // relies on this.
    if (total == 0 || !(maximum > 0)) {
        return {};
    }
    const double gap = total <= 24 ? 2 : 1;
    const double groupGaps = 6.0 * static_cast<double>(nonEmpty > 0 ? nonEmpty - 1 : 0);
    const double n = static_cast<double>(total);
    const double w = std::max((size.width() - groupGaps - gap * (n - 1)) / n, 1.0);
    const double radius = std::min(2.0, w / 2);
    const double h = size.height();
    std::vector<Bar> out;
    out.reserve(total);
    double x = 0;
    for (const auto& group : groups) {
        if (group.empty()) {
            continue;
        }
        for (double value : group) {
            // NaN, infinite and non-positive readings give no level, and one over the maximum is
            // held at full height. The warning test uses the raw value, so 150 with a maximum of
            // 100 and a limit of 90 fills the bar and marks it.
            const double level = std::isfinite(value) && value > 0 ? std::min(value, maximum) : 0;
            const double f = level / maximum;
            // A small positive reading is lifted to one point so that it can be told from zero:
            // 0.5 of 100 at height 28 would be just 0.14 high.
            const double barHeight = std::max(f * h, f > 0 ? 1.0 : 0.0);
            out.push_back({QRectF(x, 0, w, h), QRectF(x, h - barHeight, w, barHeight),
                           warnAbove.has_value() && value > *warnAbove, radius});
            x += w + gap;
        }
        // The last bar has already moved x on by gap, so this leaves exactly 6 between groups.
        x += 6 - gap;
    }
    return out;
}

void MiniBars::setGroups(std::vector<std::vector<double>> groups) {
    if (groups == groups_)
        return;
    groups_ = std::move(groups);
    update();
}

QSize MiniBars::sizeHint() const {
    return {120, 28};
}

void MiniBars::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QColor track = AppPalette::bgSubtle.resolve(this);
    const std::vector<Bar> list = bars(groups_, maximum_, warnAbove_, size());
    const qreal scale = painter.device()->devicePixelRatioF();
    // The key covers what the tracks depend on: size, pixel ratio, colour and the number of bars
    // per group. The readings stay out of it, so moving levels reuse the pixmap.
    size_t key = qHashMulti(1, width(), height(), scale, track.rgba());
    for (const auto& group : groups_)
        key = qHashMulti(key, group.size());
    if (key != tracksKey_ || tracks_.isNull()) {
        // The pixmap is sized in device pixels, 240 by 56 for a 120 by 28 widget at ratio 2.
        // Setting the ratio on it lets the drawing below use widget coordinates.
        tracks_ = QPixmap((QSizeF(size()) * scale).toSize());
        tracks_.setDevicePixelRatio(scale);
        // A new pixmap has undefined contents, so it is cleared before anything is drawn on it.
        tracks_.fill(Qt::transparent);
        QPainter canvas(&tracks_);
        canvas.setRenderHint(QPainter::Antialiasing);
        for (const Bar& bar : list)
            canvas.fillPath(AppShape::roundedRect(bar.track, bar.radius), track);
        tracksKey_ = key;
    }
    painter.drawPixmap(QPointF(0, 0), tracks_);
    // One path per colour: the raster engine's cost is mostly per fill, not per bar.
    QPainterPath normal;
    QPainterPath warned;
    for (const Bar& bar : list) {
        if (bar.level.height() > 0)
            (bar.warn ? warned : normal).addPath(AppShape::roundedRect(bar.level, bar.radius));
    }
    painter.setRenderHint(QPainter::Antialiasing);
    if (!normal.isEmpty())
        painter.fillPath(normal, AppPalette::chart4.resolve(this));
    if (!warned.isEmpty())
        painter.fillPath(warned, AppPalette::chart3.resolve(this));
}

SparklineGallery::SparklineGallery(QWidget* parent) : QWidget(parent) {
    std::vector<double> wave;
    for (int i = 0; i < 60; ++i) {
        wave.push_back(40 + 30 * std::sin(i / 6.0) + 2 * (i % 7));
    }
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);
    column->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    const ChartMath::ClosedRange percent{0, 100};
    auto* filled =
        new Sparkline(wave, percent, std::nullopt, std::nullopt, true, 1.5, QStringLiteral("CPU"));
    filled->setFixedHeight(44);
    column->addWidget(filled);
    // Twelve samples in sixty slots take up the right 11/59 of the width, as in a history that is
    // still filling.
    auto* partial = new Sparkline(std::vector<double>(wave.begin(), wave.begin() + 12), percent, 60,
                                  std::nullopt, true, 1.5, QStringLiteral("CPU"));
    partial->setFixedHeight(44);
    column->addWidget(partial);
    std::vector<double> up;
    std::vector<double> down;
    for (double v : wave) {
        up.push_back(v / 20);
    }
    for (auto it = wave.rbegin(); it != wave.rend(); ++it) {
        down.push_back(*it / 60);
    }
    auto* overlay = new QWidget;
    overlay->setFixedSize(240, 32);
    auto* stack = new QStackedLayout(overlay);
    // StackAll shows both lines over one another; the default mode would show one page at a time.
    stack->setStackingMode(QStackedLayout::StackAll);
    stack->addWidget(new Sparkline(up, ChartMath::ClosedRange{0, 6}, std::nullopt, std::nullopt,
                                   false, 1.5, QStringLiteral("In")));
    stack->addWidget(new Sparkline(down, ChartMath::ClosedRange{0, 6}, std::nullopt,
                                   AppPalette::chart4, false, 1.5, QStringLiteral("Out")));
    column->addWidget(overlay);
    auto* empty = new Sparkline({}, std::nullopt, std::nullopt, std::nullopt, true, 1.5,
                                QStringLiteral("Empty"));
    empty->setFixedHeight(20);
    column->addWidget(empty);
    // With a limit of 90, the 95 is the one bar here in the warning colour.
    auto* bars =
        new MiniBars(std::vector<std::vector<double>>{{82, 95, 70, 64, 40}, {12, 8, 20, 4, 9, 3}},
                     100, 90, QStringLiteral("Cores"));
    bars->setFixedHeight(28);
    column->addWidget(bars);
    setMinimumWidth(360);
}

void SparklineGallery::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), AppPalette::bgWindow.resolve(this));
}

}  // namespace tovra::ui
