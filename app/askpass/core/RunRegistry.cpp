#include "app/askpass/core/RunRegistry.h"

#include "platform/ProcFs.h"

namespace tovra::askpass {

std::optional<RecordedRun> RunRegistry::of(pid_t pid) {
    auto start = platform::processStartTime(pid);
    if (!start)
        return std::nullopt;
    return RecordedRun{pid, *start};
}

void RunRegistry::record(RecordedRun run) {
    std::lock_guard guard(lock_);
    runs_.insert(run);
}

void RunRegistry::forget(RecordedRun run) {
    std::lock_guard guard(lock_);
    runs_.erase(run);
}

bool RunRegistry::contains(RecordedRun run) const {
    std::lock_guard guard(lock_);
    return runs_.contains(run);
}

}  // namespace tovra::askpass
