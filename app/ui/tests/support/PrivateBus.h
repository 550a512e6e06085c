#pragma once

// A bus daemon of one test alone. The test programs share one session bus, where a real file
// manager may own a name, and where other tests announce what they record while this one
// counts what it hears.

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <optional>

#include "app/ui/tests/support/Eventually.h"

namespace tovra::ui::testing {

class PrivateBus {
  public:
    explicit PrivateBus(QString connectionName) : name_(std::move(connectionName)) {
        daemon_.start(QStringLiteral("dbus-daemon"),
                      {QStringLiteral("--session"), QStringLiteral("--nofork"),
                       QStringLiteral("--print-address=1")});
        if (!daemon_.waitForStarted(5000))
            return;
        eventually([this] { return daemon_.canReadLine() || daemon_.state() != QProcess::Running; },
                   10000);
        address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
        if (!address_.isEmpty())
            bus_ = QDBusConnection::connectToBus(address_, name_);
    }
    ~PrivateBus() {
        for (const QString& other : others_)
            QDBusConnection::disconnectFromBus(other);
        QDBusConnection::disconnectFromBus(name_);
        daemon_.kill();
        daemon_.waitForFinished(5000);
    }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    // The connection of the test itself; empty when no daemon could be started.
    std::optional<QDBusConnection>& bus() { return bus_; }
    // Another connection to the same bus, for a second party; closed with the bus.
    QDBusConnection connect(const QString& name) {
        others_.push_back(name);
        return QDBusConnection::connectToBus(address_, name);
    }

    // Makes this bus the process's session bus, for code that only knows the session bus. Must
    // come before anything in the process opens the session bus; false when something did.
    bool becomeSessionBus() {
        if (!bus_ || !bus_->isConnected())
            return false;
        qputenv("DBUS_SESSION_BUS_ADDRESS", address_.toUtf8());
        const QDBusConnection session = QDBusConnection::sessionBus();
        return session.isConnected() &&
               bus_->interface()->isServiceRegistered(session.baseService()).value();
    }

  private:
    QString name_;
    QStringList others_;
    QString address_;
    QProcess daemon_;
    std::optional<QDBusConnection> bus_;
};

}  // namespace tovra::ui::testing
