#include "app/kit/shared/L.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

#include "app/kit/platform/AppPreferences.h"

namespace tovra::kit {

namespace {

void mergeTables(const QString& folder, QHash<QString, QString>& into) {
    const QDir dir(folder);
    const QStringList files = dir.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name);
    for (const QString& name : files) {
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QJsonObject table = QJsonDocument::fromJson(file.readAll()).object();
        for (auto it = table.begin(); it != table.end(); ++it)
            if (it->isString())
                into.insert(it.key(), it->toString());
    }
}

}  // namespace

QHash<QString, QString> L::load(const QString& root, const QString& language) {
    QHash<QString, QString> table;
    mergeTables(root + QStringLiteral("/en"), table);
    if (!language.isEmpty() && language != QLatin1String("en"))
        mergeTables(root + QLatin1Char('/') + language, table);
    return table;
}

QString L::languageFor(const QString& chosen, const QStringList& system, const QString& root) {
    const auto has = [&root](const QString& code) {
        return !code.isEmpty() && QDir(root + QLatin1Char('/') + code).exists();
    };
    if (chosen != QLatin1String("system") && has(chosen))
        return chosen;
    for (const QString& wanted : system) {
        const QString code = QString(wanted).replace(QLatin1Char('_'), QLatin1Char('-'));
        if (has(code))
            return code;
        if (const QString base = code.section(QLatin1Char('-'), 0, 0); has(base))
            return base;
    }
    return QStringLiteral("en");
}

const QHash<QString, QString>& L::bundle() {
    // A function-local static is initialised once even under concurrent first use. The saved
    // choice is read once, at the first text: a new choice shows after a restart.
    static const QHash<QString, QString> table = [] {
        const QString root = QString::fromLatin1(stringsRoot);
        return load(root, languageFor(AppPreferences::language(), QLocale().uiLanguages(), root));
    }();
    return table;
}

QString L::text(const QString& key) {
    return bundle().value(key, key);
}

bool L::has(const QString& key) {
    return bundle().contains(key);
}

QString L::partOf(const QString& key, qint64 part, qint64 total) {
    const QString one = key + QStringLiteral("|one");
    return text(total == 1 && has(one) ? one : key).arg(count(part), count(total));
}

QString L::count(qint64 n) {
    // Four digits read at a glance and stay as they are ("1450 rpm"); a separator helps from five.
    if (n > -10000 && n < 10000)
        return QString::number(n);
    // The bare "C" locale of a minimal environment omits grouping; the texts are English then.
    QLocale locale = QLocale().language() == QLocale::C ? QLocale(QLocale::English) : QLocale();
    locale.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
    return locale.toString(n);
}

}  // namespace tovra::kit
