#pragma once

// The health texts the verdicts share with the health screen.

#include <QString>
#include <optional>

namespace tovra::kit::HealthFormat {

// "43%" (rounded half away from zero); "—" when absent, not finite or negative.
QString percent(std::optional<double> value);
// "46°C", rounded half away from zero, never localized.
QString temp(double celsius);

}  // namespace tovra::kit::HealthFormat
