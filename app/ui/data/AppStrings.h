#pragma once

#include <QHash>
#include <QString>

namespace tovra::ui::AppStrings {

// The few texts the controls form themselves. Keys are looked up in the installed table
// (English by default); a missing key shows the key. Count formats use QString::arg ("%1").
QString text(const QString& key);
void install(const QHash<QString, QString>& table);

// The count format of a filter chip, filled with QString::arg.
QString count(qint64 value);

}  // namespace tovra::ui::AppStrings
