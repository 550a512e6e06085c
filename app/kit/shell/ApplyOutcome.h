#pragma once

// What a plan screen says of an apply run that is over, read from its store's report of the run
// (what it skipped, what it never reached, why it ended early). The screens differ in what they
// count as done and in their words; these rules are the same for all of them.

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "app/kit/shell/SkippedCard.h"

namespace tovra::kit::ApplyOutcome {

// A run that did something and met nothing on its way: no interruption, nothing skipped and
// nothing left unreached.
template <typename Store>
bool cleanFinish(const Store& store, bool didSomething) {
    return !store.interruption() && store.skipped().empty() && store.notReached().isEmpty() &&
           didSomething;
}

// What was left: the skipped paths with their reasons, then what the run never reached.
template <typename Skipped>
QList<SkippedEntry> leftEntries(const std::vector<Skipped>& skipped,
                                const QStringList& notReached) {
    QList<SkippedEntry> out;
    for (const auto& s : skipped)
        out.append({s.path, s.reason, s.detail});
    for (const QString& name : notReached)
        out.append({name, QStringLiteral("not_reached"), std::nullopt});
    return out;
}

// `done` and why the run ended early: a stop the user or the system asked for in the words of
// `whyStoppedKey`, not as an engine failure; a refused plan as such; anything else as the
// engine's failure.
QString stoppedLine(const QString& done, const std::optional<QString>& interruption,
                    const QString& whyStoppedKey);

}  // namespace tovra::kit::ApplyOutcome
