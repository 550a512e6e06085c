#pragma once

// The agent's popover: a frameless window at the status item with the health badge, one
// finding, four tiles, the busiest processes, the battery and Trash line and the scan card. It
// watches the status stream only while it is on screen, hands each live reading to the model,
// and acts only by opening the main app on a link it built itself. Escape or a click outside
// closes it.
//
// Its rows are built once and a reading changes their figures in place: the popover is laid out
// again only when the set of rows changes (a finding comes or goes, fewer processes, the Trash
// emptied), and never while a mouse button is down in it, so that a click lands on the row it
// was aimed at.
//
// A watch that ends after readings leaves them where they are: the header says they are no
// longer live and offers to read again. The failure notice takes the body only when there is no
// reading to show.

#include <QElapsedTimer>
#include <QIcon>
#include <QPointer>
#include <QSettings>
#include <QUrl>
#include <QWidget>

#include <array>
#include <functional>
#include "app/kit/features/menubar/MenuPopoverWindow.h"

#include "app/kit/features/menubar/MenuBarReading.h"
#include "app/kit/sources/StatusSnapshot.h"

class QLabel;
class QMenu;
class QToolButton;
class QVBoxLayout;

namespace tovra::ui {
class AlertRow;
class AppLabel;
class IconValueRow;
class MetricTile;
class PlainButton;
class StaggeredAppear;
class SymbolView;
}  // namespace tovra::ui

namespace tovra::kit {

class Clock;
class HealthStore;
class MenuBarModel;
class MenuScanCard;

class MenuBarPopover : public MenuPopoverWindow {
    Q_OBJECT
  public:
    using OpenApp = std::function<void(const QUrl&)>;
    // The icon of the application a process belongs to, when it is one.
    using ProcessIcon = std::function<std::optional<QIcon>(std::optional<std::int64_t> pid)>;

    // `settings`: the agent's suite, for the popover's own choices (tile, order, sections).
    MenuBarPopover(HealthStore& store, MenuBarModel& model, QSettings& settings, const Clock& clock,
                   OpenApp openApp, std::function<void()> quit, std::function<void()> about,
                   QWidget* parent = nullptr);
    ~MenuBarPopover() override;

    // The tooltip of the health badge: model, system and uptime, joined by " · ".
    static QString machineInfo(const StatusSnapshot& snapshot);
    // What the body shows now, for tests and the window test's accessibility tree.
    enum class Body { loading, failed, readings };
    Body body() const { return body_; }
    QMenu* moreMenu() const { return more_; }
    // The click that opens the popover: its first frame is timed from here.
    void markOpening();
    void setProcessIcon(ProcessIcon icon);
    // Where the battery policy is read from (the helper's file unless a test names another).
    void setBatteryConfPath(QString path);
    // Where the free-space tile reads its figure (none: the snapshot's boot disk alone).
    void setFreeSpace(MenuBarReading::FreeSpaceReader reader);

    // Which rows and parts of rows are on screen. Only a change of this lays the popover out
    // again; everything else a reading changes is a figure in a row that stays.
    struct Rows {
        Body body = Body::loading;
        bool badge = false;
        // The figures shown are the last ones read: the watch that fed them has ended.
        bool notLive = false;
        int finding = -1;  // the verdict's kind, or none
        bool findingDetail = false;
        int processes = 0;  // top-list rows, 0 when the list is hidden
        bool line = false;
        bool battery = false, bolt = false, policy = false, charge = false, trash = false;
        friend bool operator==(const Rows&, const Rows&) = default;
    };
    const Rows& rows() const { return rows_; }
    // A layout change waits for the button to come up.
    bool holdsLayout() const { return pressed_; }
    // The keys that open a focused row's menu: the menu key and Shift+F10.
    static bool opensContextMenu(int key, Qt::KeyboardModifiers modifiers);

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    struct Reading;
    void storeChanged();
    void refresh();
    void applyRows(const Rows& next, const Reading& reading);
    void applyValues(const Reading& reading);
    void setFinding(const Reading& reading);
    void released();
    QWidget* buildHeader();
    void retry();
    QWidget* buildTiles();
    QWidget* buildTopList();
    QWidget* buildMachineLine();
    QWidget* buildFailedNotice();
    void buildMoreMenu();
    void stagger();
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
    ProcessIcon processIcon_;
    QString batteryConfPath_;
    MenuBarReading::FreeSpaceReader freeSpace_;
    QVBoxLayout* column_;
    QMenu* more_;
    Body body_ = Body::loading;
    std::optional<StatusSnapshot> shown_;
    QElapsedTimer opening_;
    Rows rows_;
    bool built_ = false;
    bool pressed_ = false;
    bool pending_ = false;

    // Header.
    QWidget* badge_ = nullptr;
    QWidget* dot_ = nullptr;
    ui::AppLabel* badgeText_ = nullptr;
    ui::PlainButton* notLive_ = nullptr;
    ui::SymbolView* notLiveIcon_ = nullptr;
    ui::AppLabel* notLiveText_ = nullptr;
    // Bodies: one is shown.
    QWidget* loading_ = nullptr;
    QWidget* failed_ = nullptr;
    ui::AppLabel* failedReason_ = nullptr;
    QWidget* readings_ = nullptr;
    // Readings, top to bottom.
    QVBoxLayout* findingSlot_ = nullptr;
    QWidget* findingHolder_ = nullptr;
    ui::PlainButton* finding_ = nullptr;
    ui::AlertRow* findingRow_ = nullptr;
    std::function<void()> findingAction_;
    std::array<ui::MetricTile*, 4> tiles_{};
    QWidget* tilesBox_ = nullptr;
    QWidget* topBox_ = nullptr;
    ui::AppLabel* topOrder_ = nullptr;
    std::array<ui::IconValueRow*, 3> top_{};
    QWidget* line_ = nullptr;
    QWidget* batteryBox_ = nullptr;
    ui::SymbolView* bolt_ = nullptr;
    ui::AppLabel* battery_ = nullptr;
    ui::AppLabel* policy_ = nullptr;
    QWidget* chargeSpace_ = nullptr;
    ui::PlainButton* charge_ = nullptr;
    ui::AppLabel* lineDot_ = nullptr;
    ui::AppLabel* trash_ = nullptr;
    ui::PlainButton* empty_ = nullptr;
    MenuScanCard* card_ = nullptr;
    std::array<QPointer<ui::StaggeredAppear>, 5> entrances_{};
};

}  // namespace tovra::kit
