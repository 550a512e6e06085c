/*
 * Turns the block counts that statvfs reports into byte figures, and works out shares of use from
 * them. readDiskSpace asks the kernel and passes its answer to diskSpaceOf; the percent, share and
 * freeing methods then work on the struct alone, with no further system call.
 */
#include "platform/DiskSpace.h"

#include <algorithm>

namespace tovra::platform {

namespace {
__extension__ using WideCount = unsigned __int128;
}  // namespace

std::optional<int> DiskSpace::inUsePercent() const {
    const std::uint64_t u = used();
    const std::uint64_t whole = usable();
    if (whole == 0)
        return std::nullopt;
    // In integers, as df does: a byte over a whole percent shows as the next one.
    const WideCount hundredfold = static_cast<WideCount>(u) * 100;
    // With 1 byte used of 3 usable, 100 / 3 is 33 with a remainder, so 34 is shown. The product is
    // 128 bits wide because a 64-bit one would wrap above roughly 184 PB used.
    const auto pct = static_cast<std::uint64_t>(hundredfold / whole + (hundredfold % whole != 0));
    return static_cast<int>(std::min<std::uint64_t>(pct, 100));
}

double DiskSpace::inUseShare() const {
    const std::uint64_t whole = usable();
    return whole == 0 ? 0.0 : static_cast<double>(used()) / static_cast<double>(whole);
}

DiskSpace DiskSpace::freeing(std::uint64_t bytes) const {
    const std::uint64_t gone = std::min(bytes, used());
    return DiskSpace{total, free + gone, available + gone};
}

DiskSpace diskSpaceOf(const struct statvfs& vfs) {
    // statvfs counts blocks in f_frsize units; f_bsize stands in only when that is zero.
    const std::uint64_t unit = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
    DiskSpace s;
    s.total = static_cast<std::uint64_t>(vfs.f_blocks) * unit;
    s.free = std::min<std::uint64_t>(static_cast<std::uint64_t>(vfs.f_bfree) * unit, s.total);
    s.available = std::min<std::uint64_t>(static_cast<std::uint64_t>(vfs.f_bavail) * unit, s.total);
    return s;
}

std::optional<DiskSpace> readDiskSpace(const std::filesystem::path& path) {
    struct statvfs vfs {};
    if (::statvfs(path.c_str(), &vfs) != 0 || vfs.f_blocks == 0)
        return std::nullopt;
    return diskSpaceOf(vfs);
}

}  // namespace tovra::platform
