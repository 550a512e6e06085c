#pragma once

// The concurrency bounds of one scan tree and the set of files it has already counted.

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <unordered_set>

#include "engine/analyze/ExtentCredits.h"
#include "engine/analyze/Tasks.h"

namespace tovra::analyze {

class ScanLimiter {
  public:
    // `requested` subfolder tasks at most (0 or less: 12), further bounded by the processors.
    explicit ScanLimiter(int requested);

    Semaphore entrySem;    // subfolder scans running as tasks of their own
    Semaphore duSem;       // whole-folder sizings running at once
    Semaphore duQueueSem;  // whole-folder measurements started (waiting or running)
    Semaphore fastSem;     // extra walker tasks of the fast sizing

    bool tryAcquireEntry() { return entrySem.tryAcquire(); }
    void releaseEntry() { entrySem.release(); }

    // Insert-if-absent; true when this call inserted the key.
    bool insertLink(std::uint64_t device, std::uint64_t inode);
    // Marks a file's shared data as counted; returns how many of its bytes were counted before.
    std::uint64_t claimShared(const SharedRanges& ranges);

  private:
    struct Key {
        std::uint64_t a, b;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& k) const { return k.a * 0x9E3779B97F4A7C15ull ^ k.b; }
    };
    struct Shard {
        std::mutex mu;
        std::unordered_set<Key, KeyHash> links;
    };
    static constexpr std::size_t kShards = 32;
    std::array<Shard, kShards> shards_;
    std::mutex sharedMu_;
    RangeLedger shared_;
};

int logicalProcessors();
std::size_t entryConcurrency(int requested);

}  // namespace tovra::analyze
