/*
 * Keeps three linked tables under one mutex: engine runs, the tools of each run and the sudo
 * processes told of for a run. A run must be recorded before its tools or sudos are accepted, and
 * forgetting it removes both. Each entry is keyed by pid and start time together, so pid 70
 * started at 900 is not pid 70 started at 950.
 */
#include "app/askpass/core/RunRegistry.h"

#include <algorithm>

#include "platform/ProcFs.h"

namespace tovra::askpass {

std::optional<RecordedRun> RunRegistry::of(pid_t pid) {
    auto start = platform::processStartTime(pid);
    if (!start)
        return std::nullopt;
    return RecordedRun{pid, *start};
}

std::optional<RecordedRun> RunRegistry::childOf(RecordedRun engine, pid_t pid) {
    // Parent and start time come from one read, so both describe the same process.
    const auto child = platform::readProcStat(pid);
    if (!child || child->parent != engine.pid)
        return std::nullopt;
    // Read after the child: a parent that is still the recorded process was its parent then.
    if (platform::processStartTime(engine.pid) != engine.startTime)
        return std::nullopt;
    return RecordedRun{pid, child->startTime};
}

void RunRegistry::record(RecordedRun run) {
    std::lock_guard guard(lock_);
    runs_.insert(run);
}

void RunRegistry::forget(RecordedRun run) {
    std::lock_guard guard(lock_);
    runs_.erase(run);
    tools_.erase(run);
    std::erase_if(sudos_, [&](const auto& s) { return s.second.engine == run; });
}

bool RunRegistry::recordTool(RecordedRun engine, RecordedRun tool) {
    std::lock_guard guard(lock_);
    if (!runs_.contains(engine))
        return false;
    tools_.emplace(engine, tool);
    return true;
}

// Takes no lock itself: std::mutex is not recursive, and the callers already hold it.
bool RunRegistry::isOfRun(RecordedRun engine, RecordedRun process) const {
    if (!runs_.contains(engine))
        return false;
    if (process == engine)
        return true;
    const auto [from, to] = tools_.equal_range(engine);
    return std::any_of(from, to, [&](const auto& t) { return t.second == process; });
}

bool RunRegistry::recordSudo(RecordedRun engine, RecordedRun parent, RecordedRun sudo) {
    std::lock_guard guard(lock_);
    if (!isOfRun(engine, parent))
        return false;
    sudos_[sudo] = {engine, parent};
    return true;
}

std::optional<RecordedRun> RunRegistry::sudoParent(RecordedRun sudo) const {
    std::lock_guard guard(lock_);
    auto it = sudos_.find(sudo);
    // Membership is tested again at lookup, so the answer depends on what is recorded now and not
    // only on what held in recordSudo.
    if (it == sudos_.end() || !isOfRun(it->second.engine, it->second.parent))
        return std::nullopt;
    return it->second.parent;
}

bool RunRegistry::contains(RecordedRun run) const {
    std::lock_guard guard(lock_);
    return runs_.contains(run) || std::any_of(tools_.begin(), tools_.end(),
                                              [&](const auto& t) { return t.second == run; });
}

}  // namespace tovra::askpass
