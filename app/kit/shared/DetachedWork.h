#pragma once

// Work on threads of its own that nobody joins: engine readers, file-system probes, log reads.
// Such work posts its result to the application object when it ends, so it is counted: a
// program waits for all of it before the application object and the process's statics go.

#include <chrono>
#include <functional>

namespace tovra::kit::DetachedWork {

// Runs `work` on a new thread. Whatever `work` holds is released before the thread counts as
// ended. Throws std::system_error, as std::thread does, when no thread can be made.
void start(std::function<void()> work);

// Waits until every started work has ended, or until `limit` has passed; true when none is left.
bool waitForAll(std::chrono::milliseconds limit);

// Waits for all of it, up to `limit`, when it goes: made right after a program's application
// object, so that work ending late still finds that object and the process's statics.
class WaitOnExit {
  public:
    explicit WaitOnExit(std::chrono::milliseconds limit) : limit_(limit) {}
    ~WaitOnExit() { waitForAll(limit_); }
    WaitOnExit(const WaitOnExit&) = delete;
    WaitOnExit& operator=(const WaitOnExit&) = delete;

  private:
    std::chrono::milliseconds limit_;
};

}  // namespace tovra::kit::DetachedWork
