#pragma once

#include <QImage>
#include <QString>

namespace tovra::ui {

// The icon a desktop entry names in its Icon key (a file, or a name looked up in the icon
// theme), rendered `pixels` wide and high, for rows that show an installed app. A null image
// when the entry cannot be read or names no icon that exists; the row then shows its
// placeholder.
QImage desktopEntryIcon(const QString& desktopFile, int pixels);

}  // namespace tovra::ui
