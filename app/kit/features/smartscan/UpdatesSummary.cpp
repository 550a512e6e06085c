/*
 * Takes the date of the last check first and reads the count only if that date is valid and under
 * 24 hours (86,400,000 ms) before the given time.
 */
#include "app/kit/features/smartscan/UpdatesSummary.h"

#include <QSettings>

namespace tovra::kit::UpdatesSummary {

std::optional<qint64> recentCount(const QSettings& defaults, const QDateTime& now) {
    const QVariant at = defaults.value(QStringLiteral("updates.lastCheck"));
    if (at.typeId() != QMetaType::QDateTime || !at.toDateTime().isValid())
        return std::nullopt;
    const qint64 ageMs = at.toDateTime().msecsTo(now);
    if (ageMs >= 86'400'000)
        return std::nullopt;
    // A missing or non-numeric count reads as 0, not as none.
    return defaults.value(QStringLiteral("updates.lastCount")).toLongLong();
}

}  // namespace tovra::kit::UpdatesSummary
