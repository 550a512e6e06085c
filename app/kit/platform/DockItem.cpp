/*
 * Takes an app's tiles out of a dock kept as a JSON file. The file is read whole, its tile list is
 * filtered, and the result replaces it in one atomic write together with a raised restart count. A
 * file that is missing, has another shape or holds no matching tile is not written at all.
 */
#include "app/kit/platform/DockItem.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include "base/AtomicFile.h"

namespace tovra::kit::DockItem {
namespace {

// Makes paths comparable: "/Applications/Tovra.app/" and "Applications/Tovra.app" both become
// "Applications/Tovra.app".
QString standardized(const QString& path) {
    QString clean = QDir::cleanPath(path);
    while (clean.startsWith('/')) {
        clean.remove(0, 1);
    }
    while (clean.endsWith('/')) {
        clean.chop(1);
    }
    return clean;
}

QString tilePath(const QString& urlString) {
    const QUrl url(urlString, QUrl::StrictMode);
    if (url.isValid() && !url.scheme().isEmpty()) {
        return url.path();
    }
    return urlString;
}

}  // namespace

QJsonArray removing(const QString& bundleID, const QString& appPath, const QJsonArray& apps) {
    const QString app = standardized(appPath);
    QJsonArray kept;
    for (const QJsonValue& entry : apps) {
        const QJsonValue tile = entry.toObject().value(QStringLiteral("tile-data"));
        bool drop = false;
        if (tile.isObject()) {
            const QJsonObject data = tile.toObject();
            const QJsonValue id = data.value(QStringLiteral("bundle-identifier"));
            const QJsonValue url =
                data.value(QStringLiteral("file-data")).toObject().value("_CFURLString");
            // Either match is enough, so a tile with another identifier still goes when its path
            // is the app's. An entry without a "tile-data" object is kept.
            drop = (id.isString() && id.toString() == bundleID) ||
                   (url.isString() && standardized(tilePath(url.toString())) == app);
        }
        if (!drop) {
            kept.append(entry);
        }
    }
    return kept;
}

void remove(const QString& bundleID, const QString& appPath, const QString& dockFile) {
    QFile file(dockFile);
    if (dockFile.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        return;
    }
    // Text that does not parse gives an empty object, which then fails the array check below, so a
    // damaged file is not overwritten.
    QJsonObject dock = QJsonDocument::fromJson(file.readAll()).object();
    file.close();
    const QJsonValue apps = dock.value(QStringLiteral("persistent-apps"));
    if (!apps.isArray()) {
        return;
    }
    for (const QJsonValue& entry : apps.toArray()) {
        if (!entry.isObject()) {
            return;  // not a list of dictionaries: left alone
        }
    }
    const QJsonArray kept = removing(bundleID, appPath, apps.toArray());
    if (kept.size() == apps.toArray().size()) {
        return;
    }
    dock.insert(QStringLiteral("persistent-apps"), kept);
    // A missing count reads as 0 and becomes 1. The other keys of the file are carried over, since
    // the whole object is written back.
    dock.insert(QStringLiteral("restarts"), dock.value(QStringLiteral("restarts")).toInt() + 1);
    auto written = base::writeFileAtomically(dockFile.toStdString(),
                                             QJsonDocument(dock).toJson().toStdString(), 0600);
    if (!written) {
        qWarning("Tovra dock item: %s", written.error().message().c_str());
    }
}

void remove(const QString& bundleID, const QString& appPath) {
    // With the variable unset the path is empty and the call does nothing.
    remove(bundleID, appPath, qEnvironmentVariable("TOVRA_SIM_DOCK"));
}

}  // namespace tovra::kit::DockItem
