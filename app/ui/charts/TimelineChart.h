#pragma once

#include <QDateTime>
#include <QPointF>
#include <QRectF>
#include <QWidget>
#include <optional>
#include <vector>

#include "app/ui/charts/ChartMath.h"
#include "app/ui/tokens/AppPalette.h"

namespace tovra::ui {

// A time series over a fixed window and value range, with grid and time labels. Samples farther
// apart than `maxGap` seconds are not joined, so a stretch without samples shows as a gap.
class TimelineChart : public QWidget {
    Q_OBJECT
  public:
    struct Point {
        QDateTime time;
        double value = 0;
        friend bool operator==(const Point&, const Point&) = default;
    };
    template <typename T>
    struct Mark {
        T value;
        QString label;
    };
    struct Window {
        QDateTime lower;
        QDateTime upper;
    };
    using Run = std::vector<QPointF>;

    static constexpr double gutter = 42;  // left label column
    static constexpr double footer = 16;  // bottom label strip

    TimelineChart(std::vector<Point> points, Window window, ChartMath::ClosedRange range,
                  std::vector<Mark<double>> grid, std::vector<Mark<QDateTime>> times, double maxGap,
                  std::optional<ColorPair> tint, std::optional<QString> label,
                  QWidget* parent = nullptr);

    static QRectF plotRect(QSizeF size);
    static double valueY(double value, ChartMath::ClosedRange range, const QRectF& plot);
    static double timeX(const QDateTime& time, const Window& window, const QRectF& plot);
    // The samples inside the window in time order, split wherever two neighbours lie more than
    // maxGap seconds apart (a NaN gap splits everywhere). Samples whose value is not finite sit
    // on the bottom edge; when no sample in the window has a finite value there are no runs.
    static std::vector<Run> runs(const std::vector<Point>& points, const Window& window,
                                 ChartMath::ClosedRange range, double maxGap, const QRectF& plot);
    // A time label's centre x, held 16 points inside the plot.
    static double timeLabelX(const QDateTime& time, const Window& window, const QRectF& plot);
    static QString accessibilityValue(const std::vector<Point>& points);

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::vector<Point> points_;
    Window window_;
    ChartMath::ClosedRange range_;
    std::vector<Mark<double>> grid_;
    std::vector<Mark<QDateTime>> times_;
    double maxGap_;
    std::optional<ColorPair> tint_;
};

// The demonstration page; nothing in the app shows it.
class TimelineChartGallery : public QWidget {
    Q_OBJECT
  public:
    explicit TimelineChartGallery(QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace tovra::ui
