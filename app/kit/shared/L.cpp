#include "app/kit/shared/L.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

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

const QHash<QString, QString>& L::bundle() {
    // A function-local static is initialised once even under concurrent first use.
    static const QHash<QString, QString> table =
        load(QStringLiteral(":/tovra/strings"), QLocale().name().section(QLatin1Char('_'), 0, 0));
    return table;
}

QString L::text(const QString& key) {
    return bundle().value(key, key);
}

bool L::has(const QString& key) {
    return bundle().contains(key);
}

}  // namespace tovra::kit
