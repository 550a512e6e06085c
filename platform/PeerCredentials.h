#pragma once

// Who is on the other end of a connected Unix-domain socket, as the kernel recorded it at
// connect time (SO_PEERCRED). Nothing the peer sends is involved.

#include <sys/types.h>

#include <cstdint>
#include <optional>

namespace tovra::platform {

struct PeerCredentials {
    pid_t pid = 0;
    uid_t uid = 0;
    gid_t gid = 0;
    // The peer's start time (/proc/<pid>/stat): a pid reused by a later process gives another.
    std::uint64_t startTime = 0;

    friend bool operator==(const PeerCredentials&, const PeerCredentials&) = default;
};

// Nothing when the option cannot be read, the peer has no pid in our namespace, or the peer has
// already exited.
std::optional<PeerCredentials> peerCredentials(int fd);

// True while the process that the credentials name is still the same one (same start time).
bool isSameProcess(const PeerCredentials& peer);

}  // namespace tovra::platform
