/*
 * Sets how many tasks one scan may run and keeps what its threads share: counted links, claimed
 * ranges and kept child lists. The bounds come from the processor count, read once per process,
 * and the shared state is guarded by mutexes.
 */
#include "engine/analyze/ScanLimiter.h"

#include <sched.h>

#include <algorithm>
#include <thread>

namespace tovra::analyze {

int logicalProcessors() {
    // Those of the affinity mask: a run held to a few cores starts no more threads than it has.
    static const int n = [] {
        cpu_set_t set;
        CPU_ZERO(&set);
        if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
            return CPU_COUNT(&set);
        const unsigned all = std::thread::hardware_concurrency();
        return all == 0 ? 1 : static_cast<int>(all);
    }();
    return n;
}

// A request of 0 on 16 processors gives 12, and so does 20. A single processor still counts as
// two, unless 1 is requested.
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

bool KeptChildren::wanted(const std::string& path) const {
    if (path.size() <= root_.size() || path.compare(0, root_.size(), root_) != 0)
        return false;
    // A match on characters is not enough: with root "/home/u", "/home/u2/x" is refused because no
    // slash follows. With 3 levels, "/home/u/a" is level 1 and refused, "/home/u/a/b" is level 2
    // and kept.
    const std::size_t from = root_.back() == '/' ? root_.size() : root_.size() + 1;
    if (from > path.size() || (root_.back() != '/' && path[root_.size()] != '/'))
        return false;
    const int level =
        1 + static_cast<int>(std::count(path.begin() + static_cast<long>(from), path.end(), '/'));
    return level >= 2 && level <= levels_;
}

void KeptChildren::put(const std::string& path, const std::vector<DirEntry>& entries) {
    std::lock_guard lock(mu_);
    kept_[path] = entries;
}

std::optional<std::vector<DirEntry>> KeptChildren::find(const std::string& path) const {
    std::lock_guard lock(mu_);
    auto it = kept_.find(path);
    return it == kept_.end() ? std::nullopt : std::optional(it->second);
}

bool ScanLimiter::insertLink(std::uint64_t device, std::uint64_t inode) {
    Key k{device, inode};
    // The key picks one of 32 shards, so threads inserting different links seldom wait for the
    // same mutex.
    Shard& s = shards_[KeyHash{}(k) % kShards];
    std::lock_guard lock(s.mu);
    return s.links.insert(k).second;
}

std::uint64_t ScanLimiter::claimShared(const SharedRanges& ranges) {
    std::lock_guard lock(sharedMu_);
    return shared_.claim(ranges);
}

}  // namespace tovra::analyze
