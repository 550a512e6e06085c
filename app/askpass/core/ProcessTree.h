#pragma once

// Where a process sits in the process tree, as the kernel reports it. Virtual so that the
// policy can be tested over a made-up table; live() reads /proc.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/ProcFs.h"

namespace tovra::askpass {

class ProcessTree {
  public:
    virtual ~ProcessTree() = default;

    // The resolved path of the process's executable.
    virtual std::optional<std::string> path(pid_t pid) const;
    virtual std::optional<pid_t> parent(pid_t pid) const;
    virtual std::optional<std::uint64_t> startTime(pid_t pid) const;
    virtual std::optional<platform::ProcIds> ids(pid_t pid) const;
    virtual std::optional<std::string> name(pid_t pid) const;

    // Parent first, then grandparent and so on; stops at init, at a parent that cannot be read
    // and after `limit` entries. Never holds `pid` itself.
    std::vector<pid_t> ancestors(pid_t pid, std::size_t limit) const;

    // The canonical absolute path when the system can resolve it, else the path unchanged.
    static std::string resolved(const std::string& path);

    static const ProcessTree& live();
};

}  // namespace tovra::askpass
