#pragma once

// Who may ask for the administrator password: a helper started by the system's sudo, where that
// sudo is a process an engine run this app started and recorded (or a tool that run vouched for)
// forked and told the app of before it became sudo, still under the pid and start time it was
// told of and still the child of the process that told; and this app above them. A sudo that a
// program the engine runs becomes by exec keeps that program's pid, which nobody told of. The
// installation is one folder (the bundle) holding bin/tovra-app and bin/TovraAskpass.

#include <sys/types.h>

#include <string>

#include "app/askpass/core/ProcessTree.h"
#include "app/askpass/core/RunRegistry.h"
#include "base/Expected.h"

namespace tovra::askpass {

class AskpassPolicy {
  public:
    enum class Refusal { parentNotSudo, sudoNotFromEngine, noAppAbove };

    static constexpr const char* sudoPath = "/usr/bin/sudo";
    static constexpr std::size_t ancestorLimit = 64;

    explicit AskpassPolicy(const std::string& bundlePath,
                           const ProcessTree& tree = ProcessTree::live(),
                           std::string sudo = sudoPath);
    // From the helper's own path, <bundle>/bin/TovraAskpass.
    static AskpassPolicy fromHelperPath(const std::string& helperPath,
                                        const ProcessTree& tree = ProcessTree::live(),
                                        std::string sudo = sudoPath);

    const std::string& bundlePath() const { return bundlePath_; }
    std::string helperPath() const { return bundlePath_ + "/bin/TovraAskpass"; }
    std::string appExecutablePath() const { return bundlePath_ + "/bin/tovra-app"; }

    // The app's check of a connecting helper: the nearest app process above the recorded engine
    // run (or recorded tool) that told of the helper's sudo and is still its parent.
    base::Expected<pid_t, Refusal> appProcess(pid_t helper, const RunRegistry& runs) const;

    // The helper's check of itself. It cannot see the app's records, so it asks only for sudo and
    // an app above it; the app checks the engine run when the helper connects.
    base::Expected<pid_t, Refusal> appProcess(pid_t helper) const;

    // A live engine run that this app recorded, or a tool one vouched for (same pid, same
    // start time).
    bool isEngine(pid_t pid, const RunRegistry& runs) const;

    // The app keeps its image and memory from other processes of its user, so the helper cannot
    // read which program it runs. What the kernel still shows and a process of another user
    // cannot fake: it is ours, and it runs under the app's name.
    bool isHiddenApp(pid_t pid) const;

    friend bool operator==(const AskpassPolicy& a, const AskpassPolicy& b) {
        return a.bundlePath_ == b.bundlePath_ && a.sudo_ == b.sudo_;
    }

  private:
    bool isSudo(pid_t pid) const;
    base::Expected<pid_t, Refusal> sudoOf(pid_t helper) const;
    std::optional<pid_t> nearestApp(const std::vector<pid_t>& chain) const;

    std::string bundlePath_;
    const ProcessTree* tree_;
    std::string sudo_;
};

}  // namespace tovra::askpass
