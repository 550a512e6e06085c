#pragma once

// tovra-battery-helper: the root service that alone writes the charge controls and the battery
// settings file. It serves command words on a Unix socket (peers: root and members of the
// "tovra" group), enforces the policy in control passes (one second after start, then every 60
// seconds, or 10 near the level that matters, and after every accepted command), and puts
// charging back to normal when it starts and when it is stopped.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tovra::battery {

struct HelperPaths {
    std::filesystem::path settings;
    std::filesystem::path sysfs;
    std::filesystem::path socket;
    std::filesystem::path log;

    // Beside the log: the peers that were refused, kept apart from the command history.
    std::filesystem::path refusedLog() const;

    // The installed service's fixed paths.
    static HelperPaths system();
    // Everything below `root` (root/etc/tovra/battery.conf, root/sys, root/run/tovra/…,
    // root/var/log/tovra/…), for tests. Refused unless `root` and everything in it is owned by
    // this process's user and writable by no one else, with no link anywhere: otherwise another
    // user could point a path the helper writes at a file of root's.
    static std::optional<HelperPaths> testRoot(const std::filesystem::path& root, std::string& why);
};

// Control characters in a logged word become \xNN, so a word cannot start a line of its own.
std::string escapeForLog(std::string_view text);

// Whether a peer with this user may send commands: root, or a member of `group` (by primary
// group or the group database).
bool peerAllowed(uid_t uid, gid_t gid, const char* group = "tovra");

int runBatteryHelper(int argc, char** argv);

}  // namespace tovra::battery
