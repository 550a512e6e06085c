#pragma once

// One running window per session: the first start owns the name "app.corvane.tovra" on the
// session bus; a later start hands its link (or nothing, to bring the window forward) to the
// owner and leaves. Without a session bus every start runs on its own.

#include <QObject>
#include <QString>
#include <chrono>
#include <functional>

namespace tovra::host {

class SingleInstance : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "app.corvane.tovra.App")
  public:
    static constexpr const char* serviceName = "app.corvane.tovra";
    static constexpr const char* objectPath = "/app/corvane/tovra";
    static constexpr const char* interfaceName = "app.corvane.tovra.App";

    // A busy window reads the link from the bus once its loop is free: the hand-off waits this
    // long for it, and says why it waits once `waitingNotice` has passed.
    static constexpr std::chrono::seconds answerLimit{120};
    static constexpr std::chrono::seconds waitingNotice{10};

    enum class Claim {
        owner,      // this process serves the name
        handedOff,  // a running instance took the request; this process should exit 0
        noBus,      // no session bus: run alone
        failed,     // the name is owned but its owner did not take the link: see failure()
    };

    // `onOpen` receives each link handed over (empty: just come forward). Main thread.
    explicit SingleInstance(std::function<void(const QString&)> onOpen, QObject* parent = nullptr);

    // Claims the name, or hands `link` to its owner. When the owner has not answered after
    // `waitingNotice`, `onWaiting` is called once (the hand-off keeps waiting).
    Claim claim(const QString& link, const std::function<void()>& onWaiting = {});
    // Why the last claim failed, for the user.
    QString failure() const { return failure_; }

  public slots:
    Q_SCRIPTABLE void Open(const QString& link);

  private:
    std::function<void(const QString&)> onOpen_;
    QString failure_;
};

}  // namespace tovra::host
