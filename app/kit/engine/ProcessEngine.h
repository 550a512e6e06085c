#pragma once

// The production engine: every run is `/bin/bash <engineDirectory>/tovra <command> --events …`
// as a child process in a process group of its own, read by a thread of its own. The value
// holds no state between runs; any number of runs may be under way at once. With an askpass
// helper and an observer, each run also gets a socket on which the engine tells of the tools
// that run its sudo (TOVRA_TOOL_RECORD_FD), before it lets them start.

#include <sys/types.h>

#include <QString>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include "app/kit/engine/EngineRunning.h"

namespace tovra::kit {

// Told about every engine process a ProcessEngine starts, so that the askpass server can tell
// its own engine runs from anything else that asks for a password.
class EngineProcessObserver {
  public:
    virtual ~EngineProcessObserver() = default;
    // On the thread that started the run, right after the launch. `startTime` is the process's
    // start time in clock ticks since boot (field 22 of /proc/<pid>/stat), when readable.
    virtual void engineProcessStarted(pid_t pid, std::optional<std::uint64_t> startTime) = 0;
    // On the run's reader thread: the engine `engine` is about to let `tool`, a child of its
    // own, run the engine's sudo for it. True when the observer took note (the engine is told).
    virtual bool engineToolStarting(pid_t engine, pid_t tool) {
        (void)engine;
        (void)tool;
        return false;
    }
    // The same for `sudo`, a child of the engine or of one of its recorded tools, about to run
    // the system's sudo: the only sudo the password may go to.
    virtual bool engineSudoStarting(pid_t engine, pid_t sudo) {
        (void)engine;
        (void)sudo;
        return false;
    }
    // On the run's reader thread, after the process has been reaped.
    virtual void engineProcessEnded(pid_t pid) = 0;
};

class ProcessEngine final : public EngineRunning {
  public:
    ProcessEngine(QString engineDirectory, std::optional<QString> askpassPath);

    // The engine of an installed app: TOVRA_ENGINE_DIR when it is set, not empty and a folder
    // that belongs to this user or root and that nobody else may write to; else
    // `<applicationDir>/../share/tovra/engine` when its `tovra` is executable; else nothing.
    static std::optional<ProcessEngine> bundled(const QString& applicationDir);

    const QString& engineDirectory() const { return engineDirectory_; }
    const std::optional<QString>& askpassPath() const { return askpassPath_; }

    void setProcessObserver(std::shared_ptr<EngineProcessObserver> observer) {
        observer_ = std::move(observer);
    }

    using EngineRunning::run;
    std::unique_ptr<EngineRun> run(const QString& command, const QStringList& arguments,
                                   const EngineEnvironment& environment,
                                   std::shared_ptr<EngineReplies> replies) override;

    // How long a stopped engine has to end after SIGINT before its group gets SIGKILL.
    static constexpr std::chrono::milliseconds defaultStopGracePeriod{10'000};
    void setStopGracePeriod(std::chrono::milliseconds period) { stopGracePeriod_ = period; }

    // How many decoded events may wait for a consumer that is busy before the engine's output
    // is left in the pipe: past it the engine waits on its writes, and a stall of the consumer
    // (a large folder sorted on the main thread) holds no growing pile of events.
    static constexpr std::size_t defaultBacklogLimit = 2048;
    void setBacklogLimit(std::size_t events) { backlogLimit_ = events; }

    // How long the reader waits after a read that emptied the pipe before it reads again, so
    // that a fast stream reaches the consumer in few large batches (a turn of its event loop
    // each) while a line after a quiet spell still comes at once. Zero reads as output comes.
    static constexpr std::chrono::milliseconds defaultReadPace{8};
    void setReadPace(std::chrono::milliseconds pace) { readPace_ = pace; }

  private:
    QString engineDirectory_;
    std::optional<QString> askpassPath_;
    std::shared_ptr<EngineProcessObserver> observer_;
    std::chrono::milliseconds stopGracePeriod_ = defaultStopGracePeriod;
    std::size_t backlogLimit_ = defaultBacklogLimit;
    std::chrono::milliseconds readPace_ = defaultReadPace;
};

// Whether a folder named from outside (an environment variable) may hold the engine: it must
// exist, belong to this user or root, and be writable by nobody else.
bool isTrustedEngineDirectory(const QString& path);

}  // namespace tovra::kit
