#include "app/askpass/core/HelperCheck.h"

#include <unistd.h>

#include "app/askpass/core/CodeCheck.h"

namespace tovra::askpass {

AskpassServer::Verify helperCheck(AskpassPolicy policy, const RunRegistry& runs) {
    return [policy = std::move(policy), &runs](const AskpassWire::Peer& peer) {
        if (peer.uid != ::getuid())
            return false;
        const std::string helper = policy.helperPath();
        auto pin = CodeCheck::recordedDigest(helper);
        if (!pin || !CodeCheck::isValid(peer.pid, helper, *pin))
            return false;
        auto found = policy.appProcess(peer.pid, runs);
        // The pid read at connect time must still name the process that connected.
        return found && *found == ::getpid() && platform::isSameProcess(peer);
    };
}

}  // namespace tovra::askpass
