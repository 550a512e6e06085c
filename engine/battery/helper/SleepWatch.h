#pragma once

// Wake from sleep, as logind announces it on the system bus (PrepareForSleep with false).
// Without a system bus there is nothing to watch, and the helper relies on its timer alone.

#include <memory>

namespace tovra::battery {

class SleepWatch {
  public:
    // Nothing when there is no system bus or logind cannot be watched.
    static std::unique_ptr<SleepWatch> open();
    ~SleepWatch();

    int fd() const;
    short events() const;
    // Handles what arrived; true when the machine has just woken.
    bool process();

  private:
    SleepWatch() = default;
    struct Bus;
    Bus* bus_ = nullptr;
    bool woke_ = false;
};

}  // namespace tovra::battery
