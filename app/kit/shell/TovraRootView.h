#pragma once

// The main window's content: the sidebar of screens with the product name and the disk-full
// notice, the detail of the current screen, back and forward buttons over the window's screen
// history, and the place where the administrator password sheet appears. It owns every feature
// of the window (built once, when first shown), and turns tovra:// links, menu commands and
// route requests into navigation.

#include <QPointer>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "app/kit/shell/ScreenDetail.h"
#include "app/kit/shell/ScreenFeature.h"
#include "app/kit/shell/TovraScreen.h"
#include "app/ui/layout/AppShell.h"
#include "app/ui/layout/ScreenHistory.h"

class QMenuBar;
class QStackedWidget;

namespace tovra::ui {
class ScreenHistoryToolbar;
}

namespace tovra::kit {

class EngineRunning;
class Clock;
class SettingsSource;
class SettingsStore;

struct RootViewArgs {
    EngineRunning* engine = nullptr;  // none when the engine folder was not found
    QString engineDir;                // where the engine was looked for (shown when missing)
    QString plansDirectory;
    std::function<void()> onShowWelcome;
    std::optional<TovraScreen> startAt;
    bool batteryControl = false;
    bool appleSilicon = false;
    // The features this build has, by screen; a screen without one shows that it is not
    // available in this build.
    FeatureFactories features;
    const Clock* clock = nullptr;  // the system clock when none
    // The engine's settings commands; Settings says it cannot work without them.
    std::shared_ptr<SettingsSource> settingsSource;
};

class TovraRootView : public QWidget {
    Q_OBJECT
  public:
    using History = ui::ScreenHistory<TovraScreen>;
    static constexpr qsizetype kHistoryLimit = 50;

    explicit TovraRootView(RootViewArgs args, QWidget* parent = nullptr);
    ~TovraRootView() override;

    // Acts on a tovra:// link; false when the link is not one this window understands or asks
    // for a screen this machine does not offer (nothing changes then).
    bool openLink(const QUrl& url);

    TovraScreen currentScreen() const { return nav_.current(); }
    const History& history() const { return nav_; }
    // Shows `screen` as the next step of the history (nothing for a screen not offered here).
    void showScreen(TovraScreen screen);
    void back();
    void forward();
    // Settings: with a settings store, its own shell replaces the main one (nothing when it
    // shows already); without one, the detail says why there are none.
    void showSettings();
    // From Settings back to the screen before them, or to Smart Scan when there was none.
    void leaveSettings();

    // The Settings item (Ctrl+,) and the Go menu (Ctrl+1 … Ctrl+9) in `menuBar`.
    void installCommands(QMenuBar* menuBar);

    // The administrator password sheet: the root view keeps `sheet` (and takes ownership) as a
    // layer over its whole area, above the screens, shown and hidden by its owner.
    void setAdminSheet(QWidget* sheet);
    QWidget* adminSheet() const { return adminSheet_; }

    // Where plan files go unless the host says otherwise ($XDG_DATA_HOME/tovra/plans).
    static QString defaultPlansDirectory();

    // The sidebar's sections: the screens this machine offers, in groups.
    static QList<ui::SidebarSection> sidebarSections(bool appleSilicon, bool batteryControl);

    // What the detail of `screen` shows now.
    DetailKind detailKindOf(TovraScreen screen) const;
    ui::AppShell* shell() const { return shell_; }
    ui::ScreenHistoryToolbar* toolbar() const { return toolbar_; }
    // The shell of Settings while they show (built the first time they do), else none.
    QWidget* settingsShell() const;
    // The shell on show: the main one or the settings one.
    QWidget* shownShell() const;
    // The feature of a screen once built (none before the first show, without an engine, or
    // when this build has none).
    ScreenFeature* feature(TovraScreen screen) const;
    const std::optional<TovraScreen>& pendingScan() const { return pendingScan_; }
    SettingsStore* settingsStore() const { return settingsStore_; }

    // Smart Scan hand-off: opens a part's findings in the part's own screen.
    void review(SmartScanPart part);
    void reviewPrivacy();

  signals:
    void currentScreenChanged(tovra::kit::TovraScreen screen);

  protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void setup();
    bool startScan(TovraScreen screen);
    void takeRoute();
    void showShell();
    bool settingsShown() const;
    QWidget* buildSettingsShell();
    void setHistory(const History& next);
    QWidget* buildDetail(TovraScreen screen);
    QWidget* buildState(TovraScreen screen, DetailKind kind);
    void refillDetail();
    void placeOverlays();
    ShellActions actions();

    RootViewArgs args_;
    History nav_;
    std::map<TovraScreen, std::unique_ptr<ScreenFeature>> features_;
    std::optional<TovraScreen> pendingScan_;
    bool pendingCharge_ = false;  // a charge link that came before the Battery store
    ui::AppShell* shell_ = nullptr;
    ui::ScreenHistoryToolbar* toolbar_ = nullptr;
    QStackedWidget* shells_ = nullptr;
    QPointer<QWidget> settingsShell_;
    ui::ScreenHistoryToolbar* settingsToolbar_ = nullptr;
    QPointer<QWidget> detailFrame_;  // the current screen's detail, refilled when its kind changes
    std::optional<DetailKind> shownKind_;
    QPointer<QWidget> adminSheet_;
    SettingsStore* settingsStore_ = nullptr;
};

}  // namespace tovra::kit
