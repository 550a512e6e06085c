#pragma once

// The Smart Scan screens' decisions as plain functions of the store: what the results list, the
// bar, the cleaning sweep, the stage and legend, the done screen and the confirmation show. The
// views only lay these out.

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "app/kit/features/smartscan/SmartScanStore.h"
#include "app/kit/features/smartscan/stage/SmartScanStage.h"
#include "app/ui/art/ScanSegment.h"
#include "app/ui/art/SweepVortex.h"
#include "app/ui/controls/ConfirmDialogContent.h"
#include "app/ui/lists/CheckNode.h"
#include "app/ui/tokens/AppPalette.h"

namespace tovra::kit::SmartScanScreenModel {

using Part = SmartScanStore::Part;

// The display title ("nav.clean", …), the tint and the results list's symbol of a part.
QString title(Part part);
ui::ColorPair tint(Part part);
QString symbol(Part part);

// ---- the screen ----

bool isStale(const SmartScanStore& store);  // results older than 900 s
enum class Footer { none, scanning, results, cleaning };
Footer footer(const SmartScanStore& store);
enum class Content { idle, stage, results, cleaning, done, stale, failure };
Content content(const SmartScanStore& store, bool revealed);
ui::ConfirmDialogContent confirmContent(const SmartScanStore& store);

// ---- the results list ----

std::vector<ui::CheckNode> nodes(const SmartScanStore& store, Part part, const QString& home);
// Group node id → its rows' ids, for clean (by category) and projects (by folder).
std::map<QString, std::vector<std::string>> groupIDs(const SmartScanStore& store, Part part);
QString partValue(const SmartScanStore& store, Part part);
QString partNote(const SmartScanStore& store, Part part, bool diskFull);
bool partSwitchEnabled(const SmartScanStore& store, Part part);
// The disk in use after the clean, in whole percent, never below 0; none without a total.
std::optional<int> diskAfterPercent(const SmartScanStore& store);
// Notices in their order; each present only while its condition holds.
enum class Notice { diskFull, stopped, fullDiskAccess, updates, privacy, admin };
std::vector<Notice> notices(const SmartScanStore& store, bool diskFull,
                            std::optional<qint64> recentUpdates, bool hasUpdates, bool hasPrivacy);

// ---- the bar and the cleaning sweep ----

struct BarState {
    enum class Summary { items, tasks, nothing } summary = Summary::nothing;
    QString title;
    QString detail;
    bool danger = false;  // the delete button; else the optimize-only button
    QString buttonTitle;
    bool buttonEnabled = false;
    bool operator==(const BarState&) const = default;
};
BarState bar(const SmartScanStore& store);

std::vector<ui::SweepStep> sweepSteps(const SmartScanStore& store, const QDateTime& at);
// The moment the still sweep is drawn for: 4 s into the current step.
QDateTime stillMoment(const SmartScanStore& store, const QDateTime& now);
QString stepLine(const SmartScanStore& store);

// ---- the stage and its legend ----

qint64 stageBytes(const SmartScanStore& store, Part part);
qint64 stageWeight(const SmartScanStore& store, Part part);
double estimatedProgress(const SmartScanStore& store, const QDateTime& at);
std::vector<ui::ScanSegment> segments(const SmartScanStore& store);
struct LegendValues {
    QString id, title, value, help, reviewLabel, retryLabel;
    ui::ColorPair tint;
    bool dimmed = false;
    bool canReview = false;
    bool canRetry = false;
};
LegendValues legend(const SmartScanStore& store, Part part, bool hasReview, bool diskFull);
SmartScanStage stage(const SmartScanStore& store, double progress);
// The four legend rows; review hands the part off and then calls `onReview`.
std::vector<SmartScanStage::LegendEntry> legendItems(SmartScanStore& store,
                                                     const std::function<void(Part)>& onReview,
                                                     bool diskFull);

// ---- the done screen ----

std::vector<Part> donePartsShown(const SmartScanStore& store);
// The home volume read afresh, else as the store last read it.
std::optional<platform::DiskSpace> spaceNow(const SmartScanStore& store);

}  // namespace tovra::kit::SmartScanScreenModel
