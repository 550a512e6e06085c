#pragma once

// A folder bind-mounted onto another for the life of a test. Mounting needs root; the mount is
// made in a mount namespace of the test process's own when it may have one, so that nothing of
// it outlives the process. Where it cannot be made, the fixture says why and the test skips.

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

namespace tovra::engine::testing {

class BindMount {
  public:
    BindMount(const std::filesystem::path& source, const std::filesystem::path& target) {
        if (::geteuid() != 0) {
            skipReason_ = "bind mounts need root; run the suite as root to run this test";
            return;
        }
        static const bool privateMounts = [] {
            return ::unshare(CLONE_NEWNS) == 0 &&
                   ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
        }();
        (void)privateMounts;
        if (::mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0) {
            skipReason_ = "cannot bind-mount " + source.string() + ": " + std::strerror(errno);
            return;
        }
        target_ = target;
    }
    ~BindMount() { unmount(); }
    BindMount(const BindMount&) = delete;
    BindMount& operator=(const BindMount&) = delete;

    void unmount() {
        if (!target_.empty())
            ::umount2(target_.c_str(), MNT_DETACH);
        target_.clear();
    }
    bool mounted() const { return !target_.empty(); }
    const std::string& skipReason() const { return skipReason_; }

  private:
    std::filesystem::path target_;
    std::string skipReason_;
};

}  // namespace tovra::engine::testing
