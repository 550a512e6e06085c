/*
 * Turns a store's phase, with its empty and stale flags, into what a list screen shows. stageOf()
 * maps the phase to a Stage, and the content, subtitle, rescan and footer decisions are made from
 * that, so they agree with each other. The functions keep no state; leftovers() separately builds
 * the account of a run from its counts and paths.
 */
#include "app/kit/shared/ListScreenModel.h"

#include "app/kit/shared/L.h"
#include "app/kit/shell/RunNotices.h"
#include "app/kit/shell/StaleCopy.h"

namespace tovra::kit::ListScreenModel {

Stage stageOf(const ListPhase& phase) {
    switch (phase.kind) {
        case ListPhase::idle:
            return Stage::idle;
        case ListPhase::scanning:
            return Stage::scanning;
        case ListPhase::results:
            return Stage::results;
        case ListPhase::deleting:
            return Stage::running;
        case ListPhase::done:
            return Stage::done;
        case ListPhase::failed:
            return Stage::failed;
    }
    return Stage::idle;
}

// Results and running give the same key, 2, so starting a run does not change the content area's
// identity; every other stage has its own.
int phaseKey(Stage stage) {
    switch (stage) {
        case Stage::idle:
            return 0;
        case Stage::scanning:
            return 1;
        case Stage::results:
        case Stage::running:
            return 2;
        case Stage::done:
            return 3;
        case Stage::failed:
            return 4;
    }
    return 0;
}

ListContent content(Stage stage, bool empty, bool stale) {
    switch (stage) {
        case Stage::idle:
            return ListContent::intro;
        case Stage::scanning:
            return ListContent::scanning;
        // Empty is tested before stale: with no rows there is nothing to expire, so old empty
        // results still show as empty.
        case Stage::results:
            if (empty)
                return ListContent::empty;
            return stale ? ListContent::stale : ListContent::results;
        // Staleness is ignored once a run is going, so the rows stay in view even if the results
        // age meanwhile.
        case Stage::running:
            return empty ? ListContent::empty : ListContent::results;
        case Stage::done:
            return ListContent::done;
        case Stage::failed:
            return ListContent::failed;
    }
    return ListContent::intro;
}

std::optional<QString> subtitle(std::optional<QString> base, Stage stage, bool stale,
                                std::optional<double> age) {
    if (base && stage == Stage::results && stale)
        return StaleCopy::subtitle(*base, age);
    return base;
}

bool showsRescan(Stage stage, bool stale) {
    return stage == Stage::results && !stale;
}

Footer footer(Stage stage, bool empty, bool stale) {
    switch (stage) {
        case Stage::idle:
            return Footer::idle;
        case Stage::scanning:
            return Footer::scanning;
        case Stage::results:
            // Empty or stale results get no footer, as there is nothing that may be removed from
            // them.
            return empty || stale ? Footer::none : Footer::results;
        case Stage::running:
            return Footer::deleting;
        case Stage::done:
        case Stage::failed:
            return Footer::none;
    }
    return Footer::none;
}

bool isExpiryCard(const ListPhase& phase) {
    return phase.kind == ListPhase::failed && phase.failure == QLatin1String("expired");
}

// With 3 done, 2 skipped and 4 not reached, the stopped line says 3 of 9 and the title counts the
// 6 left in place. Without an interruption the line stays unset, but the title and entries are
// still filled.
Leftovers leftovers(const QString& feature, const std::optional<QString>& interruption, qint64 done,
                    QList<SkippedEntry> skipped, const QStringList& notReached) {
    Leftovers out;
    if (interruption) {
        // Summed here because `skipped` is moved from further down.
        const qint64 all = done + qint64(skipped.size()) + qint64(notReached.size());
        const QString line = L::format(feature + QStringLiteral(".stoppedPartway"),
                                       QString::number(done), QString::number(all));
        // A stop the user asked for is told as such; the other reasons have the shared words.
        out.stoppedLine =
            *interruption == QLatin1String("stopped")
                ? line + QLatin1Char(' ') + L::text(feature + QStringLiteral(".stoppedByYou"))
                : stoppedPartwayText(line, *interruption);
    }
    out.entries = std::move(skipped);
    for (const QString& path : notReached)
        out.entries.append({path, QStringLiteral("not_reached"), std::nullopt});
    // Counted after both groups are in the list. The integer argument lets L::format pick the
    // singular text when exactly one entry is left.
    out.title =
        L::format(feature + QStringLiteral(".leftInPlace %lld"), qint64(out.entries.size()));
    return out;
}

}  // namespace tovra::kit::ListScreenModel
