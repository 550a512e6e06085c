#pragma once

// One destructive apply at a time per user: two applies that each keep what the other removes
// would otherwise leave nothing of either. The lock is a file in the engine's state folder held
// with flock, so it is let go however the holder ends.

#include <functional>
#include <string>

#include "base/Fd.h"

namespace tovra::engine {

struct ApplyLock {
    enum class Outcome { taken, busy, stopped, failed } outcome = Outcome::failed;
    base::UniqueFd fd;  // held while it is open
    std::string error;  // for `failed`
};

// With `wait` (a person at a terminal) a held lock is waited for, saying so on stderr, until it
// is let go or `interrupted` turns true; without, it is `busy` at once.
ApplyLock takeApplyLock(bool wait, const std::function<bool()>& interrupted);

// The sentence for a refused apply.
inline constexpr const char* kAnotherApplyRunning = "another clean-up is running";

}  // namespace tovra::engine
