#pragma once

// Watch runs of `tovra status --watch` and `tovra sensors --json --watch`: one child process per
// watch, one sample per output line. Only the newest sample not yet taken is kept, so a slow
// screen skips samples instead of falling behind. Stopping a watch ends the child's whole process
// group, so no tool is left sampling after its screen is gone.

#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app/kit/engine/EngineError.h"
#include "app/kit/engine/ErrorTail.h"
#include "app/kit/sources/SensorsSnapshot.h"
#include "app/kit/sources/StatusSnapshot.h"

namespace tovra::kit {

class SnapshotWatchRun : public QObject {
    Q_OBJECT
  public:
    // `keep` stores a line's sample and says whether the line was one.
    SnapshotWatchRun(const QString& engineDirectory, const QStringList& arguments, bool keepErrors,
                     QString failureText, std::function<bool(std::string_view)> keep);
    // A run no process feeds: its samples and its end are handed in (fakes of a source).
    SnapshotWatchRun();
    ~SnapshotWatchRun() override;

    // Fed runs only: the run ends as a tool's run would, with or without an error.
    void endFed(std::optional<EngineError> error) { end(std::move(error)); }

    // SIGTERM to the child's process group; the run then ends without an error. A fed run ends
    // at once.
    void stop();
    bool isRunning() const { return !ended_; }
    const std::optional<EngineError>& error() const { return error_; }

  signals:
    void sampleReady();
    // Sent once. From here on the last sample is stale, whether the run failed or just ended.
    void ended(std::optional<EngineError> error);

  private:
    void readLines(bool atEnd);
    void finish(int exitCode, QProcess::ExitStatus status);
    void end(std::optional<EngineError> error);

    QProcess process_;
    std::string pending_;
    ErrorTail errors_;
    bool keepErrors_;
    QString failureText_;
    std::function<bool(std::string_view)> keep_;
    bool ended_ = false;
    bool fed_ = false;
    std::optional<EngineError> error_;
};

template <typename T>
class SnapshotWatch {
  public:
    SnapshotWatch(const QString& engineDirectory, const QStringList& arguments, bool keepErrors,
                  QString failureText)
        : run_(std::make_unique<SnapshotWatchRun>(engineDirectory, arguments, keepErrors,
                                                  std::move(failureText),
                                                  [slot = slot_](std::string_view line) {
                                                      auto s = T::decode(line);
                                                      if (s)
                                                          *slot = std::move(*s);
                                                      return s.has_value();
                                                  })) {}

    // A watch that no process feeds: `offer` hands it samples, `run().endFed` its end.
    SnapshotWatch() : run_(std::make_unique<SnapshotWatchRun>()) {}
    void offer(T sample) {
        *slot_ = std::move(sample);
        emit run_->sampleReady();
    }

    // The newest sample not taken yet; earlier ones were replaced.
    std::optional<T> takeNewest() { return std::exchange(*slot_, std::nullopt); }
    SnapshotWatchRun& run() { return *run_; }

  private:
    std::shared_ptr<std::optional<T>> slot_ = std::make_shared<std::optional<T>>();
    std::unique_ptr<SnapshotWatchRun> run_;
};

// `status --watch --interval <n>s` and `sensors --json --watch --interval <n>`, n at least 1.
std::unique_ptr<SnapshotWatch<StatusSnapshot>> watchStatus(const QString& engineDirectory,
                                                           int intervalSeconds);
std::unique_ptr<SnapshotWatch<SensorsSnapshot>> watchSensors(const QString& engineDirectory,
                                                             int intervalSeconds);

}  // namespace tovra::kit
