#pragma once

// The scope of one piece of work: it ends when it is cancelled or its deadline passes, and a
// scope derived from another ends with it. Measuring code polls `ended()` between entries and
// waits through `waitFor`, so no wait outlasts the scope.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

#include "engine/analyze/Errors.h"

namespace tovra::analyze {

class Context {
  public:
    using Clock = std::chrono::steady_clock;

    static Context background();

    // A child that `cancel()` on it (or the end of this one) ends.
    Context withCancel() const;
    Context withTimeout(Clock::duration limit) const;
    Context withDeadline(Clock::time_point deadline) const;
    // A child that also ends when `stop` is requested (signals).
    Context withStopToken(std::stop_token stop) const;

    void cancel() const;
    bool ended() const;
    Err err() const;  // nothing while running; the cancellation or deadline error after
    std::optional<Clock::time_point> deadline() const;

    // Sleeps until `d` passed (true) or the context ended (false).
    bool sleepFor(Clock::duration d) const;

  private:
    struct State;
    explicit Context(std::shared_ptr<State> s) : s_(std::move(s)) {}
    Context derive(std::optional<Clock::time_point> deadline) const;
    std::shared_ptr<State> s_;
};

}  // namespace tovra::analyze
