#pragma once

// How full a file system is, counted the way df counts it. A file system keeps some free blocks
// for root (5 % on a usual ext4); they are neither used nor available to the user, so "in use" is
// used ÷ (used + available), not used ÷ total, and not (total − available) ÷ total either, which
// counts the reserve as used. Every figure of disk use on either side of the wire comes from here.

#include <sys/statvfs.h>

#include <cstdint>
#include <filesystem>
#include <optional>

namespace tovra::platform {

struct DiskSpace {
    std::uint64_t total = 0;      // the file system's size
    std::uint64_t free = 0;       // free blocks, root's reserve included
    std::uint64_t available = 0;  // what the user can still write

    // total − free: what files take.
    std::uint64_t used() const { return total > free ? total - free : 0; }
    // used + available: the part of the disk the user's figures are shares of.
    std::uint64_t usable() const { return used() + available; }
    // df's Use%: used ÷ (used + available) in percent, rounded up; none when both are 0.
    std::optional<int> inUsePercent() const;
    // The same share unrounded, 0 to 1 (0 for an empty file system), for bars and tints.
    double inUseShare() const;
    // The volume once `bytes` more are free: used shrinks by them (never below 0) and available
    // grows by as much, the reserve unchanged.
    DiskSpace freeing(std::uint64_t bytes) const;

    friend bool operator==(const DiskSpace&, const DiskSpace&) = default;
};

DiskSpace diskSpaceOf(const struct statvfs& vfs);
// The file system that holds `path`; none when it cannot be asked or reports no size.
std::optional<DiskSpace> readDiskSpace(const std::filesystem::path& path);

}  // namespace tovra::platform
