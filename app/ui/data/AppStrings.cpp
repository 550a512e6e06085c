/*
 * Keeps one table of texts for the whole process and answers lookups from it. Installed entries go
 * into the same table that text and count read, so they affect later calls; a string already
 * handed out does not change.
 */
#include "app/ui/data/AppStrings.h"

namespace tovra::ui::AppStrings {
namespace {

QHash<QString, QString>& table() {
    static QHash<QString, QString> strings = {
        {QStringLiteral("%lld"), QStringLiteral("%1")},
        {QStringLiteral("+%lld"), QStringLiteral("+%1")},
        {QStringLiteral("on"), QStringLiteral("on")},
        {QStringLiteral("off"), QStringLiteral("off")},
        {QStringLiteral("mixed"), QStringLiteral("mixed")},
        {QStringLiteral("0"), QStringLiteral("0")},
        {QStringLiteral("1"), QStringLiteral("1")},
        {QStringLiteral("%lld%%"), QStringLiteral("%1%")},
        {QStringLiteral("%@ %@"), QStringLiteral("%1 %2")},
        {QStringLiteral("%lld %%"), QStringLiteral("%1 %")},
    };
    return strings;
}

}  // namespace

QString text(const QString& key) {
    // The key doubles as the fallback value.
    return table().value(key, key);
}

// Merges into the table: a key already there gets the new text, and entries not mentioned stay.
void install(const QHash<QString, QString>& strings) {
    for (auto it = strings.begin(); it != strings.end(); ++it) {
        table().insert(it.key(), it.value());
    }
}

QString count(qint64 value) {
    // With the default format "%1", 5 becomes "5".
    const QString format = text(QStringLiteral("%lld"));
    // A table entry without a placeholder must not swallow the number.
    return format.contains(QLatin1String("%1")) ? format.arg(value) : QString::number(value);
}

}  // namespace tovra::ui::AppStrings
