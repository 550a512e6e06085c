#pragma once

// Alerts for a process that stays at or above a processor threshold for a whole window, kept
// while it stays above.

#include <chrono>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "engine/status/Snapshot.h"

namespace tovra::status {

struct ProcessWatchOptions {
    bool enabled = true;
    double cpuThreshold = 100;
    std::chrono::nanoseconds window = std::chrono::minutes(5);

    ProcessWatchConfig snapshotConfig() const;
};

class ProcessWatcher {
  public:
    explicit ProcessWatcher(ProcessWatchOptions options) : options_(options) {}

    std::vector<ProcessAlert> update(TimePoint now, const std::vector<ProcessInfo>& processes);
    std::vector<ProcessAlert> snapshot() const;

  private:
    // The same process only while pid, parent and command are all equal.
    using Identity = std::tuple<int, int, std::string>;
    struct Track {
        ProcessInfo info;
        std::optional<TimePoint> firstAbove, triggeredAt;
        bool currentAbove = false;
    };
    ProcessWatchOptions options_;
    std::map<Identity, Track> tracks_;
};

}  // namespace tovra::status
