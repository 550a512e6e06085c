#pragma once

// The agent's item in the desktop's panel: the Tovra mark with the chosen reading, a popover on
// a click, and a short menu on a right click. On desktops that speak StatusNotifierItem the
// panel draws the item from its picture and tooltip; the reading is drawn into the picture and
// repeated in the tooltip, since the panel has no place for a text of its own.

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSettings>
#include <QUrl>
#include <functional>
#include <optional>
#include <vector>

class QAction;
class QMenu;
class QSystemTrayIcon;
class QWidget;

namespace tovra::kit {

class Clock;
class HealthStore;
class MenuBarModel;

class MenuBarStatusItem : public QObject {
    Q_OBJECT
  public:
    struct Actions {
        std::function<void(const QUrl&)> openApp;
        std::function<void()> quit;
        std::function<void()> about;
    };

    // `store` none: there is no engine, and the popover says so, with `missingEngine` (where
    // it was looked for) as its detail.
    MenuBarStatusItem(MenuBarModel& model, HealthStore* store, QSettings& settings,
                      const Clock& clock, Actions actions, const QString& missingEngine = {},
                      QObject* parent = nullptr);
    ~MenuBarStatusItem() override;

    // The item's picture for a reading (none: the mark alone), at `size` device pixels high.
    static QImage picture(const std::optional<QString>& text, int size);
    QSystemTrayIcon* trayIcon() const { return tray_; }
    QMenu* menu() const { return menu_; }
    QWidget* popover() const { return popover_; }
    QString toolTip() const;

    // A click on the item: the popover opens, or closes when it is open.
    void togglePopover();

  private:
    void refresh();
    void buildMenu();
    QWidget* makeFallback();

    MenuBarModel& model_;
    Actions actions_;
    QSystemTrayIcon* tray_;
    QMenu* menu_;
    QPointer<QWidget> popover_;
    std::vector<std::pair<QAction*, int>> choices_;
};

// Shows the agent's About box: name, version and one line of what it does.
void showMenuAbout();

}  // namespace tovra::kit
