#pragma once

// Whether an app is open: a process of its name, or a path that exists only while it runs.
// The process list is read once per run from /proc.

#include <sys/types.h>

#include <string>
#include <vector>

#include "engine/privacy/defs/Definitions.h"

namespace tovra::privacy {

struct process {
    std::string name;
    uid_t uid = 0;
};

class Processes {
  public:
    void load();
    bool has(const std::string& name, bool sameUser);
    // For tests: a list in place of the system's.
    void set(std::vector<process> list) {
        list_ = std::move(list);
        loaded_ = true;
    }

  private:
    std::vector<process> list_;
    bool loaded_ = false;
};

bool IsRunning(const defs::Env& env, Processes& processes, const defs::Cleaner& cleaner);

}  // namespace tovra::privacy
