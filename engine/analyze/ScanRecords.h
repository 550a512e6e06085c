#pragma once

// The records every measuring step shares: states, listed children, large files, results, the
// size order, bounded top-N collections, failure records, progress values and the publication
// that ties a scan's side effects to its life.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/Expected.h"
#include "engine/analyze/Context.h"
#include "engine/analyze/ExtentCredits.h"
#include "engine/analyze/LinkCredits.h"
#include "engine/analyze/TreePrint.h"

namespace tovra::analyze {

enum class ScanState : std::uint8_t { complete = 0, partial = 1, unavailable = 2 };

// "complete", "partial", "unavailable"; other values fail with "invalid scan state: %d".
base::Expected<std::string, Error> scanStateText(std::uint8_t value);
std::string scanStateText(ScanState state);  // "unknown" for a value outside the table

using TimePoint = std::chrono::system_clock::time_point;

struct DirEntry {
    ScanState State = ScanState::complete;
    std::string Name;
    std::string Path;
    std::int64_t Size = 0;  // -1: not measured yet
    bool IsDir = false;
    std::optional<TimePoint> LastAccess;
    bool IsMount = false;

    bool hiddenWhenEmpty() const { return Size == 0 && State == ScanState::complete && !IsMount; }
    friend bool operator==(const DirEntry&, const DirEntry&) = default;
};

struct FileEntry {
    std::string Name;
    std::string Path;
    std::int64_t Size = 0;
    friend bool operator==(const FileEntry&, const FileEntry&) = default;
};

// A place a measurement could not read (a folder it could not open, an entry whose information
// it could not read, a measurement cut short by its time limit), with the engine's reason word:
// "no_permission", "timeout" or "failed".
struct SkipNote {
    std::string path;
    std::string reason;
    std::string detail;
    friend bool operator==(const SkipNote&, const SkipNote&) = default;
};
SkipNote skipNoteOf(const std::string& path, const Error& err);

// Every place left unread below a folder, counted, and the first of them in path order named:
// a folder whose size ends in "+" says why.
struct Skips {
    static constexpr std::size_t kNamed = 50;
    std::int64_t count = 0;
    std::vector<SkipNote> notes;

    void add(SkipNote note);
    void add(const Skips& other);
    bool empty() const { return count == 0; }
    friend bool operator==(const Skips&, const Skips&) = default;
};

// Skips gathered by several threads.
class SharedSkips {
  public:
    void add(SkipNote note) {
        std::lock_guard lock(mu_);
        skips_.add(std::move(note));
    }
    void add(const Skips& other) {
        if (other.empty())
            return;
        std::lock_guard lock(mu_);
        skips_.add(other);
    }
    Skips take() {
        std::lock_guard lock(mu_);
        return std::move(skips_);
    }

  private:
    std::mutex mu_;
    Skips skips_;
};

struct ScanResult {
    ScanState State = ScanState::complete;
    std::vector<DirEntry> Entries;
    std::vector<FileEntry> LargeFiles;
    std::int64_t TotalSize = 0;
    // The files whose bytes `TotalSize` counts: each file once however many names it has, those
    // inside folders measured whole included.
    std::int64_t TotalFiles = 0;
    bool dedupedHardlink = false;
    // A file with several hard links lies below: its other links may lie outside, so this
    // result cannot stand in for a scan of the folder inside a larger one.
    bool holdsHardLinks = false;
    bool transientFailure = false;
    // The multiply-linked files counted in `TotalSize`, each once; not kept in the cache.
    std::vector<LinkCredit> links;
    // The shared data counted in `TotalSize`, each byte once.
    SharedRanges shared;
    // The folder and everything below it as the measurement met them; none when the folder
    // could not be read whole (a cancelled or failed measurement).
    std::optional<TreePrint> print;
    Skips skipped;

    // Worth caching: complete, or partial only through permission failures.
    bool persistable() const {
        return State == ScanState::complete || (State == ScanState::partial && !transientFailure);
    }
    friend bool operator==(const ScanResult&, const ScanResult&) = default;
};

// Walk order: a folder's entries by name bytes, each followed by what lies below it.
bool walkOrderBefore(const std::string& a, const std::string& b);

// Larger first; equal sizes by path bytes.
inline bool sizePathBefore(std::int64_t sizeA, const std::string& pathA, std::int64_t sizeB,
                           const std::string& pathB) {
    if (sizeA != sizeB)
        return sizeA > sizeB;
    return pathA < pathB;
}

template <typename T>
bool comesBefore(const T& a, const T& b) {
    return sizePathBefore(a.Size, a.Path, b.Size, b.Path);
}

template <typename T>
void sortBySizePath(std::vector<T>& items);

// Keeps the `limit` elements that come first in the size order. The heap's root is the one
// that would come last, so a newcomer only has to beat it.
template <typename T>
class TopN {
  public:
    explicit TopN(std::size_t limit) : limit_(limit) {}
    // False when the element was dropped.
    bool push(T item);
    std::size_t size() const { return heap_.size(); }
    const T& root() const { return heap_.front(); }
    std::vector<T> takeLargestFirst();

  private:
    std::size_t limit_;
    std::vector<T> heap_;
};

// The first failure and the first one that a retry might not meet again.
class ScanFailures {
  public:
    void record(const Err& err);
    Err err() const;

  private:
    mutable std::mutex mu_;
    Err first_;
    Err firstTransient_;
};

// Shared progress of one scan; the counters only grow.
struct ScanProgress {
    std::atomic<std::int64_t> filesScanned{0};
    std::atomic<std::int64_t> dirsScanned{0};
    std::atomic<std::int64_t> bytesScanned{0};

    void setCurrentPath(std::string path);
    std::string currentPath() const;

  private:
    mutable std::mutex mu_;
    std::string current_;
};

// Side effects of a scan (cache writes, queue sends) go through `commit`, which refuses them
// once the scan was cancelled; `cancel` waits for a running action to finish.
class ScanPublication {
  public:
    // `ownsContext`: cancel() also cancels `ctx`.
    ScanPublication(Context ctx, bool ownsContext) : ctx_(std::move(ctx)), owns_(ownsContext) {}

    const Context& context() const { return ctx_; }
    void cancel();
    Err commit(const std::function<Err()>& action);
    void finish(const std::function<void()>& closing);
    bool cancelling() const { return canceling_.load(); }

  private:
    Context ctx_;
    bool owns_;
    std::mutex mu_;
    std::atomic<bool> canceling_{false};
    bool canceled_ = false;
};

// ---- template definitions ----

template <typename T>
void sortBySizePath(std::vector<T>& items) {
    if (std::is_sorted(items.begin(), items.end(),
                       [](const T& a, const T& b) { return comesBefore(a, b); })) {
        return;
    }
    // Records carry two strings each: sorting pointers and moving each record once is cheaper
    // than the merges moving them all, and keeps equal ones in their order just the same.
    std::vector<T*> order;
    order.reserve(items.size());
    for (T& item : items)
        order.push_back(&item);
    std::stable_sort(order.begin(), order.end(),
                     [](const T* a, const T* b) { return comesBefore(*a, *b); });
    std::vector<T> sorted;
    sorted.reserve(items.size());
    for (T* item : order)
        sorted.push_back(std::move(*item));
    items = std::move(sorted);
}

template <typename T>
bool TopN<T>::push(T item) {
    auto rootFirst = [](const T& a, const T& b) { return comesBefore(a, b); };
    if (heap_.size() < limit_) {
        heap_.push_back(std::move(item));
        std::push_heap(heap_.begin(), heap_.end(), rootFirst);
        return true;
    }
    if (limit_ == 0 || !comesBefore(item, heap_.front()))
        return false;
    std::pop_heap(heap_.begin(), heap_.end(), rootFirst);
    heap_.back() = std::move(item);
    std::push_heap(heap_.begin(), heap_.end(), rootFirst);
    return true;
}

template <typename T>
std::vector<T> TopN<T>::takeLargestFirst() {
    std::vector<T> out(heap_.size());
    auto rootFirst = [](const T& a, const T& b) { return comesBefore(a, b); };
    for (std::size_t i = out.size(); i > 0; --i) {
        std::pop_heap(heap_.begin(), heap_.end(), rootFirst);
        out[i - 1] = std::move(heap_.back());
        heap_.pop_back();
    }
    return out;
}

}  // namespace tovra::analyze
