#pragma once

// The agent's popover: a frameless window at the status item with the health badge, one
// finding, four tiles, the busiest processes, the battery and Trash line and the scan card. It
// watches the status stream only while it is on screen, hands each live reading to the model,
// and acts only by opening the main app on a link it built itself. Escape or a click outside
// closes it.

#include <QElapsedTimer>
#include <QPointer>
#include <QSettings>
#include <QUrl>
#include <QWidget>

#include <functional>
#include "app/kit/features/menubar/MenuPopoverWindow.h"

#include "app/kit/sources/StatusSnapshot.h"

class QMenu;
class QVBoxLayout;

namespace tovra::kit {

class Clock;
class HealthStore;
class MenuBarModel;

class MenuBarPopover : public MenuPopoverWindow {
    Q_OBJECT
  public:
    using OpenApp = std::function<void(const QUrl&)>;

    // `settings`: the agent's suite, for the popover's own choices (tile, order, sections).
    MenuBarPopover(HealthStore& store, MenuBarModel& model, QSettings& settings, const Clock& clock,
                   OpenApp openApp, std::function<void()> quit, std::function<void()> about,
                   QWidget* parent = nullptr);

    // The tooltip of the health badge: model, system and uptime, joined by " · ".
    static QString machineInfo(const StatusSnapshot& snapshot);
    // What the body shows now, for tests and the window test's accessibility tree.
    enum class Body { loading, failed, readings };
    Body body() const { return body_; }
    QMenu* moreMenu() const { return more_; }
    // The click that opens the popover: its first frame is timed from here.
    void markOpening();

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    void storeChanged();
    void rebuild();
    void rebuildWhenReleased();
    QWidget* header();
    QWidget* tiles(const StatusSnapshot& snapshot);
    QWidget* topList(const StatusSnapshot& snapshot);
    QWidget* machineLine(const StatusSnapshot& snapshot);
    QWidget* failedNotice();
    QWidget* loading();
    void buildMoreMenu();
    void pick(const QString& graph);
    void open(const QUrl& link);
    void showApps();

    HealthStore& store_;
    MenuBarModel& model_;
    QSettings& settings_;
    const Clock& clock_;
    OpenApp openApp_;
    std::function<void()> quit_;
    std::function<void()> about_;
    QVBoxLayout* column_;
    QMenu* more_;
    Body body_ = Body::loading;
    std::optional<StatusSnapshot> shown_;
    QElapsedTimer opening_;
    bool rebuildPending_ = false;
};

}  // namespace tovra::kit
