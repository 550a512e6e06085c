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
#include "engine/analyze/ExtentCredits.h"
#include "engine/analyze/ScanLimiter.h"
#include "engine/analyze/ScanRecords.h"
#include "platform/ExtentMaps.h"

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
    // With LinkCount::byCaller: the file's shared data, counted in `size`, for the caller to
    // settle with the other files in walk order.
    SharedRanges shared;
};
// Who settles hard links and shared data. oncePerLimiter: the limiter's sets, in the order files
// are counted (a second link adds 0, shared data goes to the first file counted). byCaller: the
// caller credits every link and every file's shared data and settles them itself.
enum class LinkCount { oncePerLimiter, byCaller };
// What a scan adds for one file: 0 (deduped) for a second hard link met through the same
// limiter, less the data it shares with files counted before. `dirFd`/`name` locate the file
// for the extent query. Walks count a folder's files together through FileCounter instead.
Countable countableFileSize(int dirFd, const std::string& name, const struct stat& st,
                            ScanLimiter* limiter, LinkCount links = LinkCount::oncePerLimiter);

// The shared data of the regular file at `path` (none when it cannot be read).
FileSharedData sharedDataAt(const std::string& path);

// The credit of a multiply-linked file counted as `count`: the bytes it holds apart from its
// shared data, which is settled like any other file's, so a later link gives back the rest.
LinkCredit fileLinkCredit(const struct stat& st, const Countable& count);

// What the file adds when that is known without asking for its extents; nullopt when its
// shared data must be asked for first.
std::optional<Countable> countWithoutExtents(int dirFd, const std::string& name,
                                             const struct stat& st, ScanLimiter* limiter,
                                             LinkCount links);
// What the file adds given its extent map: its shared data counts once, each range credited to
// the first file that claims it in the limiter, or handed to the caller (`shared`).
Countable countWithExtents(const struct stat& st, const platform::ExtentMap& map,
                           ScanLimiter& limiter, LinkCount links);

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
