#pragma once

// The wide panel at the top of the health overview: the score ring on the left, and on the right
// a headline that counts what needs attention, the uptime and process count, and one alert row
// per verdict with its fix. Each reading updates it in place: only what differs is redrawn, and a
// row is made anew only when its verdict changes.

#include <QString>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "app/kit/features/health/HealthStore.h"
#include "app/ui/charts/MeterLevel.h"

class QVBoxLayout;

namespace tovra::ui {
class AppLabel;
class UsageRing;
}  // namespace tovra::ui

namespace tovra::kit {

class VerdictPanel : public QWidget {
    Q_OBJECT
  public:
    // What a fix button can do; the defaults talk to the desktop.
    struct Actions {
        std::function<void()> onClean;  // none: the panel offers no clean
        std::function<void()> openActivityMonitor;
        std::function<void(const QUrl&)> openUrl;
    };
    struct Row {
        QString title;
        std::optional<QString> detail;
        ui::MeterLevel level = ui::MeterLevel::fine;
        std::optional<QString> actionTitle;
        std::function<void()> action;  // empty: no button
    };
    struct Model {
        long long score = 0;
        HealthLevel level = HealthLevel::poor;
        ui::ColorPair ringColor;
        QString caption;
        QString ringLabel;  // for assistive technology
        QString headline;
        std::optional<QString> facts;
        std::vector<Row> rows;
    };

    static Model model(const StatusSnapshot& snapshot, const Actions& actions);
    static QString headline(std::size_t count);
    static std::optional<QString> facts(const StatusSnapshot& snapshot);
    static ui::ColorPair levelColor(HealthLevel level);

    VerdictPanel(const StatusSnapshot& snapshot, std::function<void()> onClean,
                 QWidget* parent = nullptr);
    // A new reading: the ring shows the new score at once; texts and rows change where they differ.
    void setSnapshot(const StatusSnapshot& snapshot);

  private:
    // What a row's widget shows; its action is looked up when pressed.
    struct RowLook {
        QString title;
        std::optional<QString> detail;
        ui::MeterLevel level = ui::MeterLevel::fine;
        std::optional<QString> actionTitle;
        friend bool operator==(const RowLook&, const RowLook&) = default;
    };

    Actions actions_;
    ui::UsageRing* ring_ = nullptr;
    ui::AppLabel* headline_ = nullptr;
    ui::AppLabel* facts_ = nullptr;
    QVBoxLayout* rows_ = nullptr;
    std::vector<QWidget*> rowViews_;
    std::vector<RowLook> rowLooks_;
    std::vector<std::function<void()>> rowActions_;
    long long shownScore_ = -1;
};

}  // namespace tovra::kit
