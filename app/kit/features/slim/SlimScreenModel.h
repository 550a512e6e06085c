#pragma once

// The Slim screen's decisions as plain functions of the store: what the header says, which
// content and which bar a phase shows, the texts of the rows, the confirmation, the failure
// cards and the done state. The view applies them.

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "app/kit/features/slim/SlimStore.h"
#include "app/kit/shell/SkippedCard.h"
#include "app/ui/controls/ConfirmDialogContent.h"
#include "app/ui/lists/CheckNode.h"

namespace tovra::kit {
class EngineDiskSpace;
}

namespace tovra::kit::SlimScreen {

using Store = SlimStore;

// Results and slimming share a key, so the change between them plays no transition.
int phaseKey(const Store::Phase& phase);
// Results older than 900 s, in the results phase only.
bool isExpired(const Store& store);

std::optional<QString> subtitle(const Store& store);
bool showsRescan(const Store& store);
QString scanningLabel(const Store& store);

enum class Content { intro, scanning, results, staleResults, empty, done, expired, failure };
Content content(const Store& store);

enum class Footer { none, idle, scanning, results, slimming };
Footer footer(const Store& store);
QString slimmingLabel(const Store& store);
QString slimButtonTitle(const Store& store);

// Rows.
QString sizeLine(const Store::AppRow& row);
QString savesText(qint64 bytes);
std::vector<ui::CheckNode::Chip> candidateChips(const Store::AppRow& row);
ui::CheckNode::Chip leftAloneChip(const Store::AppRow& row);

ui::ConfirmDialogContent confirmContent(const Store& store);

// The failure card: its texts (the disk-full ones while the last run found the disk full) and
// whether it offers a rescan (not where slimming cannot work at all).
QString failureTitle(const QString& code, const EngineDiskSpace& space);
QString failureMessage(const QString& code, const EngineDiskSpace& space);
bool failureOffersRescan(const QString& code);

// Done state.
bool cleanFinish(const Store& store);
QString doneLine(const Store& store);
QString doneDetail(const Store& store);
QString stoppedLine(const Store& store);
QList<SkippedEntry> leftEntries(const Store& store);

}  // namespace tovra::kit::SlimScreen
