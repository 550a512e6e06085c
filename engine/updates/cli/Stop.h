#pragma once

// SIGINT and SIGTERM. A part of a run that has something to tidy (an update's staging folder, a
// package manager at work) says so with a StopScope, looks at stopRequested() between its steps
// and ends with kStoppedStatus once tidy; anywhere else a stop ends the tool at once with that
// status, as nothing it writes is left half-done (files are replaced whole).

namespace tovra::updates {

inline constexpr int kStoppedStatus = 130;

void installStopHandlers();
bool stopRequested();

class StopScope {
  public:
    StopScope();
    ~StopScope();
    StopScope(const StopScope&) = delete;
    StopScope& operator=(const StopScope&) = delete;
};

}  // namespace tovra::updates
