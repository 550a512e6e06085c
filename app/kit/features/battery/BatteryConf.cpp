/*
 * Turns the text of battery.conf into a mode with two optional numbers, and those into one
 * translated line for the menu. read() loads and decodes the file and hands its text to parse(),
 * and menuLine() later picks the number that belongs to the mode. A file that cannot be read or
 * decoded gives no value at all, while a readable file without usable lines gives the defaults.
 */
#include "app/kit/features/battery/BatteryConf.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>

#include "app/kit/shared/L.h"
#include "base/KeyValueLines.h"
#include "platform/Paths.h"

namespace tovra::kit {
namespace {

std::optional<qint64> confInteger(const QString& s) {
    // The shape is tested first because toLongLong() alone also takes surrounding spaces. "80" and
    // "+80" give 80; "80 %", "8e1" and an empty text give none.
    static const QRegularExpression shape(QStringLiteral("^[+-]?[0-9]+$"));
    if (!shape.match(s).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 v = s.toLongLong(&ok);  // false outside the signed 64-bit range
    return ok ? std::optional<qint64>(v) : std::nullopt;
}

}  // namespace

QString BatteryConf::defaultURL() {
    return QString::fromStdString((platform::systemSupportDir() / "battery.conf").string());
}

std::optional<BatteryConf> BatteryConf::read(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    // Stateless makes a multi-byte character cut off at the end of the file an error, instead of a
    // state held for a next call.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    if (utf8.hasError())
        return std::nullopt;
    return parse(text);
}

BatteryConf BatteryConf::parse(const QString& text) {
    // The engine's battery tool reads the file with the same reader: the two never disagree on
    // what it says.
    BatteryConf conf;
    const std::string utf8 = text.toStdString();
    for (const auto& [rawKey, rawValue] : base::keyValueLines(utf8)) {
        const QString key = QString::fromUtf8(rawKey.data(), qsizetype(rawKey.size()));
        const QString value = QString::fromUtf8(rawValue.data(), qsizetype(rawValue.size()));
        // Each match overwrites the earlier one, even with none: "limit=80" followed by
        // "limit=abc" leaves no limit.
        if (key == QLatin1String("mode"))
            conf.mode = value;
        else if (key == QLatin1String("limit"))
            conf.limit = confInteger(value);
        else if (key == QLatin1String("target"))
            conf.target = confInteger(value);
    }
    return conf;
}

std::optional<QString> BatteryConf::menuLine() const {
    const auto line = [](const char* key, std::optional<qint64> n) -> std::optional<QString> {
        if (!n)
            return std::nullopt;
        return L::format(QString::fromLatin1(key), *n);
    };
    if (mode == QLatin1String("maintain"))
        return line("battery.mode.maintain", limit);
    if (mode == QLatin1String("charge"))
        return line("battery.mode.charge", target);
    if (mode == QLatin1String("discharge"))
        return line("battery.mode.discharge", target);
    return std::nullopt;
}

}  // namespace tovra::kit
