#pragma once

// Which file data shared between files (reflinks, snapshots) is credited to. Shared data is known
// by its physical byte ranges on a device. Each measured subtree reports the ranges it counted,
// each byte once; the folder above leaves each byte with the first of its children in walk order
// and takes it off the others, so the split between folders is the same whichever thread read
// which file first.

#include <sys/stat.h>

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "platform/ExtentMaps.h"

namespace tovra::analyze {

struct SharedRange {
    std::uint64_t device = 0, start = 0, end = 0;
    friend bool operator==(const SharedRange&, const SharedRange&) = default;
};
// Sorted by device and start; no two touch.
using SharedRanges = std::vector<SharedRange>;

std::uint64_t bytesOf(const SharedRanges& ranges);

struct FileSharedData {
    SharedRanges ranges;
    // Bytes the file maps more than once itself (blocks deduplicated within it).
    std::uint64_t repeated = 0;
};
// The file's shared extents as ranges, cut at its length: the slack of a last block holds no
// data, and a file never counts more than its length.
FileSharedData sharedDataOf(const struct stat& st, const platform::ExtentMap& map);

class RangeLedger {
  public:
    // Records ranges, claimants in walk order; returns how many of their bytes an earlier
    // claimant holds.
    std::uint64_t claim(const SharedRanges& ranges);
    // How many bytes of `ranges` are claimed, claiming nothing.
    std::uint64_t held(const SharedRanges& ranges);
    // Everything claimed, each byte once; the ledger is empty afterwards.
    SharedRanges take();

  private:
    std::map<std::pair<std::uint64_t, std::uint64_t>, std::uint64_t> claimed_;  // -> end
    // The first claimant's ranges, kept as given until a second one comes: most folders hold
    // shared data in one child only, which then needs no merging at all.
    SharedRanges first_;
    bool any_ = false;
    void spill();
};

}  // namespace tovra::analyze
