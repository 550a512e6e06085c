#include "engine/analyze/ScanLimiter.h"

#include <algorithm>
#include <thread>

namespace tovra::analyze {

int logicalProcessors() {
    unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : static_cast<int>(n);
}

std::size_t entryConcurrency(int requested) {
    int cpus = std::clamp(logicalProcessors(), 2, 12);
    int want = requested <= 0 ? 12 : requested;
    return static_cast<std::size_t>(std::max(1, std::min(want, cpus)));
}

ScanLimiter::ScanLimiter(int requested)
    : entrySem(entryConcurrency(requested)),
      duSem(static_cast<std::size_t>(std::min(logicalProcessors(), 4))),
      duQueueSem(static_cast<std::size_t>(2 * std::min(logicalProcessors(), 4))),
      fastSem(static_cast<std::size_t>(std::min(logicalProcessors(), 12))) {}

bool ScanLimiter::insertLink(std::uint64_t device, std::uint64_t inode) {
    Key k{device, inode};
    Shard& s = shards_[KeyHash{}(k) % kShards];
    std::lock_guard lock(s.mu);
    return s.links.insert(k).second;
}

std::uint64_t ScanLimiter::claimShared(const SharedRanges& ranges) {
    std::lock_guard lock(sharedMu_);
    return shared_.claim(ranges);
}

}  // namespace tovra::analyze
