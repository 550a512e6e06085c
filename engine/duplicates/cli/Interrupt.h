#pragma once

// SIGINT becomes a request, never an exit: a dedicated thread waits for the signal and sets the
// run's cancel flag, and the running mode winds down and reports what it reached.

#include <atomic>
#include <memory>

namespace tovra::duplicates {

using CancelFlag = std::shared_ptr<std::atomic<bool>>;

// Call before any other thread exists: SIGINT is blocked in the caller, so every thread started
// later inherits the block and only the watcher receives it. False when it could not be set up.
bool watch_interrupts(const CancelFlag& flag);

}  // namespace tovra::duplicates
