#pragma once

// The one set of health texts: percentages, transfer rates, temperatures, battery states and
// level words, shared by the health screen, its cards and panels, the verdicts and the menu bar.

#include <QString>
#include <cstdint>
#include <optional>

#include "app/kit/features/health/HealthStore.h"

namespace tovra::kit::HealthFormat {

// "43%" (rounded half away from zero); "—" when absent, not finite or negative.
QString percent(std::optional<double> value);
// A rate in megabytes per second: below 1 as whole kilobytes per second, below 10 with one
// decimal, above as a whole number; absent, zero or negative reads as 0 KB/s.
QString rate(std::optional<double> megabytesPerSecond);
// "46°C", rounded half away from zero, never localized.
QString temp(double celsius);
// The phrase for the status tool's charging word; an unknown word is shown as it came.
QString batteryStatus(const QString& status);
QString levelText(HealthLevel level);
// A memory size as every size of the app is written (SizeText: decimal units, as free -b and
// the disk figures count), so that Health and Optimize show one figure for one reading.
QString memory(std::uint64_t bytes);
// "%.1f"-style numbers with a full stop whatever the locale.
QString fixed(double value, int decimals);

}  // namespace tovra::kit::HealthFormat
