#pragma once

// The engine runs this app started and has not yet seen end, the tools each of them vouched for,
// and the sudo processes they told of. The engine client records each run right after it starts
// it; a run tells of a tool of its own before that tool starts (the tool runs the engine's sudo
// for it), and the run or such a tool tells of each child it forks to become sudo before that
// child runs sudo. The askpass policy trusts only a sudo told of this way, under the pid and start
// time it had when told, so a program that becomes sudo by exec, below a recorded process or not,
// gets no password.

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
    // `sudo`, a child of `parent` (the run `engine` itself or one of its tools) that has not yet
    // run its program, is to become sudo for that run. False (and nothing recorded) when
    // `parent` is neither.
    bool recordSudo(RecordedRun engine, RecordedRun parent, RecordedRun sudo);
    // The process that told of `sudo`, while its run is recorded.
    std::optional<RecordedRun> sudoParent(RecordedRun sudo) const;

  private:
    struct ToldSudo {
        RecordedRun engine, parent;
    };
    bool isOfRun(RecordedRun engine, RecordedRun process) const;  // lock_ held

    mutable std::mutex lock_;
    std::set<RecordedRun> runs_;
    std::multimap<RecordedRun, RecordedRun> tools_;  // engine run -> its tools
    std::map<RecordedRun, ToldSudo> sudos_;
};

}  // namespace tovra::askpass
