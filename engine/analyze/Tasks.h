#pragma once

// Concurrency pieces the measuring code is built from: tasks on reused threads, a wait group
// and counting semaphores whose waits end with a context.

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>

#include "engine/analyze/Context.h"

namespace tovra::analyze {

// Runs `job` on an idle pooled thread, or on a new one when none is idle. The number of jobs
// at once is bounded by the callers' semaphores, not here.
void spawnTask(std::function<void()> job);

class WaitGroup {
  public:
    void add(int n = 1);
    void done();
    void wait();

  private:
    std::mutex mu_;
    std::condition_variable cv_;
    long count_ = 0;
};

class Semaphore {
  public:
    explicit Semaphore(std::size_t capacity) : capacity_(capacity == 0 ? 1 : capacity) {}
    bool tryAcquire();
    // Waits for a slot or the end of `ctx`: nothing on success, else the context's error.
    Err acquire(const Context& ctx);
    void release();
    std::size_t capacity() const { return capacity_; }
    std::size_t inUse() const;

  private:
    std::size_t capacity_;
    std::size_t used_ = 0;
    mutable std::mutex mu_;
    std::condition_variable cv_;
};

}  // namespace tovra::analyze
