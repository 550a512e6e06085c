#pragma once

// SIGTERM, SIGINT and SIGHUP become a Qt signal on the main thread, so that a session ending or
// a `kill` saves the window like a normal quit (the handler itself only writes one byte).

#include <QObject>

class QSocketNotifier;

namespace tovra::host {

class QuitSignals : public QObject {
    Q_OBJECT
  public:
    explicit QuitSignals(QObject* parent = nullptr);
    ~QuitSignals() override;

  signals:
    void quitRequested(int signal);

  private:
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace tovra::host
