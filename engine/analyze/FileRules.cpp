#include "engine/analyze/FileRules.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/Reflink.h"

namespace tovra::analyze {

base::Expected<Dir, Error> Dir::open(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return base::unexpected(systemError(errno, "open " + path));
    return Dir(fd);
}

Dir::~Dir() {
    close();
}

void Dir::close() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

base::Expected<std::vector<Dir::Child>, Error> Dir::children() const {
    // A duplicate shares the read position, which is fine: a folder is listed once.
    int copy = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    if (copy < 0)
        return base::unexpected(systemError(errno, "read folder"));
    DIR* d = ::fdopendir(copy);
    if (!d) {
        int e = errno;
        ::close(copy);
        return base::unexpected(systemError(e, "read folder"));
    }
    std::vector<Child> out;
    for (;;) {
        errno = 0;
        dirent* e = ::readdir(d);
        if (!e) {
            if (errno != 0) {
                int err = errno;
                ::closedir(d);
                return base::unexpected(systemError(err, "read folder"));
            }
            break;
        }
        const char* n = e->d_name;
        if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)))
            continue;
        out.push_back(Child{n, e->d_type});
    }
    ::closedir(d);
    std::sort(out.begin(), out.end(),
              [](const Child& a, const Child& b) { return a.name < b.name; });
    return out;
}

base::Expected<struct stat, Error> Dir::stat(const std::string& name, bool follow) const {
    struct stat st {};
    if (::fstatat(fd_, name.c_str(), &st, follow ? 0 : AT_SYMLINK_NOFOLLOW) != 0) {
        return base::unexpected(systemError(errno, "lstat " + name));
    }
    return st;
}

std::string joinPath(const std::string& folder, const std::string& name) {
    if (!folder.empty() && folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

std::int64_t getActualFileSize(const struct stat& st) {
    std::int64_t allocated = static_cast<std::int64_t>(st.st_blocks) * 512;
    std::int64_t length = static_cast<std::int64_t>(st.st_size);
    return allocated < length ? allocated : length;
}

namespace {

bool deviceSharesExtentsLocked(int dirFd, dev_t dev);

// Whether files on the device can share extents; asked once per device.
bool deviceSharesExtents(int dirFd, dev_t dev) {
    // Asked for nearly every file: the last answer is kept per thread, away from the lock.
    thread_local dev_t lastDev = 0;
    thread_local int lastAnswer = -1;
    if (lastAnswer >= 0 && lastDev == dev)
        return lastAnswer == 1;
    bool shares = deviceSharesExtentsLocked(dirFd, dev);
    lastDev = dev;
    lastAnswer = shares ? 1 : 0;
    return shares;
}

bool deviceSharesExtentsLocked(int dirFd, dev_t dev) {
    static auto& mu = *new std::mutex;
    static auto& known = *new std::map<dev_t, bool>;
    {
        std::lock_guard lock(mu);
        if (auto it = known.find(dev); it != known.end())
            return it->second;
    }
    bool shares = platform::volumeSharesExtents(dirFd);
    std::lock_guard lock(mu);
    known[dev] = shares;
    return shares;
}

}  // namespace

namespace {

// The extents of the open file `fd` as one file-system query sees them. `flush` writes its dirty
// pages back first, so that the map shows where the data will be rather than where it was.
CloneIdentity mapExtents(int fd, bool flush) {
    // Most files have a handful of extents; one buffer per thread serves all of them.
    constexpr unsigned kBatch = 64;
    thread_local std::vector<char> buf(sizeof(fiemap) + kBatch * sizeof(fiemap_extent));
    CloneIdentity out;
    bool first = true, all = true, sawLast = false;
    std::uint64_t start = 0;
    while (!sawLast) {
        auto* fm = reinterpret_cast<fiemap*>(buf.data());
        std::memset(fm, 0, sizeof(fiemap));
        fm->fm_start = start;
        fm->fm_length = FIEMAP_MAX_OFFSET - start;
        fm->fm_flags = flush ? FIEMAP_FLAG_SYNC : 0;
        fm->fm_extent_count = kBatch;
        if (::ioctl(fd, FS_IOC_FIEMAP, fm) != 0)
            return {};
        if (fm->fm_mapped_extents == 0)
            break;
        for (unsigned i = 0; i < fm->fm_mapped_extents; ++i) {
            const fiemap_extent& e = fm->fm_extents[i];
            if (first) {
                out.id = e.fe_physical;
                first = false;
            }
            if (!(e.fe_flags & FIEMAP_EXTENT_SHARED) ||
                (e.fe_flags & (FIEMAP_EXTENT_UNKNOWN | FIEMAP_EXTENT_DATA_INLINE))) {
                all = false;
            } else {
                out.shared.emplace_back(e.fe_physical, e.fe_length);
            }
            if (e.fe_flags & FIEMAP_EXTENT_LAST)
                sawLast = true;
            start = e.fe_logical + e.fe_length;
        }
        if (fm->fm_mapped_extents < kBatch)
            break;
    }
    out.ok = !first;
    out.sharesAllBlocks = out.ok && all;
    return out;
}

}  // namespace

CloneIdentity cloneIdentity(int dirFd, const std::string& name, const struct stat& st) {
    if (!S_ISREG(st.st_mode) || name.find('\0') != std::string::npos)
        return {};
    if (!deviceSharesExtents(dirFd, st.st_dev))
        return {};
    int fd = ::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return {};
    // Flushing costs more than the query itself, and is needed only where the map may be out of
    // date: shared blocks a rewrite not yet written back will leave (XFS maps them until then).
    // Data written back never lands in shared blocks, so a map without any stays true.
    CloneIdentity out = mapExtents(fd, false);
    if (!out.shared.empty())
        out = mapExtents(fd, true);
    ::close(fd);
    return out;
}

Countable countableFileSize(int dirFd, const std::string& name, const struct stat& st,
                            ScanLimiter* limiter, LinkCount links) {
    std::int64_t size = getActualFileSize(st);
    if (!limiter)
        return {size, false};
    const bool byCaller = links == LinkCount::byCaller;
    if (!byCaller && st.st_nlink > 1 && !limiter->insertLink(st.st_dev, st.st_ino))
        return {0, true};
    // A file below one block is not worth an extent query, which costs more than the rest of
    // its measurement; a shared copy of it is counted again, a few kilobytes at most.
    if (size == 0 || st.st_size < static_cast<off_t>(st.st_blksize))
        return {size, false};
    // The caller settles further links; their shared data is asked for once, by the first met.
    if (byCaller && st.st_nlink > 1 && deviceSharesExtents(dirFd, st.st_dev) &&
        !limiter->insertLink(st.st_dev, st.st_ino))
        return {size, false};
    // Shared data counts once: each shared extent's bytes go to the first file met that holds
    // them, so a copy with part of it rewritten counts just what it no longer shares.
    CloneIdentity clone = cloneIdentity(dirFd, name, st);
    if (!clone.ok || clone.shared.empty())
        return {size, false};
    std::int64_t covered = 0;  // counted before, through another file
    for (const auto& [physical, length] : clone.shared)
        covered += static_cast<std::int64_t>(
            length - limiter->claimExtent(static_cast<std::uint64_t>(st.st_dev), physical, length));
    if (covered == 0)
        return {size, false};
    return {std::max<std::int64_t>(0, size - covered), true};
}

ScanDevice scanDeviceOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return {};
    return {static_cast<std::uint64_t>(st.st_dev), true};
}

std::optional<TimePoint> getLastAccessTimeFromInfo(const struct stat& st) {
    return TimePoint{} + std::chrono::duration_cast<TimePoint::duration>(
                             std::chrono::seconds(st.st_atim.tv_sec) +
                             std::chrono::nanoseconds(st.st_atim.tv_nsec));
}

TimePoint modificationTime(const struct stat& st) {
    return TimePoint{} + std::chrono::duration_cast<TimePoint::duration>(
                             std::chrono::seconds(st.st_mtim.tv_sec) +
                             std::chrono::nanoseconds(st.st_mtim.tv_nsec));
}

std::string cleanPath(const std::string& path) {
    if (path.empty())
        return ".";
    bool rooted = path[0] == '/';
    std::vector<std::string> parts;
    std::size_t i = 0;
    while (i < path.size()) {
        std::size_t j = path.find('/', i);
        if (j == std::string::npos)
            j = path.size();
        std::string part = path.substr(i, j - i);
        i = j + 1;
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            if (!parts.empty() && parts.back() != "..") {
                parts.pop_back();
            } else if (!rooted) {
                parts.push_back("..");
            }
            continue;
        }
        parts.push_back(std::move(part));
    }
    std::string out = rooted ? "/" : "";
    for (std::size_t k = 0; k < parts.size(); ++k) {
        if (k > 0)
            out += '/';
        out += parts[k];
    }
    return out.empty() ? "." : out;
}

std::string parentPath(const std::string& cleaned) {
    auto slash = cleaned.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return cleaned.substr(0, slash);
}

std::string baseName(const std::string& cleaned) {
    if (cleaned == "/")
        return "/";
    auto slash = cleaned.rfind('/');
    return slash == std::string::npos ? cleaned : cleaned.substr(slash + 1);
}

}  // namespace tovra::analyze
