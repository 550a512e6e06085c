#pragma once

// Small file systems loop-mounted in a temporary folder, for tests that need data shared the way
// a real file system shares it. Mounting needs root, loop devices and the file system's tools;
// where one is missing the fixture says why and the test skips.

#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "base/Process.h"
#include "base/tests/TempDir.h"

namespace tovra::platform::testing {

class LoopMount {
  public:
    ~LoopMount() {
        if (mounted_ && !run({"umount", mount_.string()}))
            run({"umount", "-l", mount_.string()});
    }
    LoopMount(const LoopMount&) = delete;
    LoopMount& operator=(const LoopMount&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& skipReason() const { return skipReason_; }
    const std::filesystem::path& root() const { return mount_; }

  protected:
    // `kind` names the file system with its article ("an XFS"); `mkfs` is the command that makes
    // it, the image's path appended.
    LoopMount(std::string kind, const std::string& size, std::vector<std::string> mkfs)
        : kind_(std::move(kind)) {
        if (::geteuid() != 0) {
            skipReason_ = "loop-mounting " + kind_ + " image needs root";
            return;
        }
        const std::filesystem::path image = dir_.path() / "fs.img";
        mount_ = dir_.path() / "mnt";
        std::filesystem::create_directory(mount_);
        mkfs.push_back(image.string());
        if (!run({"truncate", "-s", size, image.string()}) || !run(std::move(mkfs)) ||
            !run({"mount", "-o", "loop", image.string(), mount_.string()})) {
            return;
        }
        mounted_ = true;
    }

  private:
    bool run(std::vector<std::string> argv) {
        base::RunOptions options;
        options.spawn.argv = argv;
        auto result = base::runProcess(options);
        if (result && result->status.success())
            return true;
        skipReason_ = "cannot set up " + kind_ + " loop mount: `" + argv.front() + "` failed" +
                      (result ? ": " + result->err : "");
        return false;
    }

    std::string kind_;
    base::TempDir dir_;
    std::filesystem::path mount_;
    bool mounted_ = false;
    std::string skipReason_;
};

// XFS, with reflinks unless asked otherwise.
class XfsLoopMount : public LoopMount {
  public:
    explicit XfsLoopMount(bool reflinks = true)
        : LoopMount("an XFS", "320M",
                    {"mkfs.xfs", "-q", "-m", reflinks ? "reflink=1" : "reflink=0"}) {}
};

// btrfs: partly rewritten copies keep referring to the original extents.
class BtrfsLoopMount : public LoopMount {
  public:
    BtrfsLoopMount() : LoopMount("a btrfs", "256M", {"mkfs.btrfs", "-q"}) {}
};

// ext4 keeping `reservePercent` of its blocks for root.
class Ext4LoopMount : public LoopMount {
  public:
    explicit Ext4LoopMount(int reservePercent)
        : LoopMount("an ext4", "64M",
                    {"mkfs.ext4", "-q", "-F", "-m", std::to_string(reservePercent)}) {}
};

}  // namespace tovra::platform::testing
