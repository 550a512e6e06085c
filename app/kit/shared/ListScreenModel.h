#pragma once

// The decisions the screens over a dry run's rows share, as functions of what they read of their
// store: the content area's identity and content, the footer's kind, and the account of a run
// that ended part-way.

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "app/kit/shared/ListContent.h"
#include "app/kit/shared/PlanListStore.h"
#include "app/kit/shell/SkippedCard.h"

namespace tovra::kit::ListScreenModel {

// The store's phase as these screens tell it apart.
enum class Stage { idle, scanning, results, running, done, failed };
Stage stageOf(const ListPhase& phase);

// The identity of the content area: results and a run over them share one.
int phaseKey(Stage stage);
// `empty`: no rows; `stale`: results too old to be removed.
ListContent content(Stage stage, bool empty, bool stale);

// The header's line, with the age of results too old to be removed.
std::optional<QString> subtitle(std::optional<QString> base, Stage stage, bool stale,
                                std::optional<double> age);
// Fresh results can be scanned again from the header.
bool showsRescan(Stage stage, bool stale);

enum class Footer { none, idle, scanning, results, deleting };
Footer footer(Stage stage, bool empty, bool stale);

// A failed phase that is the results' expiry: the stale state stands in for a failure card.
bool isExpiryCard(const ListPhase& phase);

// What a run left in place: a line when it ended part-way (none when it was not interrupted),
// and the paths it skipped, then those it never reached, under a counted title. `feature`
// prefixes the keys "stoppedPartway", "stoppedByYou" and "leftInPlace %lld".
struct Leftovers {
    std::optional<QString> stoppedLine;
    QString title;
    QList<SkippedEntry> entries;
};
Leftovers leftovers(const QString& feature, const std::optional<QString>& interruption, qint64 done,
                    QList<SkippedEntry> skipped, const QStringList& notReached);

}  // namespace tovra::kit::ListScreenModel
