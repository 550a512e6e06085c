#pragma once

#include <QPixmap>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QWidget>
#include <optional>
#include <vector>

#include "app/ui/charts/ChartMath.h"
#include "app/ui/tokens/AppPalette.h"

namespace tovra::ui {

// A line of recent samples, newest at the right edge, optionally shaded below; no text.
class Sparkline : public QWidget {
    Q_OBJECT
  public:
    Sparkline(std::vector<double> values, std::optional<ChartMath::ClosedRange> range,
              std::optional<int> capacity, std::optional<ColorPair> tint, bool fill,
              double lineWidth, std::optional<QString> label, QWidget* parent = nullptr);

    // Each redraws only when the value differs.
    void setValues(std::vector<double> values);
    void setRange(std::optional<ChartMath::ClosedRange> range);
    void setTint(std::optional<ColorPair> tint);
    std::optional<ColorPair> tint() const { return tint_; }
    const std::vector<double>& values() const { return values_; }

    // The plot points for a canvas; empty when fewer than two values remain or none of them is
    // finite. A negative capacity keeps no values. Values that are not finite sit on the lower
    // bound and play no part in the automatic range.
    static std::vector<QPointF> points(const std::vector<double>& values,
                                       std::optional<ChartMath::ClosedRange> range,
                                       std::optional<int> capacity, QSizeF size, double inset);
    static QString accessibilityValue(const std::vector<double>& values);
    ColorPair color() const;

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::vector<double> values_;
    std::optional<ChartMath::ClosedRange> range_;
    std::optional<int> capacity_;
    std::optional<ColorPair> tint_;
    bool fill_;
    double lineWidth_;
};

// A row of thin vertical bars in groups 6 points apart; bars above a limit take the warning
// colour.
class MiniBars : public QWidget {
    Q_OBJECT
  public:
    MiniBars(std::vector<double> values, double maximum, std::optional<double> warnAbove,
             std::optional<QString> label, QWidget* parent = nullptr);
    MiniBars(std::vector<std::vector<double>> groups, double maximum,
             std::optional<double> warnAbove, std::optional<QString> label,
             QWidget* parent = nullptr);

    struct Bar {
        QRectF track;
        QRectF level;  // empty height for no level
        bool warn = false;
        double radius = 0;
        friend bool operator==(const Bar&, const Bar&) = default;
    };
    static std::vector<Bar> bars(const std::vector<std::vector<double>>& groups, double maximum,
                                 std::optional<double> warnAbove, QSizeF size);
    // Redrawn only when the values differ.
    void setGroups(std::vector<std::vector<double>> groups);

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::vector<std::vector<double>> groups_;
    double maximum_;
    std::optional<double> warnAbove_;
    // The tracks stay put while the levels move, so they are drawn once per size and colour.
    QPixmap tracks_;
    size_t tracksKey_ = 0;
};

// The demonstration page of both; nothing in the app shows it.
class SparklineGallery : public QWidget {
    Q_OBJECT
  public:
    explicit SparklineGallery(QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace tovra::ui
