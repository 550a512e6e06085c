#pragma once

// The number of app updates the last update check found, while that check is less than a day
// old; none when there was no check, it is older, or its date is not a date.

#include <QDateTime>
#include <QtGlobal>
#include <optional>

class QSettings;

namespace tovra::kit::UpdatesSummary {

std::optional<qint64> recentCount(const QSettings& defaults, const QDateTime& now);

}  // namespace tovra::kit::UpdatesSummary
