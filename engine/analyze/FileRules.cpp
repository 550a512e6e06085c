/*
 * Holds the rules for listing a folder, sizing its files and handling path text. Dir opens a
 * folder and reads its children in name order. A file's size is then settled in two steps:
 * countWithoutExtents answers from the stat data where it can, and otherwise countWithExtents
 * takes off bytes already counted elsewhere, using the file's extent map. Both steps work on the
 * ScanLimiter passed in, whose record of links and shared ranges makes the result depend on the
 * order of calls.
 */
#include "engine/analyze/FileRules.h"

#include <dirent.h>
#include <fcntl.h>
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

// Resetting to -1 makes a second close harmless; otherwise the destructor could close a number the
// system has since given to another file.
void Dir::close() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

// closedir also closes the descriptor it was given, so the listing runs on a duplicate and fd_
// stays open for stat.
base::Expected<std::vector<Dir::Child>, Error> Dir::children() const {
    // A duplicate shares the read position, which is fine: a folder is listed once.
    int copy = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    if (copy < 0)
        return base::unexpected(systemError(errno, "read folder"));
    DIR* d = ::fdopendir(copy);
    if (!d) {
        // Saved first, because close may overwrite errno.
        int e = errno;
        ::close(copy);
        return base::unexpected(systemError(e, "read folder"));
    }
    std::vector<Child> out;
    for (;;) {
        // readdir returns null both at the end and on failure, and only errno tells them apart, so
        // it is cleared before each call.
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
    // Name order makes the walk repeatable, whatever order the file system lists entries in.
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

// The root keeps its single slash. An empty folder gives "/name", not a relative path.
std::string joinPath(const std::string& folder, const std::string& name) {
    if (!folder.empty() && folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

// st_blocks counts units of 512 bytes. A sparse file of 1 MB with 8 blocks counts as 4096 bytes,
// and a 100-byte file with 8 blocks as 100.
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
    // -1 marks a thread without an answer yet, since 0 in lastDev could be a real device number.
    thread_local int lastAnswer = -1;
    if (lastAnswer >= 0 && lastDev == dev)
        return lastAnswer == 1;
    bool shares = deviceSharesExtentsLocked(dirFd, dev);
    lastDev = dev;
    lastAnswer = shares ? 1 : 0;
    return shares;
}

bool deviceSharesExtentsLocked(int dirFd, dev_t dev) {
    // Never freed, so both stay usable by threads still running while the process exits.
    static auto& mu = *new std::mutex;
    static auto& known = *new std::map<dev_t, bool>;
    {
        std::lock_guard lock(mu);
        if (auto it = known.find(dev); it != known.end())
            return it->second;
    }
    // Asked outside the lock, so a slow volume holds up no other thread. Two threads that miss
    // together both ask, and the later answer is stored over the first.
    bool shares = platform::volumeSharesExtents(dirFd);
    std::lock_guard lock(mu);
    known[dev] = shares;
    return shares;
}

}  // namespace

// An empty result means the extents must be read. The call can register the file's link with the
// limiter, so make it once per name: a repeat may find the link taken and count 0.
std::optional<Countable> countWithoutExtents(int dirFd, const std::string& name,
                                             const struct stat& st, ScanLimiter* limiter,
                                             LinkCount links) {
    std::int64_t size = getActualFileSize(st);
    if (!limiter)
        return Countable{size, false};
    if (links == LinkCount::oncePerLimiter && st.st_nlink > 1 &&
        !limiter->insertLink(st.st_dev, st.st_ino))
        return Countable{0, true};
    // A file below one block is not worth an extent query, which costs more than the rest of
    // its measurement; a shared copy of it is counted again, a few kilobytes at most.
    if (size == 0 || st.st_size < static_cast<off_t>(st.st_blksize))
        return Countable{size, false};
    // A name with a NUL inside would be cut short as a C string and open a different file.
    if (!S_ISREG(st.st_mode) || name.find('\0') != std::string::npos ||
        !deviceSharesExtents(dirFd, st.st_dev))
        return Countable{size, false};
    return std::nullopt;
}

Countable countWithExtents(const struct stat& st, const platform::ExtentMap& map,
                           ScanLimiter& limiter, LinkCount links) {
    const std::int64_t size = getActualFileSize(st);
    FileSharedData data = sharedDataOf(st, map);
    if (data.ranges.empty())
        return {size, false, {}};
    // Shared data counts once: a copy with part of it rewritten counts just what it no longer
    // shares. Every link of a file reads the same map, so links settled by the caller each hand
    // over the same ranges.
    std::uint64_t covered = data.repeated;
    // Only the file's own repeats come off here, and the ranges travel with the count. A 100 KB
    // file that maps 10 KB twice counts 90 KB.
    if (links == LinkCount::byCaller) {
        return {std::max<std::int64_t>(0, size - static_cast<std::int64_t>(covered)), covered > 0,
                std::move(data.ranges)};
    }
    covered += limiter.claimShared(data.ranges);
    if (covered == 0)
        return {size, false, {}};
    // The covered bytes can exceed the size when less is allocated than the length, as with
    // compressed data, so the result stops at 0.
    return {std::max<std::int64_t>(0, size - static_cast<std::int64_t>(covered)), true, {}};
}

FileSharedData sharedDataAt(const std::string& path) {
    // O_NONBLOCK keeps the open from waiting on a FIFO. The type is checked on the open
    // descriptor, and any failure gives the same empty result as a file without shared data.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return {};
    struct stat st {};
    FileSharedData out;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
        out = sharedDataOf(st, platform::readExtentMap(fd));
    ::close(fd);
    return out;
}

// The credit is what remains beside the shared ranges: a count of 90 KB with 60 KB of ranges gives
// 30 KB. Ranges are present only in counts made with LinkCount::byCaller; otherwise the whole size
// is used.
LinkCredit fileLinkCredit(const struct stat& st, const Countable& count) {
    return {
        static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
        std::max<std::int64_t>(0, count.size - static_cast<std::int64_t>(bytesOf(count.shared)))};
}

Countable countableFileSize(int dirFd, const std::string& name, const struct stat& st,
                            ScanLimiter* limiter, LinkCount links) {
    if (auto known = countWithoutExtents(dirFd, name, st, limiter, links))
        return *known;
    const char* names[] = {name.c_str()};
    platform::ExtentMap map;
    platform::PlainExtentMaps().read(dirFd, names, {&map, 1});
    return countWithExtents(st, map, *limiter, links);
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

// Works on the text alone, so "a/link/.." becomes "a" even if link points elsewhere.
// "/a/./b//../c/" gives "/a/c".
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
            // A kept ".." cannot be cancelled by the next one: "a/../../b" drops a, keeps one ".."
            // and gives "../b". Above the root, ".." is dropped.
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

// Expects cleanPath's form, as a trailing slash would return the folder itself. "/a" and "/" both
// give "/", and "a" gives ".".
std::string parentPath(const std::string& cleaned) {
    auto slash = cleaned.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return cleaned.substr(0, slash);
}

std::string baseName(const std::string& cleaned) {
    // Without this case the text after the last slash would be empty.
    if (cleaned == "/")
        return "/";
    auto slash = cleaned.rfind('/');
    return slash == std::string::npos ? cleaned : cleaned.substr(slash + 1);
}

}  // namespace tovra::analyze
