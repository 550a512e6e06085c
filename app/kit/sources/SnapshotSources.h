#pragma once

// Where the health screen, the sensors panel and the menu bar get their live samples: a status
// or sensors source hands out watch runs (and one status sample on request). The process
// sources run the engine script; tests hand in their own.

#include <QString>
#include <memory>
#include <optional>

#include "app/kit/engine/EngineError.h"
#include "app/kit/sources/SnapshotWatch.h"
#include "base/Expected.h"

namespace tovra::kit {

class ProcessEngine;

// One figure a one-shot sample may be limited to; the name is the status tool's.
enum class StatusReading { health, cpu, memory, disk, temperature };
const char* statusReadingName(StatusReading reading);

class StatusSource {
  public:
    virtual ~StatusSource() = default;
    virtual std::unique_ptr<SnapshotWatch<StatusSnapshot>> watch(int intervalSeconds) = 0;
    // One snapshot; blocks until the tool has answered, so call it off the main thread.
    // `only`: the whole snapshot (none), or one figure alone, whose snapshot holds nothing else
    // (the health score; cpu; memory; the volumes; the sensors detail).
    virtual base::Expected<StatusSnapshot, EngineError> sample(
        std::optional<StatusReading> only) = 0;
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
    // `status --json`, with TOVRA_STATUS_READING naming the one figure asked for: a snapshot
    // printed before a failure still counts; a run that printed none fails with its exit status
    // and last error line, or (exit 0) "status: no snapshot".
    base::Expected<StatusSnapshot, EngineError> sample(std::optional<StatusReading> only) override;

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
