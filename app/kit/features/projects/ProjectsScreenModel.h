#pragma once

// The Projects screen's decisions as plain functions of the store: the phase key and the
// content of each phase, the header's lines, the project tree's rows and expansion, the footer,
// the confirmation, the done summary and the scan folders button. The views only apply them.

#include <QList>
#include <QSet>
#include <QString>
#include <optional>
#include <set>
#include <vector>

#include "app/kit/features/projects/ProjectsStore.h"
#include "app/kit/shared/ListScreenModel.h"
#include "app/kit/shell/SkippedCard.h"
#include "app/ui/controls/ConfirmDialogContent.h"
#include "app/ui/lists/CheckNode.h"

namespace tovra::kit {
class EngineDiskSpace;
}

namespace tovra::kit::ProjectsScreen {

using Store = ProjectsStore;

// The identity of the content area: results and deleting share a key.
int phaseKey(const Store& store);

std::optional<QString> baseSubtitle(const Store& store);
std::optional<QString> subtitle(const Store& store);
bool showsRescan(const Store& store);
QString foldersTitle(const Store& store);
bool foldersEnabled(const Store& store);

using Content = ListContent;
Content content(const Store& store);
QString scanLabel(const Store& store);

// The path in its "~" form under the store's home (whole components only).
QString shortPath(const Store& store, const QString& path);
// A project key as a full path: "~" and "~/…" under the store's home, others as written.
QString expandKey(const Store& store, const QString& key);
// The last two components of a path, joined with "/".
QString shortName(const QString& path);

// ---- the project tree ----
std::vector<ui::CheckNode> projectNodes(const Store& store);
ui::CheckNode artifactNode(const Store& store, const Store::Artifact& artifact);
// The ids of the visible projects the user has not collapsed.
QSet<QString> expanded(const Store& store);
// The collapsed set after the list shows `shown` as expanded: only visible projects change.
std::set<QString> collapsedAfter(const Store& store, const QSet<QString>& shown);
bool showsNoMatch(const Store& store);

struct MenuEntry {
    enum class Does { skip, reveal };
    Does does;
    QString title;
    QString systemImage;
    QString target;  // the project key to skip, or the path to show
    bool operator==(const MenuEntry&) const = default;
};
std::vector<MenuEntry> nodeMenu(const Store& store, const QString& nodeId);

// ---- failure, footer and confirmation ----
struct Card {
    QString title;
    QString message;
    bool operator==(const Card&) const = default;
};
bool isExpiryCard(const Store& store);
Card failureCard(const Store& store, const EngineDiskSpace& space);

using Footer = ListScreenModel::Footer;
Footer footer(const Store& store);
QString looksInLine(const Store& store);
QString deleteTitle(const Store& store);
QString selectionCount(const Store& store);
QString runLabel(const Store& store);
ui::ConfirmDialogContent confirmContent(const Store& store);

// ---- done state ----
bool doneIsClean(const Store& store);
QString doneLine(const Store& store);

struct DoneFigures {
    QString value;
    QString word;
    QString detail;
    std::optional<QString> stoppedLine;
    QString leftTitle;
    QList<SkippedEntry> left;  // skipped first, then the folders never reached
    bool operator==(const DoneFigures&) const = default;
};
DoneFigures doneFigures(const Store& store);

}  // namespace tovra::kit::ProjectsScreen
