/*
 * Sends and receives named signals without payload on the D-Bus session bus. Sender and listener
 * split the name with the same helper and use the same object path, which is what makes them meet.
 */
#include "app/kit/platform/DistributedNotification.h"

#include <QDBusConnection>
#include <QDBusMessage>

namespace tovra::kit {
namespace {

// Splits at the last dot: "app.corvane.tovra.appearanceChanged" gives "app.corvane.tovra" and
// "appearanceChanged".
std::pair<QString, QString> interfaceAndMember(const QString& name) {
    const qsizetype dot = name.lastIndexOf('.');
    return {name.left(dot), name.mid(dot + 1)};
}

}  // namespace

DistributedNotification::DistributedNotification(const QString& name, QObject* parent)
    : QObject(parent) {
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    auto [interface, member] = interfaceAndMember(name);
    // The empty service name accepts the signal from any sender.
    listening_ = bus.connect(QString(), objectPath, interface, member, this, SLOT(onSignal()));
}

void DistributedNotification::onSignal() {
    emit received();
}

bool DistributedNotification::post(const QString& name) {
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        qWarning("Tovra notification %s not sent: no D-Bus session bus", qPrintable(name));
        return false;
    }
    auto [interface, member] = interfaceAndMember(name);
    // True means the message was queued, not that anyone received it.
    return bus.send(QDBusMessage::createSignal(objectPath, interface, member));
}

}  // namespace tovra::kit
