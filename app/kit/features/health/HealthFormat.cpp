/*
 * Turns raw readings into the text the cards show, and settles what missing, non-finite or
 * oversized numbers look like. Whole figures pass through one rounding helper, and the public
 * functions filter out NaN before calling it.
 */
#include "app/kit/features/health/HealthFormat.h"

#include <QLocale>
#include <cmath>
#include <limits>

#include "app/kit/shared/L.h"
#include "app/ui/data/SizeText.h"

namespace tovra::kit::HealthFormat {

namespace {
// std::round rounds halves away from zero; values past 64 bits are shown as the limit.
long long healthWhole(double v) {
    // NaN would pass both limit tests and make the cast undefined, so callers must keep it out.
    // The limits of 9.2e18 sit just inside the 64-bit range.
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

QString rate(std::optional<double> value) {
    double v = value.value_or(0);
    // Written as a negated test so that NaN becomes zero too, along with negative rates.
    if (!(v > 0))
        v = 0;
    // Below 1 the rate is shown in the smaller unit: 0.5 becomes 512. From 1 up to 10 it keeps one
    // decimal, and from 10 on it is whole.
    if (v < 1)
        return L::format("health.kbs", QString::number(healthWhole(v * 1024)));
    const QString number = v < 10 ? fixed(v, 1) : QString::number(healthWhole(v));
    return L::format("health.mbs", number);
}

QString temp(double celsius) {
    if (!std::isfinite(celsius))
        return QStringLiteral("\u2014");
    return QString::number(healthWhole(celsius)) + QStringLiteral("\u00b0C");
}

QString batteryStatus(const QString& status) {
    const QString word = status.toLower();
    if (word == u"charged")
        return L::text("health.battery.charged");
    if (word == u"charging")
        return L::text("health.battery.charging");
    if (word == u"discharging")
        return L::text("health.battery.discharging");
    if (word == u"ac" || word == u"finishing")
        return L::text("health.battery.ac");
    if (word == u"unknown")
        return {};
    // An unlisted status is returned as it came, with its capitals; the lower-case copy serves the
    // comparisons.
    return status;
}

QString levelText(HealthLevel level) {
    switch (level) {
        case HealthLevel::good:
            return L::text("health.good");
        case HealthLevel::fair:
            return L::text("health.fair");
        // Leaves the switch for the shared return, which also covers a value outside the listed
        // ones.
        case HealthLevel::poor:
            break;
    }
    return L::text("health.poor");
}

QString memory(std::uint64_t bytes) {
    return ui::SizeText::format(
        static_cast<std::int64_t>(std::min<std::uint64_t>(bytes, INT64_MAX)));
}

QString fixed(double value, int decimals) {
    return QString::number(value, 'f', decimals);
}

}  // namespace tovra::kit::HealthFormat
