/*
 * Plots timed samples in a fixed window and value range, with value labels on the left and time
 * labels below. Static functions derive the plot rectangle from the widget size and map times and
 * values into it; another filters, sorts and splits the samples into runs. The paint handler
 * recomputes all this from the stored data and draws grid, runs and labels in that order, so the
 * lines cover the grid. A gallery page feeds the chart fixed samples.
 */
#include "app/ui/charts/TimelineChart.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "app/ui/charts/ChartColor.h"
#include "app/ui/tokens/AppAccessibility.h"
#include "app/ui/typography/AppFont.h"
#include "app/ui/typography/TabularText.h"

namespace tovra::ui {
namespace {

using ChartColor::withAlpha;

// Negative when to lies before from; fractions are kept, so 1500 ms gives 1.5.
double secondsBetween(const QDateTime& from, const QDateTime& to) {
    return static_cast<double>(from.msecsTo(to)) / 1000.0;
}

QFont labelFont() {
    return AppFont::system(10, FontWeight::medium);
}

}  // namespace

TimelineChart::TimelineChart(std::vector<Point> points, Window window, ChartMath::ClosedRange range,
                             std::vector<Mark<double>> grid, std::vector<Mark<QDateTime>> times,
                             double maxGap, std::optional<ColorPair> tint,
                             std::optional<QString> label, QWidget* parent)
    : QWidget(parent),
      points_(std::move(points)),
      window_(std::move(window)),
      range_(range),
      grid_(std::move(grid)),
      times_(std::move(times)),
      maxGap_(maxGap),
      tint_(tint) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    AppAccessibility::describe(this, QAccessible::Chart, accessibilityValue(points_));
    setAccessibleName(label.value_or(QString()));
}

// Leaves 4 points above the plot and 4 between it and the label strip. A 320 by 140 widget gives
// left 42, top 4, width 278 and height 116, so the plot ends at y 120. The floor of 1 keeps a tiny
// widget from producing a negative size.
QRectF TimelineChart::plotRect(QSizeF size) {
    return {gutter, 4, std::max(1.0, size.width() - gutter),
            std::max(1.0, size.height() - footer - 8)};
}

// Widget y grows downwards, so the fraction is taken off the bottom: 0.75 in a plot from y 4 to
// 120 gives 33.
double TimelineChart::valueY(double value, ChartMath::ClosedRange range, const QRectF& plot) {
    return plot.bottom() - plot.height() * ChartMath::fractionIn(value, range);
}

double TimelineChart::timeX(const QDateTime& time, const Window& window, const QRectF& plot) {
    const double span = secondsBetween(window.lower, window.upper);
    // An empty window would divide by zero and a reversed one would flip the axis, so both put the
    // time on the right edge.
    if (!(span > 0)) {
        return plot.right();
    }
    // Times outside the window are held at its edges. Six hours into a 24-hour window is 0.25,
    // which is x 111.5 in a plot that starts at 42 and is 278 wide.
    const double g = std::clamp(secondsBetween(window.lower, time) / span, 0.0, 1.0);
    return plot.left() + plot.width() * g;
}

std::vector<TimelineChart::Run> TimelineChart::runs(const std::vector<Point>& points,
                                                    const Window& window,
                                                    ChartMath::ClosedRange range, double maxGap,
                                                    const QRectF& plot) {
    std::vector<const Point*> kept;
    for (const Point& p : points) {
        if (p.time >= window.lower && p.time <= window.upper) {
            kept.push_back(&p);
        }
    }
    if (std::none_of(kept.begin(), kept.end(),
                     [](const Point* p) { return std::isfinite(p->value); })) {
        return {};  // no valid sample: the chart shows its grid only
    }
    // The gap test below needs neighbours in time order. The stable sort keeps samples with equal
    // times in the order they were given.
    std::stable_sort(kept.begin(), kept.end(),
                     [](const Point* a, const Point* b) { return a->time < b->time; });
    std::vector<Run> out;
    const Point* previous = nullptr;
    for (const Point* p : kept) {
        const QPointF at(timeX(p->time, window, plot), valueY(p->value, range, plot));
        // A NaN gap compares false, so every point starts its own run.
        if (previous != nullptr && !out.empty() &&
            secondsBetween(previous->time, p->time) <= maxGap) {
            out.back().push_back(at);
        } else {
            out.push_back({at});
        }
        // This moves on for non-finite samples too, so a failed reading stays part of its run
        // instead of breaking it.
        previous = p;
    }
    return out;
}

double TimelineChart::timeLabelX(const QDateTime& time, const Window& window, const QRectF& plot) {
    // The right limit is applied last and wins when the plot is narrower than 32 points;
    // std::clamp would be undefined there because its limits would be reversed. In a plot from 42
    // to 320 the outermost label centres are 58 and 304.
    const double x = std::max(timeX(time, window, plot), plot.left() + 16);
    return std::min(x, plot.right() - 16);
}

QString TimelineChart::accessibilityValue(const std::vector<Point>& points) {
    const Point* latest = nullptr;
    for (const Point& p : points) {
        // Compares times, so the order of the list does not matter; among samples with the same
        // latest time the first one counts.
        if (latest == nullptr || p.time > latest->time) {
            latest = &p;
        }
    }
    // A failed latest reading gives an empty text rather than an older value.
    if (latest == nullptr || !std::isfinite(latest->value)) {
        return {};
    }
    return QString::asprintf("%.0f", latest->value);
}

QSize TimelineChart::sizeHint() const {
    return {320, 140};
}

void TimelineChart::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF plot = plotRect(size());
    const QColor c = tint_.value_or(AppPalette::chart3).resolve(this);
    painter.setPen(QPen(AppPalette::strokeHairline.resolve(this), 1));
    for (const auto& mark : grid_) {
        const double y = valueY(mark.value, range_, plot);
        painter.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
    }
    QPen line(c, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    line.setMiterLimit(10);
    for (const Run& run : runs(points_, window_, range_, maxGap_, plot)) {
        // A lone sample has no line to stroke, so it becomes a dot 4 points across, centred on the
        // sample.
        if (run.size() == 1) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(c);
            painter.drawEllipse(QRectF(run[0].x() - 2, run[0].y() - 2, 4, 4));
            continue;
        }
        QPainterPath path(run.front());
        for (std::size_t i = 1; i < run.size(); ++i) {
            path.lineTo(run[i]);
        }
        // The copy is closed along the bottom edge for the shading, while path stays open so that
        // the stroke does not run down the sides.
        QPainterPath area = path;
        area.lineTo(run.back().x(), plot.bottom());
        area.lineTo(run.front().x(), plot.bottom());
        area.closeSubpath();
        // The gradient spans the plot and not the run, so separate runs have the same shade at the
        // same height.
        QLinearGradient gradient(0, plot.top(), 0, plot.bottom());
        gradient.setColorAt(0, withAlpha(c, 0.22));
        gradient.setColorAt(1, withAlpha(c, 0.02));
        painter.fillPath(area, gradient);
        painter.strokePath(path, line);
    }

    const QFont font = labelFont();
    painter.setFont(font);
    // The pen is set after the runs because the dot branch may have left the painter without one,
    // and the text would not show.
    painter.setPen(AppPalette::textTertiary.resolve(this));
    const QFontMetricsF metrics(font);
    const double lineHeight = metrics.height();
    for (const auto& mark : grid_) {
        // Right-aligned against a 36-point box centred at x 18: it ends 6 points left of the plot
        // and a longer label grows to the left.
        const double width = std::max(TabularText::width(font, mark.label), gutter - 6);
        const double y = valueY(mark.value, range_, plot);
        const QRectF box(gutter - 6 - width, y - lineHeight / 2, width, lineHeight);
        TabularText::draw(painter, box, Qt::AlignRight | Qt::AlignVCenter, mark.label);
    }
    for (const auto& mark : times_) {
        const double width = TabularText::width(font, mark.label);
        const double x = timeLabelX(mark.value, window_, plot);
        // Centred in the bottom strip: at a height of 140 the middle is y 132.
        const QRectF box(x - width / 2, height() - footer / 2 - lineHeight / 2, width, lineHeight);
        TabularText::draw(painter, box, Qt::AlignCenter, mark.label);
    }
}

TimelineChartGallery::TimelineChartGallery(QWidget* parent) : QWidget(parent) {
    const QDateTime now(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);
    const QDateTime start = now.addSecs(-24 * 3600);
    std::vector<TimelineChart::Point> samples;
    for (int i = 0; i < 200; ++i) {
        // Samples are 432 seconds apart. Leaving out 30 of them puts 31 steps, or 13392 seconds,
        // between two neighbours, which is over the 1800 passed as maxGap, so two runs are drawn.
        if (i >= 90 && i <= 119) {
            continue;  // a stretch without samples: the line breaks
        }
        samples.push_back({start.addSecs(432LL * i), 55 + 25 * std::sin(i / 18.0)});
    }
    const TimelineChart::Window window{start, now};
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);
    auto* full =
        new TimelineChart(samples, window, {0, 100}, {{0, "0 %"}, {50, "50 %"}, {100, "100 %"}},
                          {{start, "24 h"}, {start.addSecs(12 * 3600), "12 h"}, {now, "Now"}}, 1800,
                          std::nullopt, QStringLiteral("Charge"));
    full->setFixedHeight(140);
    column->addWidget(full);
    auto* empty = new TimelineChart({}, window, {0, 100}, {{0, "0 %"}, {100, "100 %"}}, {}, 1800,
                                    AppPalette::accentConfirm, QStringLiteral("Charge"));
    empty->setFixedHeight(80);
    column->addWidget(empty);
    setFixedWidth(560);
}

void TimelineChartGallery::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), AppPalette::bgWindow.resolve(this));
}

}  // namespace tovra::ui
