#pragma once

#include <QWidget>
#include <optional>
#include <vector>

#include "app/ui/charts/ChartMath.h"

namespace tovra::ui {

class AnimatedValue;
class AppLabel;
class Sparkline;
class ChaseLoader;
class NumericRoll;

// One line of a sensor list: name, a sparkline of recent readings and the current reading,
// in the warning colours once the latest reading reaches the limit.
class SensorRow : public QWidget {
    Q_OBJECT
  public:
    SensorRow(const QString& label, std::vector<double> history, const QString& valueText,
              std::optional<double> warnAbove, std::optional<ChartMath::ClosedRange> range,
              int capacity, QWidget* parent = nullptr);

    // A new reading in place: the chart, the value and their colours change only where they
    // differ.
    void setReading(std::vector<double> history, const QString& valueText);
    bool warns() const { return warn_; }
    // The last reading (0 without readings) at or over the limit; a NaN reading never warns.
    static bool warning(const std::vector<double>& history, std::optional<double> warnAbove);

  private:
    bool warn_;
    std::optional<double> warnAbove_;
    QString label_;
    Sparkline* line_;
    AppLabel* value_;
};

// A compact card with an icon, a caption and a value: dimmed while idle, a loader while
// running, a check mark and a confirming border when done.
class StatTile : public QWidget {
    Q_OBJECT
  public:
    enum class State { idle, running, done };

    StatTile(const QString& title, std::optional<QString> value, const QString& systemImage,
             State state, QWidget* parent = nullptr);

    void setState(State state);
    // With `animated`, the digits that change roll in (counting up).
    void setValue(std::optional<QString> value, bool animated = false);
    State state() const { return state_; }
    bool loaderShown() const;
    // 0 while not done, 1 when done; in between while the change animates.
    double doneProgress() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    QString title_;
    std::optional<QString> value_;
    QString systemImage_;
    State state_;
    AnimatedValue* done_;
    ChaseLoader* loader_;
    NumericRoll* roll_;
};

class SensorRowGallery : public QWidget {
    Q_OBJECT
  public:
    explicit SensorRowGallery(QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace tovra::ui
