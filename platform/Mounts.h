#pragma once

// The mounted file systems, from /proc/self/mountinfo (read without asking any of them for
// statistics, so a hung network mount cannot stall the caller).

#include <sys/stat.h>

#include <cstdint>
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
    std::uint64_t id = 0;  // the kernel's mount id, as statx reports it

    friend bool operator==(const Mount&, const Mount&) = default;
};

// Lines that do not parse are skipped.
std::vector<Mount> parseMountInfo(std::string_view text);
// Nothing when the table cannot be read.
std::optional<std::vector<Mount>> readMounts();

// In `table`, the id of the mount holding the absolute `path`: the last one mounted on the
// longest mount point above it.
std::optional<std::uint64_t> mountIdIn(const std::vector<Mount>& table, std::string_view path);

// Which mount each file lies on. Two binds of one file system share a device number, so only
// the mount id tells a folder bind-mounted into a tree from the tree's own folders.
class MountIds {
  public:
    // `kernelIds` false reads the mount table even where statx tells, as older kernels do.
    explicit MountIds(bool kernelIds = true) : kernelIds_(kernelIds) {}
    // `name` in `dirFd` (the folder itself for ""), links not followed, with its `stat` filled
    // in the same call. Nothing, errno set, when the file cannot be looked at; a mount id of 0
    // when neither the kernel (statx before Linux 5.8) nor the mount table tells.
    std::optional<std::uint64_t> stat(int dirFd, const char* name, struct stat& st);

  private:
    std::uint64_t fromTable(int dirFd, const char* name);
    std::optional<std::vector<Mount>> table_;
    bool kernelIds_ = true, tableRead_ = false;
};

// The mount a walk or a removal stays on: that of its base folder, by device and mount id.
class MountFence {
  public:
    explicit MountFence(bool kernelIds = true) : ids_(kernelIds) {}
    // False when the base cannot be looked at.
    bool reset(int baseFd);
    enum class Where { inside, outside, unknown };
    // `name` in `dirFd` ("" for the folder itself), links not followed, `st` filled.
    Where stat(int dirFd, const char* name, struct stat& st);
    // The same for an entry looked at already, with the mount id that look gave.
    Where where(const struct stat& st, const std::optional<std::uint64_t>& mountId) const;
    dev_t dev() const { return dev_; }

  private:
    MountIds ids_;
    std::uint64_t mount_ = 0;
    dev_t dev_ = 0;
};

}  // namespace tovra::platform
