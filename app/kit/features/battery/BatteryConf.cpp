#include "app/kit/features/battery/BatteryConf.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>

#include "app/kit/shared/L.h"
#include "platform/Paths.h"

namespace tovra::kit {
namespace {

bool confBreak(QChar c) {
    const char16_t u = c.unicode();
    return u == u'\n' || u == u'\r' || u == u'\v' || u == u'\f' || u == 0x85 || u == 0x2028 ||
           u == 0x2029;
}

// Spaces and tabs, Unicode's horizontal ones included, but never a line break.
QString confTrim(const QString& s) {
    const auto blank = [](QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; };
    qsizetype a = 0, b = s.size();
    while (a < b && blank(s[a]))
        ++a;
    while (b > a && blank(s[b - 1]))
        --b;
    return s.mid(a, b - a);
}

std::optional<qint64> confInteger(const QString& s) {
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
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    if (utf8.hasError())
        return std::nullopt;
    return parse(text);
}

BatteryConf BatteryConf::parse(const QString& text) {
    BatteryConf conf;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !confBreak(text[i]))
            continue;
        const QString line = text.mid(start, i - start);
        start = i + 1;
        qsizetype k = 0;
        while (k < line.size() && line[k] == u'=')
            ++k;
        const qsizetype eq = line.indexOf(u'=', k);
        if (eq < 0 || eq + 1 >= line.size())
            continue;
        const QString key = confTrim(line.mid(k, eq - k));
        const QString value = confTrim(line.mid(eq + 1));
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
