#pragma once

// The Duplicates screen's decisions as plain functions of the store: the phase key and the
// content of each phase, the header's lines, the scan's label, the rows of the groups list and
// the tiles of the photo sets, the footer, the confirmation, the done summary and the folders
// panel's rows. The views only apply them.

#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

#include "app/kit/features/duplicates/DuplicatesStore.h"
#include "app/kit/shared/ListScreenModel.h"
#include "app/kit/shell/SkippedCard.h"
#include "app/ui/controls/ConfirmDialogContent.h"
#include "app/ui/lists/CheckNode.h"
#include "app/ui/lists/ThumbnailStrip.h"

namespace tovra::kit {
class EngineDiskSpace;
}

namespace tovra::kit::DuplicatesScreenModel {

using Store = DuplicatesStore;

// The identity of the content area: results and applying share a key, the kind always differs.
int phaseKey(const Store& store);
// Results older than 900 s (exactly 900 is still fresh); never while applying.
bool isStale(const Store& store);

std::optional<QString> baseSubtitle(const Store& store);
std::optional<QString> subtitle(const Store& store);
bool showsRescan(const Store& store);
QString foldersTitle(const Store& store);

using Content = ListContent;
Content content(const Store& store);

QString scanStatus(const Store& store);

// What a scan leaves out by size ("Files smaller than 1 MB are not compared."), said beside the
// results and in the empty state; the idle footer says it short.
QString floorNote(const Store& store);
// What the scan could not look into, named: a line for the folders it could not read and one for
// the files it could not compare; none when it looked at everything.
QStringList scanSkippedLines(const Store& store);
// The empty result: "no duplicates" is said only of what was read.
QString emptyTitle(const Store& store);
QString emptyMessage(const Store& store);

// The failure card of a failed phase: "expired" shows the stale state instead (isExpiryCard).
struct Card {
    QString title;
    QString message;
    bool operator==(const Card&) const = default;
};
bool isExpiryCard(const Store& store);
Card failureCard(const Store& store, const EngineDiskSpace& space);

// The done notice: a trash run that removed copies and left, skipped and missed nothing.
bool doneIsClean(const Store& store);
QString doneLine(const Store& store);

// The last path component removed, in the "~" form of the store's home.
QString folderTitle(const std::string& path, const QString& home);

// ---- groups list ----
std::vector<ui::CheckNode> fileNodes(const Store& store);
ui::CheckNode memberNode(const Store& store, const Store::Member& member,
                         const Store::Group& group);

// The groups list as the list view takes it on every change: the nodes of fileNodes without
// their texts, and with the copies of open groups only (a closed group's copies are never
// shown). `fill` gives a node its texts when its row is first drawn or read, so a tick among
// 20,000 groups makes no text and no copy row. `fill` is valid until the store next changes.
struct FileRows {
    std::vector<ui::CheckNode> nodes;
    std::function<void(ui::CheckNode&)> fill;
};
FileRows fileRows(const Store& store);

struct MenuEntry {
    enum class Does { keep, quickLook, reveal };
    Does does;
    QString title;
    QString systemImage;
    std::string path;
    bool operator==(const MenuEntry&) const = default;
};
// The menu of a node of the groups list ("g#…" or "m#…").
std::vector<MenuEntry> nodeMenu(const Store& store, const QString& nodeId);
std::vector<MenuEntry> memberMenu(const Store& store, const std::string& path);

// ---- photo sets ----
// "4032 × 3024" when the width is known, else the file name.
QString photoTitle(const Store::Member& member);
std::vector<ui::ThumbnailItem> thumbnails(
    const Store& store, const Store::Group& group,
    const std::function<std::optional<QImage>(const QString&)>& image);
QStringList notes(const Store& store);

// ---- footer and confirmation ----
enum class Footer { none, idle, scanning, results, applying };
Footer footer(const Store& store);
QString looksInLine(const Store& store);
QString selectionCount(const Store& store);
QString selectionCount(const Store::SelectionFigures& figures);
// What the running bar says and how full it is: the engine's check of the plan until the
// first copy moves, then the moves.
QString runLabel(const Store& store);
double runProgress(const Store& store);

// The clone button: shown only for identical files with a live selection. It is switched off,
// with the reason, where the kept copy's volume cannot share data with a selected copy.
struct CloneOffer {
    bool shown = false;
    bool enabled = false;
    std::optional<QString> reason;
    bool operator==(const CloneOffer&) const = default;
};
CloneOffer cloneOffer(const Store& store);
// The same from figures the caller read once.
CloneOffer cloneOffer(const Store& store, const Store::SelectionFigures& figures);

ui::ConfirmDialogContent confirmContent(const Store& store, Store::Action pending);

// ---- done state ----
struct DoneFigures {
    QString value;
    QString word;
    QString detail;
    bool cloneNote = false;
    std::optional<QString> stoppedLine;  // the stopped-partway notice, with its reason
    QString leftTitle;
    QList<SkippedEntry> left;  // skipped first, then the copies never reached
    bool operator==(const DoneFigures&) const = default;
};
DoneFigures doneFigures(const Store& store);

// ---- folders panel ----
struct FolderRows {
    QStringList shown;                                 // one per folder, in order
    std::vector<std::pair<QString, QString>> byShown;  // shown form → first folder with it
    std::optional<QString> folderFor(const QString& shown) const;
};
FolderRows folderRows(const Store& store);

}  // namespace tovra::kit::DuplicatesScreenModel
