#pragma once

// Removing the app's tile from a dock when the app uninstalls itself. Linux desktops keep no
// such list in one place, so the dock is simulated: TOVRA_SIM_DOCK names a JSON file
// {"persistent-apps": [...], "restarts": n} that stands for the dock's preferences, and a
// restart of the dock is counted in it. No process is ever signalled.

#include <QJsonArray>
#include <QString>

namespace tovra::kit::DockItem {

// Removes every tile of the app and "restarts" the dock once when any was removed.
void remove(const QString& bundleID, const QString& appPath);
void remove(const QString& bundleID, const QString& appPath, const QString& dockFile);

// The list without the app's tiles: those whose "tile-data" names the bundle identifier, or
// whose "file-data" "_CFURLString" is the app's path (slashes at either end ignored).
QJsonArray removing(const QString& bundleID, const QString& appPath, const QJsonArray& apps);

}  // namespace tovra::kit::DockItem
