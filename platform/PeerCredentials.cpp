/*
 * Takes a socket peer's ids from the kernel and adds the start time from /proc, which
 * isSameProcess later reads again to notice a reused pid.
 */
#include "platform/PeerCredentials.h"

#include <sys/socket.h>

#include "platform/ProcFs.h"

namespace tovra::platform {

std::optional<PeerCredentials> peerCredentials(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred) {
        return std::nullopt;
    }
    if (cred.pid <= 0)
        return std::nullopt;
    auto start = processStartTime(cred.pid);
    if (!start)
        return std::nullopt;
    return PeerCredentials{cred.pid, cred.uid, cred.gid, *start};
}

bool isSameProcess(const PeerCredentials& peer) {
    // A process that has exited has no start time, so it counts as not the same.
    auto start = processStartTime(peer.pid);
    return start && *start == peer.startTime;
}

}  // namespace tovra::platform
