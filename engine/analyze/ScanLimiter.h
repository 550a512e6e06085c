#pragma once

// The concurrency bounds of one scan tree and the set of files it has already counted.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/analyze/ExtentCredits.h"
#include "engine/analyze/ScanRecords.h"
#include "engine/analyze/Tasks.h"

namespace tovra::analyze {

// The prints of the folders walked to check cached measurements during one scan: a tree found
// changed is scanned next, and its cached subfolders are then checked against these prints
// instead of being walked again.
class PrintMemo {
  public:
    void put(const std::string& path, const TreePrint& print) {
        std::lock_guard lock(mu_);
        prints_[path] = print;
    }
    std::optional<TreePrint> find(const std::string& path) const {
        std::lock_guard lock(mu_);
        auto it = prints_.find(path);
        return it == prints_.end() ? std::nullopt : std::optional(it->second);
    }

  private:
    mutable std::mutex mu_;
    std::unordered_map<std::string, TreePrint> prints_;
};

// The largest children of the folders a scan measured at levels 2 to `levels` below `root`, kept
// so that the deeper levels of a folder scan are listed from what was just measured.
class KeptChildren {
  public:
    KeptChildren(std::string root, int levels) : root_(std::move(root)), levels_(levels) {}
    bool wanted(const std::string& path) const;
    void put(const std::string& path, const std::vector<DirEntry>& entries);
    std::optional<std::vector<DirEntry>> find(const std::string& path) const;

  private:
    std::string root_;
    int levels_;
    mutable std::mutex mu_;
    std::unordered_map<std::string, std::vector<DirEntry>> kept_;
};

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

    PrintMemo prints;
    std::shared_ptr<KeptChildren> kept;  // none unless the caller lists deeper levels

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

// The processors this process may run on.
int logicalProcessors();
std::size_t entryConcurrency(int requested);

}  // namespace tovra::analyze
