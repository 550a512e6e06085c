#pragma once

// SIGINT and SIGTERM become a stop request that long work polls, so a tool can finish its
// summary and exit 130 instead of dying mid-write. A second signal ends the process at once.

#include <stop_token>

namespace tovra::engine {

class StopSignals {
  public:
    // Installs the handlers once per process; later calls return the same instance.
    static StopSignals& install();

    std::stop_token token() const { return source_.get_token(); }
    bool stopRequested() const { return source_.stop_requested(); }
    int signal() const;  // the first signal received, or 0

    // For tests and for tools that stop themselves for other reasons.
    void requestStop() { source_.request_stop(); }

  private:
    StopSignals();
    std::stop_source source_;
};

}  // namespace tovra::engine
