/*
 * Turns the engine's task ids, states and details into shown text by building lookup keys from
 * them. notRunReason() falls back on outcome() for details without wording of their own.
 */
#include "app/kit/features/optimize/OptimizeTaskText.h"

#include "app/kit/platform/AdminPrompt.h"
#include "app/kit/shared/L.h"

namespace tovra::kit::OptimizeTaskText {

QString title(const std::string& id, const std::string& fallback) {
    const QString key = QStringLiteral("optimize.task.") + QString::fromStdString(id);
    const QString text = L::text(key);
    // Getting the key itself back is the sign that no text exists for this id.
    if (text != key)
        return text;
    return QString::fromStdString(fallback.empty() ? id : fallback);
}

QString outcome(const std::string& state) {
    const QString key = QStringLiteral("optimize.result.") + QString::fromStdString(state);
    return L::text(key);
}

std::optional<QString> notRunReason(const std::string& state, const std::string& detail,
                                    bool askpassAvailable) {
    if (state != "skipped" && state != "failed" && state != "unavailable")
        return std::nullopt;
    // The engine's own words for its usual reasons, each said as the Optimize screen says it.
    if (detail == "needs administrator")
        return L::text(askpassAvailable ? QStringLiteral("optimize.result.adminRefused")
                                        : QStringLiteral("optimize.result.adminSkipped"));
    // Matched by its beginning, unlike the exact comparisons around it, so the detail may go on
    // after these words; that rest is not shown.
    if (detail.starts_with("sudo is not installed"))
        return AdminPrompt::unavailableText(true);
    if (detail == "protected")
        return L::text(QStringLiteral("optimize.reason.protected"));
    if (detail == "app is open")
        return L::text(QStringLiteral("optimize.reason.appsOpen"));
    if (detail == "stopped")
        return L::text(QStringLiteral("optimize.result.stopped"));
    if (detail.empty())
        return outcome(state);
    // An unlisted detail is not dropped: it is joined to the worded state as the engine wrote it.
    return L::format(QStringLiteral("optimize.result.why"), outcome(state),
                     QString::fromStdString(detail));
}

}  // namespace tovra::kit::OptimizeTaskText
