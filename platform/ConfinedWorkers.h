#pragma once

// Work on files nobody vouched for (decoding pictures for hashes or thumbnails) runs in worker
// processes held to a memory limit and a time per job, so that a file that makes a library
// allocate without end, loop or crash ends only its own job. A job hands the worker one open
// descriptor and a request; the worker hands back a reply of bytes. A worker that fails a job is
// killed and its place is taken by a fresh one on the next job.

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/Expected.h"

namespace tovra::platform {

struct ConfinedLimits {
    // Address space of one worker: its program, libraries and the job's data.
    std::uint64_t memoryBytes = 1024ull << 20;
    // Wall-clock time of one job, from the request to the whole reply.
    std::chrono::milliseconds jobTime{10'000};
    friend bool operator==(const ConfinedLimits&, const ConfinedLimits&) = default;
};

enum class ConfinedFailure {
    StartFailed,  // the worker program could not be started
    TimedOut,     // killed at the job's time limit
    OverMemory,   // killed when its resident memory went over the limit
    Ended,        // the worker died during the job: a crash, or its address-space limit
    BadReply,     // a reply that breaks the framing or exceeds the reply limit
};

struct ConfinedError {
    ConfinedFailure kind = ConfinedFailure::Ended;
    std::string detail;  // for logs: the exit status or the system's error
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
    // handed over as a duplicate; the caller keeps its own. Safe to call from many threads.
    base::Expected<std::string, ConfinedError> run(std::string_view request, int fd = -1);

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

    ConfinedPoolOptions options_;
    mutable std::mutex mutex_;
    std::condition_variable freed_;
    std::vector<Worker> idle_;
    std::size_t busy_ = 0;
    std::size_t started_ = 0;
};

// The worker's side. Serves jobs arriving on `socketFd` until the pool closes it; returns the
// exit status for main(). The handler gets the request and the handed descriptor (-1 without
// one, closed after the handler returns) and returns the reply.
using ConfinedHandler = std::function<std::string(std::string_view request, int fd)>;
int serveConfinedJobs(int socketFd, const ConfinedHandler& handler);

// The descriptor on which a worker started by ConfinedPool finds its end of the socket.
inline constexpr int kConfinedWorkerFd = 3;

}  // namespace tovra::platform
