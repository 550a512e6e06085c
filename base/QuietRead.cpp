/*
 * Opens files for reading and sets back an access time that reads have moved. open() pairs the
 * descriptor with an fstat snapshot taken before reading; restore(), reached from the destructor
 * and from move assignment, hands both to restoreAccessTime().
 */
#include "base/QuietRead.h"

#include <cerrno>
#include <utility>

namespace tovra::base {

int openWithoutAtime(int dirFd, const char* path, int flags) {
    flags |= O_RDONLY;
    int fd;
    do {
        fd = ::openat(dirFd, path, flags | O_NOATIME);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0 || errno != EPERM)
        return fd;
    do {
        fd = ::openat(dirFd, path, flags);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

QuietRead QuietRead::open(int dirFd, const char* path, int flags) {
    QuietRead r;
    r.fd_.reset(openWithoutAtime(dirFd, path, flags));
    // A zeroed snapshot has st_ino 0, which restoreAccessTime() takes as nothing to put back.
    if (r.fd_.valid() && ::fstat(r.fd_.get(), &r.before_) != 0)
        r.before_ = {};
    return r;
}

QuietRead& QuietRead::operator=(QuietRead&& other) noexcept {
    if (this != &other) {
        // Must come before the move: the next line replaces the descriptor through which the old
        // file's time is set.
        restore();
        fd_ = std::move(other.fd_);
        before_ = other.before_;
    }
    return *this;
}

bool QuietRead::restoreAccessTime(int fd, const struct stat& before) {
    struct stat now {};
    if (fd < 0 || before.st_ino == 0 || ::fstat(fd, &now) != 0 || now.st_ino != before.st_ino ||
        now.st_dev != before.st_dev)
        return false;
    if (now.st_atim.tv_sec == before.st_atim.tv_sec &&
        now.st_atim.tv_nsec == before.st_atim.tv_nsec)
        return false;
    // UTIME_OMIT keeps the modification time as it is.
    const struct timespec times[2] = {before.st_atim, {0, UTIME_OMIT}};
    return ::futimens(fd, times) == 0;
}

void QuietRead::restore() {
    if (!fd_.valid())
        return;
    const int saved = errno;
    restoreAccessTime(fd_.get(), before_);
    errno = saved;
}

}  // namespace tovra::base
