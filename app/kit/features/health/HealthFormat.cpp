#include "app/kit/features/health/HealthFormat.h"

#include <cmath>
#include <limits>

namespace tovra::kit::HealthFormat {

namespace {
// std::round rounds halves away from zero; values past 64 bits are shown as the limit.
long long healthWhole(double v) {
    const double r = std::round(v);
    if (r >= 9.2e18)
        return std::numeric_limits<long long>::max();
    if (r <= -9.2e18)
        return std::numeric_limits<long long>::min();
    return static_cast<long long>(r) + 0;  // + 0 turns -0 into 0
}
}  // namespace

QString percent(std::optional<double> value) {
    if (!value || !std::isfinite(*value) || *value < 0)
        return QStringLiteral("\u2014");
    return QString::number(healthWhole(*value)) + u'%';
}

QString temp(double celsius) {
    if (!std::isfinite(celsius))
        return QStringLiteral("\u2014");
    return QString::number(healthWhole(celsius)) + QStringLiteral("\u00b0C");
}

}  // namespace tovra::kit::HealthFormat
