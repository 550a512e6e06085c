#pragma once

// The Settings screen: the list of panes beside the selected pane over the app's backdrop, the
// loading and failure states of the panes that need the engine's settings, and the bottom bar
// that reports a running save, a change that could not be saved, or a later error.

#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

#include "app/kit/features/settings/SettingsStore.h"
#include "app/kit/shell/SettingsPaneID.h"
#include "app/ui/layout/AppShell.h"
#include "app/ui/tokens/AppPalette.h"

class QVBoxLayout;
class QScrollArea;

namespace tovra::ui {
class AuroraBackdrop;
class SettingsToggleRow;
}  // namespace tovra::ui

namespace tovra::kit {

// What the detail area shows for a pane in a store phase.
enum class PaneContent { pane, loading, failed };
bool isEngineBacked(SettingsPaneID pane);
PaneContent paneContent(SettingsPaneID pane, SettingsStore::Phase phase);
// The bottom bar: saving while busy, else a change of the app's own that could not be saved,
// else the engine settings' error once loaded (with a way to read them again), else nothing.
enum class SettingsFooter { none, saving, unsaved, error };
SettingsFooter settingsFooter(bool busy, bool unsaved, bool hasError, SettingsStore::Phase phase);

// The sidebar's groups: (group title key or empty, panes).
struct PaneGroup {
    QString id;
    QString titleKey;
    QList<SettingsPaneID> panes;
};
const QList<PaneGroup>& settingsSections();
QString paneTitleKey(SettingsPaneID pane);
QString paneSymbol(SettingsPaneID pane);

// The file chooser: Qt's own dialog, which can take folders and files in one list. Empty when
// cancelled. Folders only allows choosing a folder by itself.
QStringList pickPaths(QWidget* parent, bool folders, bool files, const QString& prompt);
// Tests replace the chooser.
using PathPicker = std::function<QStringList(QWidget*, bool, bool, const QString&)>;
void setPathPicker(PathPicker picker);

// A pane whose content is built again from its state whenever the store changes; the scroll
// position and the focused control (by accessible name) survive the rebuild.
class SettingsPaneBase : public QWidget {
    Q_OBJECT
  public:
    explicit SettingsPaneBase(SettingsStore* store, QWidget* parent = nullptr);
    void scheduleRebuild();
    void rebuildNow();
    SettingsStore* store() const { return store_; }

  protected:
    virtual QWidget* build() = 0;
    void showEvent(QShowEvent* event) override;
    // A switch for an edit that waits: shows the pending value and is disabled meanwhile.
    QWidget* asyncToggle(const QString& title, const std::optional<QString>& subtitle,
                         const std::optional<QString>& symbol, ui::ColorPair tint,
                         const QString& key, std::function<bool()> read,
                         std::function<void(bool)> write);

  private:
    SettingsStore* store_;
    QVBoxLayout* column_;
    QPointer<QWidget> content_;
    bool scheduled_ = false;
    bool built_ = false;
    // The control the keyboard was on while it waits for its edit to be saved (it takes no focus
    // then): the pane holds the focus and gives it back once the control is enabled again.
    QString heldFocus_;
};

// The selected pane over the app's backdrop, the loading and failure states of the panes that
// need the engine's settings, and the bottom bar: a save under way, then a change of the app's
// own that could not be saved, then a later error of the engine's settings. It shows the pane the
// shared route holds and loads the settings the first time it shows.
class SettingsDetail : public QWidget {
    Q_OBJECT
  public:
    SettingsDetail(SettingsStore* store, std::function<void()> onShowWelcome,
                   QString engineDirectory, QWidget* parent = nullptr);

    SettingsPaneID shownPane() const { return shown_; }
    QWidget* paneWidget() const { return pane_; }
    // The bottom bar on show, none when there is nothing to say.
    QWidget* footer() const { return footer_; }

  protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void showPane();
    void refreshFrame();
    QWidget* makePane(SettingsPaneID pane);

    SettingsStore* store_;
    std::function<void()> onShowWelcome_;
    QString engineDirectory_;
    ui::AuroraBackdrop* backdrop_;
    QVBoxLayout* detail_ = nullptr;
    QPointer<QWidget> pane_;
    QPointer<QWidget> footer_;
    QVBoxLayout* footerSlot_ = nullptr;
    std::optional<PaneContent> shownContent_;
    std::optional<SettingsFooter> shownFooter_;
    std::optional<QString> shownMessage_;
    SettingsPaneID shown_ = SettingsPaneID::general;
};

// The footer's text: the app's own unsaved change first, then the engine's settings' error.
std::optional<QString> settingsFooterMessage(const SettingsStore& store);

// The sidebar of Settings (`SettingsView.sections`): the groups of `settingsSections()` as the
// app shell's sections, each entry's id the pane.
QList<ui::SidebarSection> settingsSidebar();

// Settings as a whole: the pane list beside the detail, under a header with the brand mark and
// the title. The selection is the shared route's pane. `header` replaces the branded header
// (the window's settings shell puts its own back and forward beside the title).
class SettingsView : public QWidget {
    Q_OBJECT
  public:
    SettingsView(SettingsStore* store, std::optional<SettingsPaneID> pane,
                 std::function<void()> onShowWelcome, QString engineDirectory,
                 QWidget* header = nullptr, QWidget* parent = nullptr);

    ui::AppShell* shell() const { return shell_; }
    SettingsDetail* detail() const;
    // The brand mark for the scheme (dark or light) with "settings.title" and `trailing`.
    static QWidget* brandHeader(QWidget* trailing = nullptr);

  private:
    ui::AppShell* shell_;
};

}  // namespace tovra::kit
