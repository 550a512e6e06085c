#include "app/kit/features/health/HealthFormat.h"

#include <QLocale>
#include <cmath>
#include <limits>

#include "app/kit/shared/L.h"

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

QString rate(std::optional<double> value) {
    double v = value.value_or(0);
    if (!(v > 0))
        v = 0;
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
    return status;
}

QString levelText(HealthLevel level) {
    switch (level) {
        case HealthLevel::good:
            return L::text("health.good");
        case HealthLevel::fair:
            return L::text("health.fair");
        case HealthLevel::poor:
            break;
    }
    return L::text("health.poor");
}

QString memory(std::uint64_t bytes) {
    const auto clamped = std::min<std::uint64_t>(bytes, std::numeric_limits<std::int64_t>::max());
    if (clamped < 1024)
        return QLocale().toString(static_cast<qint64>(clamped)) + QStringLiteral(" bytes");
    static const char* const units[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
    double v = static_cast<double>(clamped) / 1024;
    int unit = 0;
    while (v >= 1024 && unit < 5) {
        v /= 1024;
        ++unit;
    }
    // One decimal while it tells something (1.5 GB), none past 100 or when it is a zero.
    const int decimals = v < 100 && std::round(v * 10) != std::round(v) * 10 ? 1 : 0;
    return QLocale().toString(v, 'f', decimals) + u' ' + QLatin1String(units[unit]);
}

QString fixed(double value, int decimals) {
    return QString::number(value, 'f', decimals);
}

}  // namespace tovra::kit::HealthFormat
