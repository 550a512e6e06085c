#include "app/kit/platform/AppQuitting.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFileInfo>
#include <QRegularExpression>

namespace tovra::kit {

void SessionBusAppQuitter::requestQuit(const QString& desktopId) {
    // Only an app that owns the bus name of its desktop id can be asked; a bare name such as
    // "gedit" is no bus name at all.
    static const QRegularExpression busName(
        QStringLiteral(R"(^[A-Za-z_][A-Za-z0-9_-]*(\.[A-Za-z_][A-Za-z0-9_-]*)+$)"));
    if (!busName.match(desktopId).hasMatch())
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface() ||
        !bus.interface()->isServiceRegistered(desktopId).value())
        return;
    QString object = QLatin1Char('/') + desktopId;
    object.replace(u'.', u'/').replace(u'-', u'_');
    QDBusMessage call = QDBusMessage::createMethodCall(
        desktopId, object, QStringLiteral("org.freedesktop.Application"),
        QStringLiteral("ActivateAction"));
    call << QStringLiteral("quit") << QVariantList{} << QVariantMap{};
    bus.asyncCall(call);  // the engine checks again whether it went; nothing waits here
}

SessionBusAppQuitter& SessionBusAppQuitter::shared() {
    static SessionBusAppQuitter quitter;
    return quitter;
}

std::optional<QString> desktopIdOfEntry(const QString& path) {
    static const QLatin1String suffix(".desktop");
    const QFileInfo entry(path);
    if (!path.endsWith(suffix) || !entry.isFile() || !entry.isReadable())
        return std::nullopt;
    const QString name = entry.fileName();
    const QString id = name.left(name.size() - suffix.size());
    return id.isEmpty() ? std::nullopt : std::optional<QString>(id);
}

}  // namespace tovra::kit
