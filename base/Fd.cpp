#include "base/Fd.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace tovra::base {
namespace {

// Blocks SIGPIPE for this thread while alive and restores the caller's mask afterwards.
class SigpipeBlocked {
  public:
    SigpipeBlocked() {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
    }
    ~SigpipeBlocked() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
    SigpipeBlocked(const SigpipeBlocked&) = delete;
    SigpipeBlocked& operator=(const SigpipeBlocked&) = delete;

    // After EPIPE: takes back the signal the write raised. When the caller had SIGPIPE blocked
    // already, a pending one may be older than this write and is not ours to take.
    void consumeRaised() {
        sigset_t pending;
        sigpending(&pending);
        if (sigismember(&pending, SIGPIPE) && !sigismember(&old_, SIGPIPE)) {
            timespec zero{0, 0};
            sigtimedwait(&pipe_, nullptr, &zero);
        }
    }

  private:
    sigset_t pipe_{};
    sigset_t old_{};
};

}  // namespace

void UniqueFd::reset(int fd) noexcept {
    if (fd_ >= 0 && fd_ != fd)
        ::close(fd_);
    fd_ = fd;
}

bool UniqueFd::close() noexcept {
    return fd_ < 0 || ::close(release()) == 0;
}

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0) {
            errno = EIO;  // no progress now means none later; do not spin
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool writeAllNoSigpipe(int fd, std::string_view bytes) {
    SigpipeBlocked blocked;
    bool ok = writeAll(fd, bytes);
    int saved = errno;
    if (!ok && saved == EPIPE)
        blocked.consumeRaised();
    errno = saved;
    return ok;
}

ssize_t writeNoSigpipe(int fd, std::string_view bytes) {
    SigpipeBlocked blocked;
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    int saved = errno;
    if (n < 0 && saved == EPIPE)
        blocked.consumeRaised();
    errno = saved;
    return n;
}

}  // namespace tovra::base
