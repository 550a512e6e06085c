#pragma once

// The mounted file systems, from /proc/self/mountinfo (read without asking any of them for
// statistics, so a hung network mount cannot stall the caller).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovra::platform {

struct Mount {
    std::string mountPoint;  // octal escapes (\040 for a space) decoded
    std::string fsType;
    std::string source;  // e.g. /dev/sdb1
    bool readOnly = false;

    friend bool operator==(const Mount&, const Mount&) = default;
};

// Lines that do not parse are skipped.
std::vector<Mount> parseMountInfo(std::string_view text);
// Nothing when the table cannot be read.
std::optional<std::vector<Mount>> readMounts();

}  // namespace tovra::platform
