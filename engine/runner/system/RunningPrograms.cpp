/*
 * Lists this user's other processes by walking the numeric entries of /proc and asking the
 * caller's `match` about the executable path, and turns such a path into a short program name.
 */
#include "engine/runner/system/RunningPrograms.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/ProcFs.h"

namespace tovra::engine {

std::vector<pid_t> ownProcessesRunning(const std::function<bool(const std::string& exe)>& match) {
    std::vector<pid_t> found;
    DIR* dir = ::opendir("/proc");
    if (!dir)
        return found;
    const uid_t me = ::getuid();
    const pid_t self = ::getpid();
    while (dirent* e = ::readdir(dir)) {
        char* end = nullptr;
        const long pid = std::strtol(e->d_name, &end, 10);
        // For "self" strtol stops at the first letter, so the entry is skipped; "1234" is read to
        // its end.
        if (*end != '\0' || pid <= 0 || pid == self)
            continue;
        const auto ids = platform::processIds(static_cast<pid_t>(pid));
        if (!ids || ids->real != me)
            continue;
        const auto exe = platform::executablePath(static_cast<pid_t>(pid));
        if (exe && match(*exe))
            found.push_back(static_cast<pid_t>(pid));
    }
    ::closedir(dir);
    return found;
}

std::string runningName(const std::string& exe) {
    if (std::string snap = platform::snapName(exe); !snap.empty())
        return snap;
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole string is kept.
    return exe.substr(exe.rfind('/') + 1);
}

}  // namespace tovra::engine
