/*
 * Turns the reason of a partial clean into its raw string and back, and puts together the notice's
 * text from the string table. The raw string is also the last part of a table key.
 */
#include "app/kit/features/clean/PartialCleanNotice.h"

#include "app/kit/shared/L.h"

namespace tovra::kit {

std::optional<PartialCleanNotice::Reason> PartialCleanNotice::reasonFromRaw(const QString& raw) {
    // Goes through rawValue(), so both directions share one spelling; an unknown string gives
    // nullopt.
    for (Reason r : {Reason::stopped, Reason::failed, Reason::expired})
        if (rawValue(r) == raw)
            return r;
    return std::nullopt;
}

QString PartialCleanNotice::rawValue(Reason reason) {
    switch (reason) {
        case Reason::stopped:
            return QStringLiteral("stopped");
        case Reason::failed:
            return QStringLiteral("failed");
        case Reason::expired:
            return QStringLiteral("expired");
    }
    return {};
}

QString PartialCleanNotice::text() const {
    // For example, Reason::failed looks up "clean.partial.failed", so a new reason needs a table
    // entry too.
    const QString reasonKey = QStringLiteral("clean.partial.") + rawValue(reason);
    QStringList lines;
    lines << L::text(QStringLiteral("clean.partialTitle")) + u' ' + L::text(reasonKey);
    if (!finished.isEmpty())
        lines << L::format(QStringLiteral("clean.partialFinished"), finished.join(u", "));
    if (!unfinished.isEmpty())
        lines << L::format(QStringLiteral("clean.partialUnfinished"), unfinished.join(u", "));
    return lines.join(u'\n');
}

}  // namespace tovra::kit
