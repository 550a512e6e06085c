#pragma once

// Notifications between the app's processes (the app and its menu-bar agent), sent as D-Bus
// session-bus signals. A name "a.b.c.member" becomes the signal `member` of interface "a.b.c"
// on the object path "/app/corvane/tovra".

#include <QObject>
#include <QString>

namespace tovra::kit {

class DistributedNotification : public QObject {
    Q_OBJECT

  public:
    static constexpr const char* objectPath = "/app/corvane/tovra";

    // Listens for `name` on the session bus; isListening() is false when there is no bus.
    explicit DistributedNotification(const QString& name, QObject* parent = nullptr);
    bool isListening() const { return listening_; }

    // Sends `name` with no payload. False (and one log line) when there is no session bus.
    static bool post(const QString& name);

  signals:
    void received();

  private slots:
    void onSignal();

  private:
    bool listening_ = false;
};

}  // namespace tovra::kit
