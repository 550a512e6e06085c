#pragma once

// A folder made unwritable for a test.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QString>
#include <chrono>
#include <string>

#include "base/Process.h"

namespace tovra::kit::testing {

// The settings folder made unwritable for the test: by its mode for a user, by the immutable
// flag for root (whom modes do not stop); neither being possible, the test says so and skips.
class FrozenFolder {
  public:
    explicit FrozenFolder(const QString& folder) : folder_(folder.toStdString()) {
        if (::geteuid() != 0) {
            how_ = ::chmod(folder_.c_str(), 0555) == 0 ? How::mode : How::none;
        } else if (base::runProcess(chattr("+i")).hasValue() && !writable()) {
            how_ = How::flag;
        }
        if (how_ != How::none && writable())
            thaw();
    }
    ~FrozenFolder() { thaw(); }
    bool frozen() const { return how_ != How::none; }
    void thaw() {
        if (how_ == How::mode)
            ::chmod(folder_.c_str(), 0700);
        if (how_ == How::flag)
            (void)base::runProcess(chattr("-i"));
        how_ = How::none;
    }

  private:
    enum class How { none, mode, flag };
    base::RunOptions chattr(const char* flag) const {
        base::RunOptions o;
        o.spawn.argv = {"/usr/bin/chattr", flag, folder_};
        o.timeLimit = std::chrono::seconds(10);
        return o;
    }
    bool writable() const {
        const std::string probe = folder_ + "/.probe";
        const int fd = ::open(probe.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        ::close(fd);
        ::unlink(probe.c_str());
        return true;
    }
    std::string folder_;
    How how_ = How::none;
};

}  // namespace tovra::kit::testing
