#pragma once

// The engine runs this app started and has not yet seen end. The engine client records each run
// right after it starts it; the askpass policy trusts a sudo only below one of these, so a
// process that merely calls itself the engine gets no password.

#include <sys/types.h>

#include <cstdint>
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

    void record(RecordedRun run);
    void forget(RecordedRun run);
    bool contains(RecordedRun run) const;

  private:
    mutable std::mutex lock_;
    std::set<RecordedRun> runs_;
};

}  // namespace tovra::askpass
