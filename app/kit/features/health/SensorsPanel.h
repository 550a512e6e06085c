#pragma once

// The sensors tab: a loader until the first reading, an unavailable card with a retry when the
// watch failed, a card saying so when a reading holds no sensor at all, and otherwise the summary
// temperatures and the fans with sparklines, the power readings, and every temperature by group
// behind a show-all header, under a notice with a retry once the readings stopped coming. It only
// displays. It also turns the sensors tool's English names into the app's texts. A reading that
// lists the same sensors updates the rows in place.

#include <QString>
#include <QWidget>
#include <string>
#include <utility>
#include <vector>

#include "app/kit/features/health/SensorsStore.h"

class QVBoxLayout;

namespace tovra::ui {
class AppScrollView;
class InfoLine;
class SensorRow;
}  // namespace tovra::ui

namespace tovra::kit {

class SensorsPanel : public QWidget {
    Q_OBJECT
  public:
    explicit SensorsPanel(SensorsStore& store, QWidget* parent = nullptr);

    // The text for an engine label ("CPU performance core 3"); unknown labels stay as they are.
    static QString label(const QString& raw);
    // A fan's row name: its label, or "Fan 1", "Fan 2"… by place when the tool wrote none.
    static QString fanName(const QString& raw, std::size_t index);
    // "sensors.group.<word>", or the word itself when no table has that key.
    static QString groupName(const QString& group);
    static QString celsius(double value);
    static QString fanSpeed(double rpm);
    static QString watts(double value);
    // 0 loader, 1 unavailable card, 2 sections, 3 a reading that holds no sensor.
    static int phaseKey(const SensorsStore& store);

    bool showsAll() const { return showAll_; }

  private:
    // The sections' rows without their readings: equal shapes differ only in values.
    struct Shape {
        std::vector<std::pair<QString, double>> summary;  // name, warning limit
        std::vector<std::pair<QString, double>> fans;     // name, top of the chart
        std::size_t power = 0;
        std::vector<std::pair<std::string, std::size_t>> details;
        bool showAll = false;
        bool stale = false;
        friend bool operator==(const Shape&, const Shape&) = default;
    };
    Shape shape() const;
    void refresh();
    void fill();
    QWidget* sections();

    SensorsStore& store_;
    bool showAll_ = false;
    int shownKey_ = -1;
    Shape shape_;
    std::vector<ui::SensorRow*> summaryRows_, fanRows_;
    std::vector<ui::InfoLine*> powerLines_, detailLines_;
    QVBoxLayout* layout_ = nullptr;
    ui::AppScrollView* scroll_ = nullptr;
    QWidget* column_ = nullptr;
};

}  // namespace tovra::kit
