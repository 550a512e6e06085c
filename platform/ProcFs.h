#pragma once

// Facts about running processes from /proc. Every reader returns nothing when the process is
// gone or the kernel does not let us look (another user's set-uid process hides its executable).

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovra::platform {

struct ProcStat {
    char state = '?';
    pid_t parent = 0;
    // Clock ticks after boot at which the process started: with the pid it names one process,
    // since a reused pid starts later.
    std::uint64_t startTime = 0;
    std::string name;  // the kernel's short name (comm), at most 15 bytes

    friend bool operator==(const ProcStat&, const ProcStat&) = default;
};

struct ProcIds {
    uid_t real = 0;
    uid_t effective = 0;
    uid_t saved = 0;

    friend bool operator==(const ProcIds&, const ProcIds&) = default;
};

// Parses the text of /proc/<pid>/stat. The name may hold spaces and ')', so the fields are read
// after the last ')'.
std::optional<ProcStat> parseProcStat(std::string_view text);

std::optional<ProcStat> readProcStat(pid_t pid);
std::optional<pid_t> parentPid(pid_t pid);
std::optional<std::uint64_t> processStartTime(pid_t pid);

// The target of /proc/<pid>/exe; a deleted executable gives nothing.
std::optional<std::string> executablePath(pid_t pid);
// The name a program is known by when it runs from a Snap ("/snap/<name>/<revision>/…"): Snap's
// Chromium runs ".../usr/lib/chromium-browser/chrome". Empty for any other path.
std::string snapName(std::string_view exe);

// The argument vector, program name first. A process may rewrite it, so it is a hint only.
std::optional<std::vector<std::string>> processArguments(pid_t pid);

// The real, effective and saved user ids from /proc/<pid>/status.
std::optional<ProcIds> processIds(pid_t pid);

}  // namespace tovra::platform
