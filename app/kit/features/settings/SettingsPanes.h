#pragma once

// The panes of the Settings screen.

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include "app/kit/features/settings/SettingsView.h"
#include "app/kit/platform/MenuBarTextPreference.h"
#include "app/kit/shared/L.h"

class QDialog;
class QMimeData;

namespace tovra::kit {

// The text of a key made of a prefix and an id (a pane, a language, a time limit).
inline QString keyedText(const QString& prefix, const QString& id) {
    return L::text(prefix + id);
}

QWidget* makeSettingsPane(SettingsPaneID pane, SettingsStore* store,
                          std::function<void()> onShowWelcome, const QString& engineDirectory);

// The menu-bar agent's reading, as the General pane offers it: off, or what it shows.
enum class MenuBarChoice { off, icon, health, cpu, memory, disk, temperature };
inline constexpr MenuBarChoice allMenuBarChoices[] = {
    MenuBarChoice::off,    MenuBarChoice::icon, MenuBarChoice::health,     MenuBarChoice::cpu,
    MenuBarChoice::memory, MenuBarChoice::disk, MenuBarChoice::temperature};
QString rawValue(MenuBarChoice choice);
MenuBarText menuBarTextFor(MenuBarChoice choice);
MenuBarChoice menuBarChoiceFor(bool agentEnabled, MenuBarText text);
MenuBarChoice currentMenuBarChoice();

QWidget* makeGeneralPane(SettingsStore* store, std::function<void()> onShowWelcome);
QWidget* makeProtectionPane(SettingsStore* store);
QWidget* makeScanFoldersPane(SettingsStore* store);
QWidget* makeAdvancedPane(SettingsStore* store);
QWidget* makePermissionsPane(SettingsStore* store);
QWidget* makeCommandLinePane(SettingsStore* store);
QWidget* makeUpdatesPane();
QWidget* makeAboutPane(SettingsStore* store, const QString& engineDirectory);
// The About pane's sheet with which the app removes itself, and the step it shows while it does.
QDialog* makeUninstallSheet(QWidget* parent, SettingsStore* store);
QWidget* makeUninstallWorkingStep();

// The paths of the files and folders a drop carries, in drop order; links that are not local
// files are left out.
QStringList droppedPaths(const QMimeData& data);
// The drop target's outline: 2 points while a drag of files hovers, else none.
int dropOutlineWidth(bool targeted);

// The Command line pane's footer says what its one button would do; the row above says where
// the command is. `installed` is the app's own link, `installFolder` where Install would put
// one, `shown` a path as the pane shows it.
QString commandLineFooter(const std::optional<QString>& installed, const QString& userFolder,
                          const QString& installFolder, bool userFolderOnPath, bool root,
                          const std::function<QString(const QString&)>& shown);

// The Protection pane's shown form of a clean-list entry.
QString shownCleanEntry(const QString& entry, const QString& home);
// The Scan folders pane's entries whose expanded path has nothing behind it.
QSet<QString> missingFolders(const QStringList& entries, const SettingsStore& store);

}  // namespace tovra::kit
