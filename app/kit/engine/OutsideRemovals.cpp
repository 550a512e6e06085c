/*
 * Folds the file system notifications for a fixed list of paths into one changed() signal per
 * burst. Each notification restarts a zero-length timer; when it fires, the watches are set again
 * before listeners are told, so they react with the new watches in place.
 */
#include "app/kit/engine/OutsideRemovals.h"

#include <QCoreApplication>
#include <QFileInfo>

#include "app/kit/engine/PathText.h"
#include "platform/Paths.h"

namespace tovra::kit {

OutsideRemovals::OutsideRemovals(QStringList files, QObject* parent)
    : QObject(parent), files_(std::move(files)) {
    settle_.setSingleShot(true);
    settle_.setInterval(0);
    connect(&settle_, &QTimer::timeout, this, [this] {
        rewatch();
        emit changed();
    });
    auto changedPath = [this](const QString&) { settle_.start(); };
    connect(&watcher_, &QFileSystemWatcher::fileChanged, this, changedPath);
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, changedPath);
    rewatch();
}

OutsideRemovals& OutsideRemovals::shared() {
    static OutsideRemovals* instance = [] {
        const QString trash = pathFromBytes((platform::dataHome() / "Trash").native());
        return new OutsideRemovals(
            {pathFromBytes(platform::removedPathsFile().native()), trash + QStringLiteral("/files"),
             trash + QStringLiteral("/info")},
            qApp);
    }();
    return *instance;
}

// A watch ends when its file is replaced or removed, and a missing one is watched through its
// folder: both are set again after every change.
void OutsideRemovals::rewatch() {
    QStringList paths;
    for (const QString& file : files_) {
        QString at = file;
        // Climbs to the nearest ancestor that exists: for /a/b/c with only /a present it stops at
        // /a. The second test ends the climb at a path that is its own parent, such as /.
        while (!QFileInfo::exists(at) && at != QFileInfo(at).path())
            at = QFileInfo(at).path();
        paths << at;
    }
    // Several missing files can climb to the same folder.
    paths.removeDuplicates();
    QStringList missing;
    const QStringList present = watcher_.files() + watcher_.directories();
    for (const QString& p : paths)
        if (!present.contains(p))
            missing << p;
    if (!missing.isEmpty())
        watcher_.addPaths(missing);
}

}  // namespace tovra::kit
