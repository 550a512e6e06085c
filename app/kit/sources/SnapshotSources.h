#pragma once

// Where the health screen, the sensors panel and the menu bar get their live samples: a status
// or sensors source hands out watch runs (and one status sample on request). The process
// sources run the engine script; tests hand in their own.

#include <QString>
#include <memory>

#include "app/kit/engine/EngineError.h"
#include "app/kit/sources/SnapshotWatch.h"
#include "base/Expected.h"

namespace tovra::kit {

class ProcessEngine;

class StatusSource {
  public:
    virtual ~StatusSource() = default;
    virtual std::unique_ptr<SnapshotWatch<StatusSnapshot>> watch(int intervalSeconds) = 0;
    // One reading; blocks until the tool has answered, so call it off the main thread.
    virtual base::Expected<StatusSnapshot, EngineError> sample() = 0;
};

class SensorsSource {
  public:
    virtual ~SensorsSource() = default;
    virtual std::unique_ptr<SnapshotWatch<SensorsSnapshot>> watch(int intervalSeconds) = 0;
};

class ProcessStatusSource final : public StatusSource {
  public:
    explicit ProcessStatusSource(QString engineDirectory);
    explicit ProcessStatusSource(const ProcessEngine& engine);
    const QString& engineDirectory() const { return engineDirectory_; }

    std::unique_ptr<SnapshotWatch<StatusSnapshot>> watch(int intervalSeconds) override;
    // `status --json`: a snapshot printed before a failure still counts; a run that printed none
    // fails with its exit status and last error line, or (exit 0) "status: no snapshot".
    base::Expected<StatusSnapshot, EngineError> sample() override;

  private:
    QString engineDirectory_;
};

class ProcessSensorsSource final : public SensorsSource {
  public:
    explicit ProcessSensorsSource(QString engineDirectory);
    const QString& engineDirectory() const { return engineDirectory_; }

    std::unique_ptr<SnapshotWatch<SensorsSnapshot>> watch(int intervalSeconds) override;

  private:
    QString engineDirectory_;
};

}  // namespace tovra::kit
