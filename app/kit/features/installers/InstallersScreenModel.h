#pragma once

// The Installers screen's decisions as plain functions of the store: the phase key and the
// content of each phase, the header's lines, the table's rows, the footer, the confirmation and
// the done summary. The view only applies them.

#include <QList>
#include <QString>
#include <optional>
#include <vector>

#include "app/kit/features/installers/InstallersStore.h"
#include "app/kit/shared/ListScreenModel.h"
#include "app/kit/shell/SkippedCard.h"
#include "app/ui/controls/ConfirmDialogContent.h"
#include "app/ui/lists/FileTableModel.h"
#include "app/ui/tokens/AppPalette.h"

namespace tovra::kit {
class EngineDiskSpace;
}

namespace tovra::kit::InstallersScreen {

using Store = InstallersStore;

// The identity of the content area: results and deleting share a key.
int phaseKey(const Store& store);

std::optional<QString> baseSubtitle(const Store& store);
std::optional<QString> subtitle(const Store& store);
bool showsRescan(const Store& store);

using Content = ListContent;
Content content(const Store& store);
QString scanLabel(const Store& store);

// The path in its "~" form under the store's home (whole components only).
QString shortPath(const Store& store, const QString& path);
ui::ColorPair badgeTint(const QString& kind);
// The letters on a file's badge: its kind in capitals, on two lines when too long for one.
QString badgeText(const QString& kind);
ui::FileTableRow row(const Store& store, const Store::File& file, bool dark);
std::vector<ui::FileTableRow> rows(const Store& store, bool dark);
ui::FileTableHeaders headers();
bool showsRecentNote(const Store& store);

struct Card {
    QString title;
    QString message;
    bool operator==(const Card&) const = default;
};
bool isExpiryCard(const Store& store);
Card failureCard(const Store& store, const EngineDiskSpace& space);

using Footer = ListScreenModel::Footer;
Footer footer(const Store& store);
QString deleteTitle(const Store& store);
QString selectionCount(const Store& store);
QString runLabel(const Store& store);
ui::ConfirmDialogContent confirmContent(const Store& store);

// The done notice: a run that removed files and left, skipped and missed nothing.
bool doneIsClean(const Store& store);
QString doneLine(const Store& store);

struct DoneFigures {
    QString value;
    QString word;
    QString detail;
    std::optional<QString> stoppedLine;
    QString leftTitle;
    QList<SkippedEntry> left;  // skipped first, then the files never reached
    bool operator==(const DoneFigures&) const = default;
};
DoneFigures doneFigures(const Store& store);

}  // namespace tovra::kit::InstallersScreen
