#pragma once

// The agent's item in the desktop's panel: the Tovra mark with the chosen reading, a popover on
// a click, and a short menu on a right click. Where a StatusNotifierWatcher takes items, the
// item is our own StatusNotifierItem and the reading is its label; panels that draw no labels
// get the reading drawn into the picture instead, and every panel has it in the tooltip. Without
// a watcher the toolkit's XEmbed tray icon carries the picture and tooltip.

#include <QImage>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QSettings>
#include <QUrl>
#include <functional>
#include <optional>
#include <vector>

#include "app/kit/features/menubar/MenuBarLabel.h"
#include "app/kit/features/menubar/MenuBarReading.h"

class QAction;
class QDBusServiceWatcher;
class QTimer;
class QMenu;
class QSystemTrayIcon;
class QWidget;

namespace tovra::kit {

class Clock;
class StatusNotifierItem;
class HealthStore;
class MenuBarModel;

class MenuBarStatusItem : public QObject {
    Q_OBJECT
  public:
    struct Actions {
        std::function<void(const QUrl&)> openApp;
        std::function<void()> quit;
        std::function<void()> about;
        // Neither a panel host on the bus nor a tray: called once, when that is first found.
        std::function<void()> hostMissing;
        // Each time the agent finds itself without a host, or with one again.
        std::function<void(bool missing)> hostMissingChanged;
    };

    // `store` none: there is no engine, and the popover says so, with `missingEngine` (where
    // it was looked for) as its detail.
    MenuBarStatusItem(MenuBarModel& model, HealthStore* store, QSettings& settings,
                      const Clock& clock, Actions actions, const QString& missingEngine = {},
                      QObject* parent = nullptr);
    ~MenuBarStatusItem() override;

    // The size most panels draw their items at.
    static constexpr int panelSize = 22;
    // One of the two is there: the bus item where a panel host takes items, else the tray icon.
    QSystemTrayIcon* trayIcon() const { return tray_; }
    StatusNotifierItem* panelItem() const { return item_; }
    QMenu* menu() const { return menu_; }
    QWidget* popover() const { return popover_; }
    QString toolTip() const;
    // The tooltip after the name: the reading, or why there is none; empty for neither.
    QString toolTipDetail() const;

    // A click on the item at `at` (none: where the panel or the pointer says): the popover
    // opens, or closes when it is open.
    void togglePopover(std::optional<QPoint> at = std::nullopt);
    // Where the popover's free-space tile reads its figure.
    void setFreeSpace(MenuBarReading::FreeSpaceReader reader);
    // Neither a panel host nor a tray shows the item now.
    bool hostMissing() const { return hostMissing_; }

  private slots:
    // Puts the item with the host there is: the bus item where a watcher takes items, else the
    // toolkit's tray icon; says so once when there is neither.
    void attach();

  private:
    void setHostMissing(bool missing);
    void refresh();
    void buildMenu();
    QWidget* makeFallback();

    MenuBarModel& model_;
    Actions actions_;
    QSystemTrayIcon* tray_ = nullptr;
    StatusNotifierItem* item_ = nullptr;
    QMenu* menu_;
    QPointer<QWidget> popover_;
    std::optional<QString> drawn_;
    PanelLook drawnLook_ = PanelLook::dark;
    bool drawnOnce_ = false;
    QDBusServiceWatcher* hosts_ = nullptr;
    QTimer* recheck_ = nullptr;
    bool hostMissing_ = false;
    bool hostToldOnce_ = false;
    std::vector<std::pair<QAction*, int>> choices_;
};

// Shows the agent's About box: name, version and one line of what it does.
void showMenuAbout();

}  // namespace tovra::kit
