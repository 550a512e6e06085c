#pragma once

// Reading a file without leaving a mark on it. A read moves the file's access time, which others
// take for a sign of use (when a program last ran, what an indexer or a backup looks at again),
// so the files Tovra reads only to list or measure them are opened with O_NOATIME where the
// kernel allows it (the file's owner, or root), and a time that reads moved all the same (the
// flag refused, or the file read again through another open) is put back when the file is
// closed, where that is allowed.

#include <fcntl.h>
#include <sys/stat.h>

#include "base/Fd.h"

namespace tovra::base {

// openat(dirFd, path, flags | O_RDONLY) with O_NOATIME, or without it when the kernel refuses
// the flag (not the file's owner); -1 with errno as openat sets it.
int openWithoutAtime(int dirFd, const char* path, int flags);

class QuietRead {
  public:
    // Check valid(); errno tells why not.
    static QuietRead open(int dirFd, const char* path, int flags);
    static QuietRead open(const char* path, int flags) { return open(AT_FDCWD, path, flags); }

    QuietRead(QuietRead&&) noexcept = default;
    QuietRead& operator=(QuietRead&& other) noexcept;
    ~QuietRead() { restore(); }

    int get() const { return fd_.get(); }
    bool valid() const { return fd_.valid(); }

    // Puts back the access time of `before` on `fd` if reads moved it since. False when nothing
    // had to be done or the system refused (another's file).
    static bool restoreAccessTime(int fd, const struct stat& before);

  private:
    QuietRead() = default;
    void restore();

    UniqueFd fd_;
    struct stat before_ {};
};

}  // namespace tovra::base
