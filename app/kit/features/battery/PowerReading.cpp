#include "app/kit/features/battery/PowerReading.h"

#include <QDir>
#include <QFile>
#include <cmath>

#include "app/kit/platform/PlatformFacts.h"

namespace tovra::kit {
namespace {

QString powerText(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.read(256)).trimmed();
}

std::optional<long long> powerNumber(const QString& path) {
    bool ok = false;
    const long long v = powerText(path).toLongLong(&ok);
    return ok ? std::optional<long long>(v) : std::nullopt;
}

// Minutes from a count of seconds, or from an amount left over a rate (µWh / µW and µAh / µA
// both give hours); only a positive whole number of minutes counts.
std::optional<int> positiveMinutes(double minutes) {
    if (!std::isfinite(minutes))
        return std::nullopt;
    const double whole = std::round(minutes);
    if (whole < 1 || whole > 1e7)
        return std::nullopt;
    return static_cast<int>(whole);
}

}  // namespace

SystemPowerSource::SystemPowerSource() : root_(PlatformFacts::sysfsRoot()) {}

std::optional<PowerReading> SystemPowerSource::read() const {
    const QDir dir(root_ + QStringLiteral("/class/power_supply"));
    // Name order, so "BAT0" comes before "BAT1" every time.
    for (const QString& name :
         dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System, QDir::Name)) {
        const QString at = dir.filePath(name) + u'/';
        // The machine's own battery: not a peripheral's, and in its slot.
        if (powerText(at + "type") != QLatin1String("Battery") ||
            powerText(at + "scope") == QLatin1String("Device") ||
            powerText(at + "present") == QLatin1String("0"))
            continue;
        // Energy or charge counters where the driver has them, else its own percentage.
        std::optional<long long> current, maximum;
        QString unit;
        for (const char* kind : {"energy", "charge"}) {
            current = powerNumber(at + kind + "_now");
            if (current) {
                maximum = powerNumber(at + kind + "_full");
                unit = QLatin1String(kind);
                break;
            }
        }
        if (!current) {
            current = powerNumber(at + "capacity");
            maximum = 100;
        }
        if (!current)
            continue;
        const long long full = maximum && *maximum >= 1 ? *maximum : 100;
        PowerReading r;
        r.level = static_cast<int>(std::round(double(*current) / double(full) * 100.0));

        const QString status = powerText(at + "status");
        const auto rate =
            powerNumber(at + (unit == QLatin1String("charge") ? "current_now" : "power_now"));
        if (const auto secs = powerNumber(at + "time_to_empty_now"))
            r.minutesToEmpty = positiveMinutes(double(*secs) / 60.0);
        else if (status == QLatin1String("Discharging") && rate && *rate > 0 && !unit.isEmpty())
            r.minutesToEmpty = positiveMinutes(double(*current) / double(*rate) * 60.0);
        if (const auto secs = powerNumber(at + "time_to_full_now"))
            r.minutesToFull = positiveMinutes(double(*secs) / 60.0);
        else if (status == QLatin1String("Charging") && rate && *rate > 0 && maximum &&
                 !unit.isEmpty())
            r.minutesToFull = positiveMinutes(double(*maximum - *current) / double(*rate) * 60.0);
        return r;
    }
    return std::nullopt;
}

}  // namespace tovra::kit
