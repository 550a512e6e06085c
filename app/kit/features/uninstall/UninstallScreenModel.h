#pragma once

// What the Uninstall screen shows, as plain functions of the store: texts, size summaries, the
// preview's file tree, the bottom bar and the confirmation. The view only places these.

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "app/kit/features/uninstall/UninstallStore.h"
#include "app/kit/shell/SkippedCard.h"
#include "app/ui/controls/ConfirmDialogContent.h"
#include "app/ui/lists/CheckNode.h"
#include "app/ui/lists/CheckRow.h"

namespace tovra::kit::UninstallScreen {

using Store = UninstallStore;

// The content switch of the screen: idle and listing share the loading view, preparing and
// removing the removing view, so those changes carry no transition.
int phaseKey(const Store::Phase& phase);
// The list beside the details is laid out narrow below this offered width.
inline constexpr int kCompactWidth = 676;
bool isCompact(int offeredWidth);

// Size, source and desktop id of the app, joined by " · ".
QString detailLine(const Store::App& app);
// "Used …" with the relative time, or "never used".
QString usedText(const Store::App& app, const QDateTime& now);
// The size column of an app row: its size, or "—" when unknown.
QString appSizeText(const Store::App& app);
// The caption of an app row: none for the plain "app" source.
std::optional<QString> sourceCaption(const Store::App& app);
// The row of an app in the list: its texts, chips, tooltip and marks.
ui::CheckRowLook rowLook(const Store& store, const Store::App& app, const QDateTime& now);
std::optional<QString> rowHelp(const Store::App& app);
// The sort's name in the sort menu.
QString sortTitle(Store::Sort sort);

// The preview's files in their three groups: "remove", "personal" and "system".
struct FileGroups {
    std::vector<Store::File> remove, personal, system;
};
FileGroups fileGroups(const Store::Preview& preview);

// One line of a size summary: the kind's title and its size text.
struct KindRow {
    QString kind;
    QString title;
    QString sizeText;
    friend bool operator==(const KindRow&, const KindRow&) = default;
};
// The bundle ("app") first, then the other kinds in text order. A dimmed summary totals every
// file; otherwise only the selected ones. Any file of unknown size makes the kind's size unknown.
std::vector<KindRow> kindRows(const Store& store, const std::vector<Store::File>& files, bool dim);

// The preview's file tree: the groups "remove", "personal" and "system" with one row per file.
std::vector<ui::CheckNode> treeNodes(const Store& store, const Store::Preview& preview,
                                     const QString& home);
// The file a ticked tree node stands for: the text after the first "#" of its id; none for a
// group node.
std::optional<QString> tickedFile(const QString& nodeId);

// The bottom bar for the store's phase.
struct BottomBar {
    enum Kind { none, loader, selection } kind = none;
    QString label;                   // loader label, or the selection's summary
    std::optional<double> progress;  // none: indeterminate
    QString detail;                  // the selection's size
    friend bool operator==(const BottomBar&, const BottomBar&) = default;
};
BottomBar bottomBar(const Store& store);

// How an app goes: its package manager removes a package (no Trash brings it back); anything
// else goes to the Trash, or for good when asked.
enum class Way { trash, deleted, apt, flatpak };
Way wayOf(const Store::App& app, bool permanent);
// A total of sizes, or "Size unknown" when any part of it is: an unknown size never reads as 0.
QString totalText(qint64 bytes, bool allKnown);
// The removal button: "Move to Trash" or "Delete" when every ticked app goes that way, else
// "Uninstall", with the selection's size.
QString removeTitle(const Store& store, bool permanent);

ui::ConfirmDialogContent confirmContent(const Store& store, bool permanent);

// The removing view: the app of the current step, the counter and the status line.
std::optional<QString> currentStepPath(const Store& store);
QString counterText(const Store& store);
// The step bar under it: one segment per app, those finished full, the current one half full
// while the engine works on it.
struct StepFill {
    int total = 1;
    int done = 0;
    double current = 0;
    friend bool operator==(const StepFill&, const StepFill&) = default;
};
StepFill stepFill(const Store& store);
QString removingStatus(const Store& store);
std::optional<QString> removingLine(const Store& store, const QString& appPath);

// The results view. A removal that took no app says which it skipped, and shows no check.
bool removedNothing(const Store& store);
QString doneTitle(const Store& store);
std::optional<QString> doneDetail(const Store& store);
// Why a removal ended early, after what it did.
QString stoppedLine(const Store& store);
QString leftLabel(const Store& store, const QString& path, const QString& home);
// What the removal left: the apps it never reached, then the paths it skipped; an app the
// engine also reports as skipped, not reached, is told once.
QList<SkippedEntry> leftEntries(const Store& store);
// True when the removal left nothing to report: the done view gives way to a passing notice.
bool removalWasClean(const Store& store);

QString failureTitle(const QString& code);
QString failureDetail(const QString& code);

}  // namespace tovra::kit::UninstallScreen
