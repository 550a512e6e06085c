#pragma once

// The app-wide "the disk is full" flag: set when an engine run exits with status 3, cleared when
// a run of a command that frees or rewrites disk space ends successfully. Lives on the main
// thread; `changed` fires only when the value really changes.

#include <QObject>
#include <QString>

namespace tovra::kit {

class EngineDiskSpace : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool full READ full NOTIFY changed)

  public:
    explicit EngineDiskSpace(QObject* parent = nullptr) : QObject(parent) {}
    // The instance engine runs report to, created on first use.
    static EngineDiskSpace& shared();

    bool full() const { return full_; }
    void report(const QString& command, int status);

  signals:
    void changed();

  private:
    bool full_ = false;
};

}  // namespace tovra::kit
