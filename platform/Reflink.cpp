/*
 * Clones files by sharing their blocks and carries over the metadata a clone lacks. LinuxReflinks
 * first filters by file-system type, then probes with two scratch files and remembers the answer
 * for each device. SimulatedReflinks keeps the same interface but copies bytes, on the devices it
 * was given. The remaining functions swap directory entries and handle extended attributes and
 * inode flags. Failures come back as error codes taken from errno, except where a function returns
 * an optional or nothing.
 */
#include "platform/Reflink.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovra::platform {
namespace {

constexpr unsigned long kBcachefsMagic = 0xca451a4e;

// Call it straight after the failing call, before anything else can change errno.
std::error_code lastError() {
    return std::error_code(errno, std::generic_category());
}

bool cloningFileSystem(int fd) {
    struct statfs st {};
    if (::fstatfs(fd, &st) != 0)
        return false;
    // The btrfs and bcachefs numbers have bit 31 set, so a signed 32-bit field would hold them as
    // negatives; the cast makes the comparison work at either width.
    auto type = static_cast<unsigned long>(st.f_type);
    return type == XFS_SUPER_MAGIC || type == BTRFS_SUPER_MAGIC || type == kBcachefsMagic;
}

// An unnamed scratch file in `dirFd`; a named one removed at once where unnamed files are not
// supported.
int scratchFile(int dirFd) {
    int fd = ::openat(dirFd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0)
        return fd;
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::string name =
            ".tovra-clone-probe-" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
        // O_EXCL makes sure an existing file is never opened, and so never unlinked below. A taken
        // name leads to the next attempt; any other error ends the search.
        fd =
            ::openat(dirFd, name.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0) {
            ::unlinkat(dirFd, name.c_str(), 0);
            return fd;
        }
        if (errno != EEXIST)
            return -1;
    }
    return -1;
}

// Nothing when the folder takes no scratch file: that says nothing about the volume.
std::optional<bool> probeClone(int dirFd) {
    int src = scratchFile(dirFd);
    if (src < 0)
        return std::nullopt;
    int dst = scratchFile(dirFd);
    // Stays empty when the second scratch file or the write fails, so that a full disk is not
    // taken for a volume without reflinks.
    std::optional<bool> ok;
    if (dst >= 0) {
        // A whole block: some file systems accept a clone of nothing even without reflinks.
        std::vector<char> block(4096, 'x');
        if (::write(src, block.data(), block.size()) == static_cast<ssize_t>(block.size()))
            ok = ::ioctl(dst, FICLONE, src) == 0;
        ::close(dst);
    }
    ::close(src);
    return ok;
}

bool privilegedNamespace(std::string_view name) {
    return name.starts_with("trusted.") || name.starts_with("security.");
}

std::vector<std::string> xattrNames(int fd) {
    for (int attempt = 0; attempt < 4; ++attempt) {
        // The first call asks for the size alone. The list can grow before the second, which then
        // fails with ERANGE and starts the round again, four rounds at most.
        ssize_t size = ::flistxattr(fd, nullptr, 0);
        if (size <= 0)
            return {};
        std::vector<char> buf(static_cast<std::size_t>(size), '\0');
        ssize_t got = ::flistxattr(fd, buf.data(), buf.size());
        if (got < 0 && errno == ERANGE)
            continue;  // attributes were added meanwhile
        if (got < 0)
            return {};
        std::vector<std::string> names;
        for (std::size_t i = 0; i < static_cast<std::size_t>(got);) {
            // The names lie end to end, each closed by a NUL: for "user.a\0user.b\0" the index
            // goes from 0 to 7 to 14.
            std::string name(buf.data() + i);
            i += name.size() + 1;
            if (!name.empty())
                names.push_back(std::move(name));
        }
        return names;
    }
    return {};
}

}  // namespace

bool LinuxReflinks::volumeCanClone(int dirFd) {
    struct stat st {};
    if (::fstat(dirFd, &st) != 0 || !cloningFileSystem(dirFd))
        return false;
    // Held during the probe too, so threads asking about the same new device at once cause one
    // probe and not several.
    std::lock_guard lock(mu_);
    auto it = byDevice_.find(st.st_dev);
    if (it != byDevice_.end())
        return it->second;
    auto ok = probeClone(dirFd);
    // Not stored, because another folder on the same device may take a scratch file later and
    // settle the question.
    if (!ok)
        return false;
    byDevice_[st.st_dev] = *ok;
    return *ok;
}

std::error_code LinuxReflinks::clone(int srcFd, int dstFd) {
    if (::ioctl(dstFd, FICLONE, srcFd) != 0)
        return lastError();
    return {};
}

Reflinks& systemReflinks() {
    // One instance for the whole process, so its callers share the answers in byDevice_.
    static LinuxReflinks instance;
    return instance;
}

bool SimulatedReflinks::volumeCanClone(int dirFd) {
    struct stat st {};
    return ::fstat(dirFd, &st) == 0 && devices_.count(st.st_dev) > 0;
}

std::error_code SimulatedReflinks::clone(int srcFd, int dstFd) {
    struct stat a {
    }, b{};
    if (::fstat(srcFd, &a) != 0 || ::fstat(dstFd, &b) != 0)
        return lastError();
    // Refuses what a real clone would: files on two devices, or a device that was not named.
    if (a.st_dev != b.st_dev || devices_.count(a.st_dev) == 0) {
        return std::make_error_code(std::errc::cross_device_link);
    }
    char buf[65536];
    off_t offset = 0;
    for (;;) {
        ssize_t n = ::pread(srcFd, buf, sizeof buf, offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return lastError();
        if (n == 0)
            break;
        // pwrite may take less than asked. If 40000 of 65536 bytes are written, the next round
        // writes the other 25536 at offset + 40000.
        for (ssize_t done = 0; done < n;) {
            ssize_t w =
                ::pwrite(dstFd, buf + done, static_cast<std::size_t>(n - done), offset + done);
            if (w < 0 && errno == EINTR)
                continue;
            if (w < 0)
                return lastError();
            done += w;
        }
        offset += n;
    }
    // Counts finished copies only; a failed one leaves its partial data in dstFd.
    ++clones_;
    return {};
}

std::error_code exchangeEntries(int dirA, const char* nameA, int dirB, const char* nameB) {
    if (::renameat2(dirA, nameA, dirB, nameB, RENAME_EXCHANGE) != 0)
        return lastError();
    return {};
}

void removeAllXattrs(int fd) {
    // The names are collected before the first removal, so removing does not disturb the listing.
    // An attribute that cannot be removed is passed over.
    for (const auto& name : xattrNames(fd))
        ::fremovexattr(fd, name.c_str());
}

std::error_code copyXattrs(int fromFd, int toFd) {
    for (const auto& name : xattrNames(fromFd)) {
        ssize_t size = ::fgetxattr(fromFd, name.c_str(), nullptr, 0);
        if (size < 0) {
            if (errno == ENODATA)
                continue;  // removed meanwhile
            return lastError();
        }
        std::vector<char> value(static_cast<std::size_t>(size));
        size = ::fgetxattr(fromFd, name.c_str(), value.data(), value.size());
        if (size < 0)
            return lastError();
        // Setting is tried for privileged names as well, so a process with the rights does copy
        // them; only their failure is forgiven. Another name's failure ends the copy, and
        // attributes already set stay on toFd.
        if (::fsetxattr(toFd, name.c_str(), value.data(), static_cast<std::size_t>(size), 0) != 0 &&
            !privilegedNamespace(name)) {
            return lastError();
        }
    }
    return {};
}

std::optional<unsigned> inodeFlags(int fd) {
    // The request is declared with a long, but the kernel reads and writes an int here.
    int flags = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0)
        return std::nullopt;
    return static_cast<unsigned>(flags);
}

std::error_code setInodeFlags(int fd, unsigned flags) {
    // Replaces the whole set of flags, so to change one bit, start from the value inodeFlags
    // gives.
    int value = static_cast<int>(flags);
    if (::ioctl(fd, FS_IOC_SETFLAGS, &value) != 0)
        return lastError();
    return {};
}

}  // namespace tovra::platform
