#pragma once

#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "app/ui/charts/ChartMath.h"
#include "app/ui/charts/MeterLevel.h"

class QVBoxLayout;

namespace tovra::ui {

class AppLabel;
class MetricValue;
class Sparkline;

// A small tile for one live metric: title with a level dot, the value, and a sparkline of the
// recent history or a one-line detail. With an action it is a button that tracks hover.
class MetricTile : public QWidget {
    Q_OBJECT
  public:
    using Action = std::function<void()>;

    MetricTile(const QString& title, const QString& value, std::vector<double> history,
               std::optional<ChartMath::ClosedRange> range, std::optional<int> capacity,
               MeterLevel level, bool isSelected, std::optional<QString> help, Action action,
               QWidget* parent = nullptr);
    MetricTile(const QString& title, const QString& value, const QString& detail, MeterLevel level,
               bool isSelected, std::optional<QString> help, Action action,
               QWidget* parent = nullptr);

    void setSelected(bool selected);
    bool isSelected() const { return isSelected_; }
    // A fresh reading for the same tile: figures change in place and the tile keeps its size,
    // so that a reading arriving under the pointer moves nothing.
    void setReading(const QString& value, MeterLevel level, const std::optional<QString>& help);
    void setHistory(std::vector<double> history);
    void setDetail(const QString& detail);
    // None: the tile stops answering clicks (a tile without figures has nothing to open).
    void setAction(Action action);
    MeterLevel level() const { return level_; }
    QString value() const;
    bool hovering() const { return hovering_; }
    Sparkline* sparkline() const { return sparkline_; }

    struct Look {
        double fillOpacity = 0.05;
        double borderOpacity = 0;
        friend bool operator==(const Look&, const Look&) = default;
    };
    static Look look(bool isSelected, bool hovering, bool hasAction);
    static std::optional<ColorPair> dotColor(MeterLevel level);
    static std::optional<ColorPair> sparklineTint(MeterLevel level, bool isSelected);
    static std::optional<ColorPair> valueTint(MeterLevel level);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    MetricTile(const QString& title, const QString& value, MeterLevel level, bool isSelected,
               std::optional<QString> help, Action action, QWidget* parent);
    void updateAccessibility();

    QString title_;
    MeterLevel level_;
    bool isSelected_;
    Action action_;
    bool hovering_ = false;
    Sparkline* sparkline_ = nullptr;
    QWidget* titleRow_ = nullptr;
    MetricValue* value_ = nullptr;
    AppLabel* detail_ = nullptr;
    QVBoxLayout* column_;
};

class MetricTileGallery : public QWidget {
    Q_OBJECT
  public:
    explicit MetricTileGallery(QWidget* parent = nullptr);
    int picked() const { return picked_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void pick(int index);

    int picked_ = 0;
    std::vector<MetricTile*> tiles_;
};

}  // namespace tovra::ui
