#include "app/host/SingleInstance.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QEventLoop>
#include <QTimer>

#include "app/kit/shell/TovraLink.h"

namespace tovra::host {

SingleInstance::SingleInstance(std::function<void(const QString&)> onOpen, QObject* parent)
    : QObject(parent), onOpen_(std::move(onOpen)) {}

SingleInstance::Claim SingleInstance::claim(const QString& link,
                                            const std::function<void()>& onWaiting) {
    failure_.clear();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return Claim::noBus;
    bool noticed = false;
    // An owner that leaves while we wait frees the name for us; each round either owns it, hands
    // the link over, or finds the owner gone and claims again. Owners do not come and go for
    // ever, so a few rounds settle it.
    for (int round = 0; round < 5; ++round) {
        // The object is there before the name, so a second start never finds the name unserved.
        if (bus.objectRegisteredAt(objectPath) != this &&
            !bus.registerObject(objectPath, this, QDBusConnection::ExportScriptableSlots)) {
            failure_ = QStringLiteral("cannot serve %1 on the session bus").arg(objectPath);
            return Claim::failed;
        }
        if (bus.registerService(serviceName))
            return Claim::owner;
        bus.unregisterObject(objectPath);
        const QString owner = bus.interface()->serviceOwner(serviceName).value();
        if (owner.isEmpty())
            continue;  // it left between the two questions

        // Sent to the owner's unique name: a new owner that took the name meanwhile is asked
        // anew in the next round, never by a call meant for the old one.
        QDBusMessage call = QDBusMessage::createMethodCall(owner, objectPath, interfaceName,
                                                           QStringLiteral("Open"));
        call << link;
        QDBusPendingCallWatcher pending(
            bus.asyncCall(call, int(std::chrono::milliseconds(answerLimit).count())));
        QEventLoop loop;
        QObject::connect(&pending, &QDBusPendingCallWatcher::finished, &loop, &QEventLoop::quit);
        QTimer notice;
        notice.setSingleShot(true);
        QObject::connect(&notice, &QTimer::timeout, [&] {
            noticed = true;
            if (onWaiting)
                onWaiting();
        });
        if (!noticed)
            notice.start(waitingNotice);
        if (!pending.isFinished())
            loop.exec(QEventLoop::ExcludeUserInputEvents);
        const QDBusMessage reply = pending.reply();
        if (reply.type() == QDBusMessage::ReplyMessage)
            return Claim::handedOff;
        // The owner's process ending while the call waits answers it with an error too; only an
        // owner still there has really not taken the link.
        if (bus.interface()->serviceOwner(serviceName).value() != owner)
            continue;
        failure_ = reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.NoReply")
                       ? QStringLiteral("it has not answered for %1 seconds")
                             .arg(std::chrono::seconds(answerLimit).count())
                       : reply.errorMessage();
        return Claim::failed;
    }
    failure_ = QStringLiteral("its owner kept changing while the link was handed over");
    return Claim::failed;
}

void SingleInstance::Open(const QString& link) {
    qCInfo(kit::linkLog) << "link" << link << "received on the bus";
    if (onOpen_)
        onOpen_(link);
}

}  // namespace tovra::host
