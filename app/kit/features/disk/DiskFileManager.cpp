// Showing a path in the desktop's file manager, which every screen with paths offers.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

#include "app/kit/engine/PathText.h"
#include "app/kit/features/disk/DiskView.h"

namespace tovra::kit {

// Asks the desktop's file manager over D-Bus to show the item, and opens its parent folder with
// xdg-open if that cannot be done. A given done receives true when the call was answered without
// error and false after the fallback; with no bus connection it runs before this function returns.
void showInFileManager(const QString& path, const QDBusConnection& bus,
                       std::function<void(bool byFileManager)> done) {
    const QString folder = QFileInfo(path).absolutePath();
    // Holds copies, because it may run from the reply handler after this function has returned.
    auto fallBack = [folder, done] {
        QProcess::startDetached(QStringLiteral("xdg-open"), {folder});
        if (done)
            done(false);
    };
    if (!bus.isConnected()) {
        fallBack();
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // A URI, so spaces and '#' in names are escaped rather than read as separators.
    call << QStringList{QString::fromLatin1(fileUrl(path).toEncoded())} << QString();
    // The call does not block; no answer within 3000 ms counts as an error and leads to the
    // fallback.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 3000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [fallBack, done](QDBusPendingCallWatcher* w) {
                         if (w->isError())
                             fallBack();
                         else if (done)
                             done(true);
                         // The watcher has no parent, so it must delete itself once finished.
                         w->deleteLater();
                     });
}

void showInFileManager(const QString& path) {
    showInFileManager(path, QDBusConnection::sessionBus());
}
}  // namespace tovra::kit
