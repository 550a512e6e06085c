#include "app/host/SingleInstance.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>

namespace tovra::host {

SingleInstance::SingleInstance(std::function<void(const QString&)> onOpen, QObject* parent)
    : QObject(parent), onOpen_(std::move(onOpen)) {}

SingleInstance::Claim SingleInstance::claim(const QString& link) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return Claim::noBus;
    // The object is there before the name, so a second start never finds the name unserved.
    if (bus.objectRegisteredAt(objectPath) != this &&
        !bus.registerObject(objectPath, this, QDBusConnection::ExportScriptableSlots))
        return Claim::failed;
    if (bus.registerService(serviceName))
        return Claim::owner;
    bus.unregisterObject(objectPath);

    QDBusMessage call = QDBusMessage::createMethodCall(serviceName, objectPath, interfaceName,
                                                       QStringLiteral("Open"));
    call << link;
    const QDBusMessage reply = bus.call(call, QDBus::Block, 10000);
    return reply.type() == QDBusMessage::ReplyMessage ? Claim::handedOff : Claim::failed;
}

void SingleInstance::Open(const QString& link) {
    if (onOpen_)
        onOpen_(link);
}

}  // namespace tovra::host
