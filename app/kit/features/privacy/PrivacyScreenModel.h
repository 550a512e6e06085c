#pragma once

// The Privacy screen's decisions as plain functions of the store: what the header says, which
// content and which bar a phase shows, the rows of the apps-and-options tree, the confirmation
// and the texts of the done state. The view applies them.

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "app/kit/features/privacy/PrivacyStore.h"
#include "app/kit/shell/SkippedCard.h"
#include "app/ui/controls/ConfirmDialogContent.h"
#include "app/ui/lists/CheckNode.h"

namespace tovra::kit {
class EngineDiskSpace;
}

namespace tovra::kit::PrivacyScreen {

using Store = PrivacyStore;

// Results and removing share a key, so the change between them plays no transition.
int phaseKey(const Store::Phase& phase);
// Results older than 900 s (900 itself is still fresh).
bool isStale(const Store& store);

std::optional<QString> subtitle(const Store& store);
QString foundLine(const Store& store);
QString scanningLabel(const Store& store);
bool showsScanAgain(const Store& store);

enum class Content { intro, scanning, staleResults, results, empty, done, expired, failure };
Content content(const Store& store);

// The tree: one node per app with its options as children.
std::vector<ui::CheckNode> nodes(const Store& store);
ui::CheckNode optionNode(const Store& store, const Store::Option& option);
// What a check box of the tree does, by node id: an app's toggles all its options.
void toggle(Store& store, const QString& nodeId);

// Texts of apps and options: the app's own translation when there is one, else the engine's.
QString appTitle(const Store::App& app);
QString optionTitle(const Store::Option& option);
QString valueText(const Store::Option& option);
QString symbol(const QString& appId);

enum class Footer { none, idle, scanning, results, removing };
Footer footer(const Store& store);
QString removingLabel(const Store& store);

ui::ConfirmDialogContent confirmContent(const Store& store);

// The failure card's texts, in their disk-full form while the last run found the disk full.
QString failureTitle(const QString& code, const EngineDiskSpace& space);
QString failureMessage(const EngineDiskSpace& space);

// Done state.
bool cleanFinish(const Store& store);
QString doneLine(const Store& store);
QString doneValue(const Store& store);
QString doneDetail(const Store& store);
QString shelfSubtitle(const Store::App& app);
QString stoppedLine(const Store& store);
// What was left: the skipped traces, then the apps the run never finished.
QList<SkippedEntry> leftEntries(const Store& store);

}  // namespace tovra::kit::PrivacyScreen
