/*
 * Opens the lock file in the state folder and takes an exclusive flock on it, first without
 * blocking and then, if the caller agrees to wait, blocking. An early return on an error leaves
 * the outcome at its default, failed, and fills in the text.
 */
#include "engine/runner/ApplyLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/AtomicFile.h"
#include "platform/Paths.h"

namespace tovra::engine {

ApplyLock takeApplyLock(bool wait, const std::function<bool()>& interrupted) {
    ApplyLock lock;
    const auto folder = platform::stateHome() / "tovra";
    if (auto made = base::ensurePrivateDirectory(folder); !made) {
        lock.error = made.error().message();
        return lock;
    }
    const auto file = folder / "apply.lock";
    // Close-on-exec matters: a program started meanwhile would otherwise inherit the descriptor
    // and keep the lock after this process ends.
    lock.fd.reset(::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!lock.fd.valid()) {
        lock.error = file.string() + ": " + std::strerror(errno);
        return lock;
    }
    if (::flock(lock.fd.get(), LOCK_EX | LOCK_NB) == 0) {
        lock.outcome = ApplyLock::Outcome::taken;
        return lock;
    }
    if (errno != EWOULDBLOCK) {
        lock.error = file.string() + ": " + std::strerror(errno);
        return lock;
    }
    if (!wait) {
        lock.outcome = ApplyLock::Outcome::busy;
        return lock;
    }
    (void)base::writeAll(STDERR_FILENO, "tovra: waiting for another clean-up to finish\n");
    // SIGINT ends the wait with EINTR: the handler is installed without SA_RESTART.
    while (::flock(lock.fd.get(), LOCK_EX) != 0) {
        if (errno != EINTR) {
            lock.error = file.string() + ": " + std::strerror(errno);
            return lock;
        }
        // A signal that does not make interrupted() true just resumes the wait.
        if (interrupted()) {
            lock.outcome = ApplyLock::Outcome::stopped;
            return lock;
        }
    }
    lock.outcome = ApplyLock::Outcome::taken;
    return lock;
}

}  // namespace tovra::engine
