#pragma once

// A small XFS file system with reflinks, loop-mounted in a temporary folder, for tests that
// need real shared data blocks. Mounting needs root and loop devices; where either is missing
// the fixture says why and the test skips.

#include <unistd.h>

#include <filesystem>
#include <string>

#include "base/Process.h"
#include "base/tests/TempDir.h"

namespace tovra::platform::testing {

class XfsLoopMount {
  public:
    explicit XfsLoopMount(bool reflinks = true) {
        if (::geteuid() != 0) {
            skipReason_ = "loop-mounting an XFS image needs root";
            return;
        }
        image_ = dir_.path() / "xfs.img";
        mount_ = dir_.path() / "mnt";
        std::filesystem::create_directory(mount_);
        if (!run({"truncate", "-s", "320M", image_.string()}) ||
            !run({"mkfs.xfs", "-q", "-m", reflinks ? "reflink=1" : "reflink=0", image_.string()}) ||
            !run({"mount", "-o", "loop", image_.string(), mount_.string()})) {
            return;
        }
        mounted_ = true;
    }
    ~XfsLoopMount() {
        if (mounted_ && !run({"umount", mount_.string()}))
            run({"umount", "-l", mount_.string()});
    }
    XfsLoopMount(const XfsLoopMount&) = delete;
    XfsLoopMount& operator=(const XfsLoopMount&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& skipReason() const { return skipReason_; }
    const std::filesystem::path& root() const { return mount_; }

  private:
    bool run(std::vector<std::string> argv) {
        base::RunOptions options;
        options.spawn.argv = argv;
        auto result = base::runProcess(options);
        if (result && result->status.success())
            return true;
        skipReason_ = "cannot set up an XFS loop mount: `" + argv.front() + "` failed" +
                      (result ? ": " + result->err : "");
        return false;
    }

    base::TempDir dir_;
    std::filesystem::path image_, mount_;
    bool mounted_ = false;
    std::string skipReason_;
};

}  // namespace tovra::platform::testing
