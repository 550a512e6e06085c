#pragma once

// How one file is measured: allocated size, hard links and whole clones counted once, other
// devices never entered, last access. Folders are read through a descriptor and every entry
// is examined with one fstatat relative to it.

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/Expected.h"
#include "engine/analyze/ScanLimiter.h"
#include "engine/analyze/ScanRecords.h"

namespace tovra::analyze {

// A folder opened for listing (never through a final symbolic link).
class Dir {
  public:
    struct Child {
        std::string name;
        unsigned char type;  // DT_* from the listing, DT_UNKNOWN when the file system omits it
    };

    static base::Expected<Dir, Error> open(const std::string& path);
    Dir(Dir&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Dir& operator=(Dir&&) = delete;
    ~Dir();
    // Lets the descriptor go before the folder's subfolders are measured, so a deep tree never
    // holds one descriptor per level.
    void close();

    int fd() const { return fd_; }
    // All children except "." and "..", in name (byte) order.
    base::Expected<std::vector<Child>, Error> children() const;
    // The child's own information (a symbolic link is not followed unless `follow`).
    base::Expected<struct stat, Error> stat(const std::string& name, bool follow = false) const;

  private:
    explicit Dir(int fd) : fd_(fd) {}
    int fd_ = -1;
};

std::string joinPath(const std::string& folder, const std::string& name);

// Allocated bytes, never more than the file's length.
std::int64_t getActualFileSize(const struct stat& st);

struct Countable {
    std::int64_t size = 0;
    bool deduped = false;
};
// Who settles a file with several hard links: the limiter's set (a second link adds 0), or the
// caller, which credits every link and settles them itself; the limiter then only keeps a
// file's shared data from being queried once per link.
enum class LinkCount { oncePerLimiter, byCaller };
// What a scan adds for one file: 0 (deduped) for a second hard link or a second whole clone met
// through the same limiter. `dirFd`/`name` locate the file for the clone query.
Countable countableFileSize(int dirFd, const std::string& name, const struct stat& st,
                            ScanLimiter* limiter, LinkCount links = LinkCount::oncePerLimiter);

struct CloneIdentity {
    std::uint64_t id = 0;
    bool sharesAllBlocks = false;
    bool ok = false;
    // The file's extents flagged shared, as (physical offset, length) on its device.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> shared;
};
// Only file systems that share extents between files (btrfs, XFS) can answer; elsewhere not ok.
CloneIdentity cloneIdentity(int dirFd, const std::string& name, const struct stat& st);

struct ScanDevice {
    std::uint64_t dev = 0;
    bool ok = false;

    bool isOtherDevice(const struct stat& st) const { return ok && st.st_dev != dev; }
};
ScanDevice scanDeviceOf(const std::string& path);

std::optional<TimePoint> getLastAccessTimeFromInfo(const struct stat& st);
TimePoint modificationTime(const struct stat& st);

// Lexical cleaning: repeated separators, "." and ".." resolved, no trailing "/".
std::string cleanPath(const std::string& path);
std::string parentPath(const std::string& cleanedPath);  // "/" for "/x" and "/"
std::string baseName(const std::string& cleanedPath);

}  // namespace tovra::analyze
