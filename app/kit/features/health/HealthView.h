#pragma once

// The health screen: under a header with the machine's description, the overview (verdicts and
// metric cards), the top processes or the sensors once readings arrive; a loader before the
// first one and an error card with a retry when the reader fails before any. When the watch
// stops after readings, the last reading stays under a stale notice with a retry. A bar at the
// bottom shows the score and opens the desktop's process monitor. The screen decides when the
// stores watch: the health store while the screen and a titled window are visible, the sensors
// store while its tab is selected.

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "app/kit/features/health/HealthStore.h"
#include "app/kit/features/health/SensorsStore.h"
#include "app/ui/tokens/AppPalette.h"

class QGridLayout;
class QShortcut;
class QVBoxLayout;

namespace tovra::ui {
class ActionBarSummary;
class AppPhaseSwitch;
class AuroraBackdrop;
}  // namespace tovra::ui

namespace tovra::kit {

class HealthCardView;
class ProcessPanels;
class VerdictPanel;

class HealthView : public QWidget {
    Q_OBJECT
  public:
    HealthView(HealthStore& store, SensorsStore* sensors, std::function<void()> onClean,
               QWidget* parent = nullptr);
    ~HealthView() override;

    // 0 loading, 1 overview, 2 error card, 3 processes, 4 sensors.
    static int phaseKey(const HealthStore& store, bool hasSensors);
    static int footerKey(int phaseKey) { return phaseKey == 3 || phaseKey == 4 ? 1 : phaseKey; }
    static std::optional<QString> hardwareLine(const std::optional<StatusSnapshot>& snapshot);
    static ui::ColorPair scoreTint(const std::optional<StatusSnapshot>& snapshot);
    static int columnCount(double gridWidth) { return gridWidth == 0 || gridWidth >= 714 ? 3 : 2; }
    // The stale notice's reason: the reader's message, or that it stopped sending readings.
    static QString staleMessage(const HealthStore& store);

    // The desktop's process monitor; replaced in tests.
    std::function<void()> openActivityMonitor;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void refresh();
    void rebuildHeader(int key);
    void rebuildContent(int key);
    void rebuildPage();
    void placeCards();
    void rebuildFooter(int key);
    void rebuildStale();
    void syncSensors();
    void watchWindow();
    void windowVisibilityChanged();

    HealthStore& store_;
    SensorsStore* sensors_;
    std::function<void()> onClean_;
    ui::AuroraBackdrop* backdrop_ = nullptr;
    QWidget* headerSlot_ = nullptr;
    QWidget* staleSlot_ = nullptr;
    ui::AppPhaseSwitch* content_ = nullptr;
    ui::AppPhaseSwitch* footer_ = nullptr;
    QShortcut* retryKey_ = nullptr;
    // The overview's or the processes' column inside its scroll view; its panels and cards stay
    // from reading to reading and change in place.
    QPointer<QWidget> page_;
    QPointer<VerdictPanel> verdict_;
    QPointer<ProcessPanels> processes_;
    QGridLayout* grid_ = nullptr;
    std::vector<HealthCardView*> cards_;
    QPointer<ui::ActionBarSummary> summary_;
    int shownKey_ = -1;
    QString shownHeader_;
    int shownFooter_ = -1;
    QString shownStaleMessage_;
    bool shownStale_ = false;
    int shownColumns_ = 0;
    double gridWidth_ = 0;
    HealthStore::Tab lastTab_;
    bool watchingWindow_ = false;
};

}  // namespace tovra::kit
