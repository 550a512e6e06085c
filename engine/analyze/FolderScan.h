#pragma once

// One folder measured by concurrent tasks: every child sized (files directly, subfolders by a
// nested scan, a cached result, a stored overview size or a whole-folder size), giving the
// biggest children, the biggest files below, the totals and how complete they are.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "engine/analyze/Context.h"
#include "engine/analyze/HomeFolder.h"
#include "engine/analyze/ScanLimiter.h"
#include "engine/analyze/ScanPrint.h"
#include "engine/analyze/ScanRecords.h"

namespace tovra::analyze {

enum class ScanCachePolicy : std::uint8_t { use = 0, bypass = 1 };

inline constexpr std::size_t kNestedTopN = 30;
inline constexpr std::size_t kMaxLargeFiles = 20;
inline constexpr std::int64_t kLargeFileMinimum = 1048576;
inline constexpr std::int64_t kSpotlightMinimum = 104857600;
// A subfolder's measurement is kept on disk once it holds this many entries: checking a kept
// one means walking it, which only pays where the measurement does much more than the walk.
inline constexpr std::uint64_t kCacheMinEntries = 10000;
// The bound in force (tests lower it to keep small trees).
std::uint64_t cacheMinEntries();
void setCacheMinEntries(std::uint64_t entries);

// The 20 largest files met so far, with the threshold a file must reach to still enter.
class LargeFileCollector {
  public:
    void offer(FileEntry file);
    std::int64_t threshold() const { return threshold_.load(std::memory_order_relaxed); }
    std::vector<FileEntry> takeLargestFirst();

  private:
    std::mutex mu_;
    TopN<FileEntry> heap_{kMaxLargeFiles};
    std::atomic<std::int64_t> threshold_{kLargeFileMinimum};
};

struct ScanOutcome {
    ScanResult result;
    Err err;
};

ScanOutcome scanPathConcurrentWithOptions(const Context& ctx, const std::string& path,
                                          ScanProgress& progress, bool useSpotlight, int topN);

// Whether `path` can be scanned as a folder at all: every mode asks before it starts, so a path
// that is not there ends the run with its name and the reason instead of an empty view.
Err checkScanFolder(const std::string& path);

ScanOutcome scanPathConcurrentWithLimiter(const Context& ctx, const std::string& path,
                                          ScanProgress& progress, bool useSpotlight, int topN,
                                          ScanLimiter* limiter, ScanCachePolicy policy,
                                          ScanPublication& publication);

ScanResult scanSubdirWithCache(const Context& ctx, const std::string& path,
                               LargeFileCollector& largeFiles, ScanLimiter& limiter,
                               ScanProgress& progress, ScanCachePolicy policy,
                               ScanPublication& publication);

void publishLargeFiles(const Context& ctx, const std::vector<FileEntry>& files,
                       LargeFileCollector& collector);

// Several links of one file listed as large files: only the first in walk order stays, the one
// its bytes are credited to.
void keepFirstLinkOfLargeFiles(std::vector<FileEntry>& files);

// A folder's child whose shared data was settled with its siblings'.
struct SettledShare {
    std::string path;
    const SharedRanges* ranges = nullptr;
    bool gaveBack = false;  // a subfolder that gave some of it back
};
// Large files listed by subfolders that gave shared data back to an earlier sibling (`children`
// in walk order): each keeps what is its own once the earlier siblings' data is taken off, and
// leaves the list when that is no longer large.
void settleLargeFiles(std::vector<FileEntry>& files, const std::vector<SettledShare>& children);

}  // namespace tovra::analyze
