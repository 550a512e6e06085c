#pragma once

// The engine runs this app started and has not yet seen end, and the tools each of them vouched
// for. The engine client records each run right after it starts it; a run tells of a tool of its
// own before that tool starts (the tool runs the engine's sudo for it). The askpass policy trusts
// a sudo only below one of these, so a process that merely calls itself the engine, or a program
// a tool runs, gets no password.

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <utility>

namespace tovra::askpass {

struct RecordedRun {
    pid_t pid = 0;
    std::uint64_t startTime = 0;  // with the pid, names one process even after pid reuse

    friend auto operator<=>(const RecordedRun&, const RecordedRun&) = default;
};

class RunRegistry {
  public:
    // The run for a child just started; nothing when it is already gone.
    static std::optional<RecordedRun> of(pid_t pid);
    // The process `pid` when it is a child of `engine` (the same process the record names, not
    // a later one under its pid); nothing otherwise.
    static std::optional<RecordedRun> childOf(RecordedRun engine, pid_t pid);

    void record(RecordedRun run);
    // Forgets the run and every tool it vouched for.
    void forget(RecordedRun run);
    // A tool counts as its engine run does, while that run is recorded. False (and nothing
    // recorded) when `engine` is not.
    bool recordTool(RecordedRun engine, RecordedRun tool);
    bool contains(RecordedRun run) const;

  private:
    mutable std::mutex lock_;
    std::set<RecordedRun> runs_;
    std::multimap<RecordedRun, RecordedRun> tools_;  // engine run -> its tools
};

}  // namespace tovra::askpass
