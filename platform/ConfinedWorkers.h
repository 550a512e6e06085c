#pragma once

// Work on files nobody vouched for (decoding pictures for hashes or thumbnails) runs in worker
// processes held to a memory limit and a time per job, so that a file that makes a library
// allocate without end, loop or crash ends only its own job. A job's time is the processor time
// its worker uses, so that a busy machine, which only makes a job wait for a processor, does not
// fail it; a wall-clock limit far above it ends a worker that waits instead of working. A job hands
// the worker one open descriptor and a request; the worker hands back a reply of bytes. A worker
// that fails a job is killed and its place is taken by a fresh one on the next job. A caller's stop
// kills a busy worker at once rather than waiting for its job's time limit.

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Expected.h"
#include "base/Fd.h"

namespace tovra::platform {

struct ConfinedLimits {
    // Address space of one worker: its program, libraries and the job's data.
    std::uint64_t memoryBytes = 1024ull << 20;
    // Processor time of one job (all the worker's threads), from the request to the whole reply.
    std::chrono::milliseconds jobTime{10'000};
    // Wall-clock time of one job: only a backstop for a worker that hangs without using the
    // processor, so far above jobTime that a loaded machine never reaches it.
    std::chrono::milliseconds jobWallTime{300'000};
    friend bool operator==(const ConfinedLimits&, const ConfinedLimits&) = default;
};

enum class ConfinedFailure {
    StartFailed,  // the worker program could not be started
    TimedOut,     // killed at the job's processor-time or wall-clock limit
    OverMemory,   // killed when its resident memory went over the limit
    Ended,        // the worker died during the job: a crash, or its address-space limit
    BadReply,     // a reply that breaks the framing or exceeds the reply limit
    Stopped,      // the caller's stop ended the job, or came before it started
};

struct ConfinedError {
    ConfinedFailure kind = ConfinedFailure::Ended;
    std::string detail;  // for logs: the exit status or the system's error
};

using ConfinedReply = base::Expected<std::string, ConfinedError>;

// One job of ConfinedPool::runAll.
struct ConfinedJob {
    std::size_t tag = 0;  // the caller's name for the job, handed back with its reply
    std::string request;
    base::UniqueFd fd;  // handed to the worker, and closed when the job ends
};

struct ConfinedPoolOptions {
    std::vector<std::string> argv;  // the worker program (absolute path) and its arguments
    std::size_t workers = 1;        // jobs that may run at once
    ConfinedLimits limits;
    std::size_t maxReplyBytes = 256u << 20;
};

class ConfinedPool {
  public:
    explicit ConfinedPool(ConfinedPoolOptions options);
    // Kills the workers; no job may be running.
    ~ConfinedPool();
    ConfinedPool(const ConfinedPool&) = delete;
    ConfinedPool& operator=(const ConfinedPool&) = delete;

    // Runs one job on a free worker, waiting for one when all are busy. `fd` (unless -1) is
    // handed over as a duplicate; the caller keeps its own. Safe to call from many threads. Once
    // `stop` is set the job ends with Stopped within a few hundredths of a second.
    ConfinedReply run(std::string_view request, int fd = -1,
                      const std::atomic<bool>* stop = nullptr);

    // Runs the jobs `next` hands out until it has none, on every worker at once; each worker has
    // its next job waiting in its socket while it works on one, so it goes on without waiting
    // for a thread of its caller to be scheduled. `next` and `done` are called from several
    // threads, `next` from one at a time. After `stop` is set no job starts, the busy workers are
    // killed, and the jobs cut short get no `done`.
    void runAll(const std::function<std::optional<ConfinedJob>()>& next,
                const std::function<void(std::size_t tag, ConfinedReply)>& done,
                const std::atomic<bool>* stop = nullptr);

    const ConfinedPoolOptions& options() const { return options_; }
    // Workers started so far, replacements included.
    std::size_t startedWorkers() const;

  private:
    struct Worker {
        pid_t pid = -1;
        int socket = -1;
    };

    base::Expected<Worker, ConfinedError> start();
    void retire(Worker& worker);
    // Takes a free worker (none: start one) or a place for a new one; false after a stop.
    bool acquire(std::optional<Worker>& taken, const std::atomic<bool>* stop);
    void release(std::optional<Worker> keep);
    // Sends one job; false when the worker is gone.
    bool send(const Worker& worker, std::string_view request, int fd) const;
    // When a job's time began to count, to measure its limits from.
    struct JobStart {
        std::chrono::steady_clock::time_point wall;
        std::optional<std::chrono::nanoseconds> cpu;  // the worker's processor time then
    };
    JobStart jobStart(const Worker& worker) const;
    // The reply to the job the worker runs, started at `began`; on a failure the worker is retired
    // and the error says why.
    ConfinedReply receive(Worker& worker, const JobStart& began, const std::atomic<bool>* stop);
    void runLane(const std::function<std::optional<ConfinedJob>()>& next,
                 const std::function<void(std::size_t, ConfinedReply)>& done,
                 const std::atomic<bool>* stop);

    ConfinedPoolOptions options_;
    mutable std::mutex mutex_;
    std::condition_variable freed_;
    std::vector<Worker> idle_;
    std::size_t busy_ = 0;
    std::size_t started_ = 0;
    std::mutex nextMutex_;  // runAll's `next`, one caller at a time
};

// The worker's side. Serves jobs arriving on `socketFd` until the pool closes it; returns the
// exit status for main(). The handler gets the request and the handed descriptor (-1 without
// one, closed after the handler returns) and returns the reply.
using ConfinedHandler = std::function<std::string(std::string_view request, int fd)>;
int serveConfinedJobs(int socketFd, const ConfinedHandler& handler);

// The descriptor on which a worker started by ConfinedPool finds its end of the socket.
inline constexpr int kConfinedWorkerFd = 3;

}  // namespace tovra::platform
