#pragma once

// What a measured tree looked like when it was measured: a mark for every folder (its identity
// and times; adding, removing or renaming a name moves its modification time) and for every
// other entry (its identity and change time, which moves whenever its size, its blocks or its
// links do), added up. The sum does not depend on the order the marks were met in, so threads
// fold them in as they go, and a tree that changed anywhere below gives another sum. A cached
// measurement stands for a tree only while a walk of it gives the print it was stored with.

#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <string_view>

namespace tovra::analyze {

struct TreePrint {
    std::uint64_t sum = 0;
    std::uint64_t count = 0;

    void add(std::uint64_t mark) {
        sum += mark;
        ++count;
    }
    void add(const TreePrint& p) {
        sum += p.sum;
        count += p.count;
    }
    friend bool operator==(const TreePrint&, const TreePrint&) = default;
};

// One for several threads.
class SharedPrint {
  public:
    void add(std::uint64_t mark) {
        sum_.fetch_add(mark, std::memory_order_relaxed);
        count_.fetch_add(1, std::memory_order_relaxed);
    }
    void add(const TreePrint& p) {
        sum_.fetch_add(p.sum, std::memory_order_relaxed);
        count_.fetch_add(p.count, std::memory_order_relaxed);
    }
    TreePrint value() const { return {sum_.load(), count_.load()}; }

  private:
    std::atomic<std::uint64_t> sum_{0}, count_{0};
};

std::uint64_t folderMark(const struct stat& st);
std::uint64_t entryMark(const struct stat& st);
// A folder on another file system, never entered.
std::uint64_t mountMark(const struct stat& st);
// A folder that could not be opened: what it holds is unknown, so its own change (a new mode)
// is what tells.
std::uint64_t unreadableMark(const struct stat& st);
// An entry whose information could not be read.
std::uint64_t unstattedMark(std::string_view name);

}  // namespace tovra::analyze
