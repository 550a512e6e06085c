#pragma once

// The Clean screen's decisions as plain functions of the store and the volume figures: what the
// header says, which bar and which content a phase shows, the confirmation, and the numbers of
// the summary strip and the done summary. The view applies them.

#include <QString>
#include <QStringList>
#include <optional>

#include "app/kit/engine/EngineDiskSpace.h"
#include "app/kit/features/clean/CleanStore.h"
#include "app/kit/shared/HomeVolume.h"
#include "app/ui/controls/ConfirmDialogContent.h"
#include "app/ui/data/ShareBar.h"
#include "app/ui/motion/AppMotion.h"
#include "app/ui/tokens/AppPalette.h"

namespace tovra::kit::CleanScreenModel {

// Results and cleaning share a step, so the change between them plays no transition.
int phaseStep(const CleanStore::Phase& phase);
// Results older than 900 s, in the results phase only.
bool isStale(const CleanStore& store);

std::optional<QString> baseSubtitle(const CleanStore& store);

// How a category's list opens and closes: a quick ease-out over 0.2 s.
ui::AppAnimation openingCurve();

enum class Content { tiles, scanning, stale, tree, empty, done, expired, error };
Content content(const CleanStore& store);

enum class Footer { none, idle, scanning, results, cleaning };
Footer footer(const CleanStore& store);

ui::ConfirmDialogContent confirmContent(const CleanStore& store);

// The error card's texts: a run that ended for want of space says so instead.
struct ErrorCard {
    QString title;
    QString message;
    bool operator==(const ErrorCard&) const = default;
};
ErrorCard errorCard(const EngineDiskSpace& space);

// Columns of the category tiles: as many of at least 220 points, 12 apart, as the width holds;
// never fewer than one.
int tileColumns(int width);

// Summary strip: the disk card's share in use as df counts it and its tint, the headline's bytes,
// the share in use after freeing `toClean`, in whole percent as df gives it (none without a
// reading). Smart Scan shows the same share.
double usedShare(const std::optional<platform::DiskSpace>& space);
ui::ColorPair usedTint(double share);
qint64 headlineBytes(const CleanStore& store);
std::optional<int> diskAfterPercent(const std::optional<platform::DiskSpace>& space,
                                    qint64 toClean);
// The bar above that share: what stays in use after cleaning, then what the ticked `freed`
// segments free, as parts of the space the user can fill, so the bar's first part ends where
// the share in use after cleaning says. Without a reading, the freed segments share the bar.
struct DiskAfterBar {
    QList<ui::ShareBar::Segment> segments;
    std::optional<double> total;
};
DiskAfterBar diskAfterBar(const std::optional<platform::DiskSpace>& space,
                          const QList<ui::ShareBar::Segment>& freed);
// "Last cleaned …" from the engine's record of the last clean; Smart Scan shows the same line.
QString lastCleanedLine(const std::optional<EngineDiskSpace::LastClean>& last);
// The free space a screen shows as the space free now: read afresh, else the figure the last run
// reported, else the one its scan started with. Clean and Smart Scan show this one figure.
std::optional<qint64> freeNow(const VolumeFacts& volume, std::optional<qint64> reported,
                              std::optional<qint64> scanned);

// Done summary's disk block of Clean and Smart Scan: none without a reading. The bar spans what
// the user can fill (used + available, root's reserve left out), so its used part is df's share.
struct DoneDisk {
    qint64 total = 0;  // the volume's size, for "of …"
    qint64 free = 0;   // available to the user
    qint64 used = 0;
    qint64 span = 0;  // used + free: the bar's whole
    bool full = false;
};
std::optional<DoneDisk> doneDisk(const std::optional<platform::DiskSpace>& space);

}  // namespace tovra::kit::CleanScreenModel
