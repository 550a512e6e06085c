#pragma once

// The files of one folder counted together: those whose shared data must be asked for wait for
// a batch, so that their extents are read with one round of opens and closes for the lot.

#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/analyze/FileRules.h"
#include "platform/ExtentMaps.h"

namespace tovra::analyze {

class FileCounter {
  public:
    using Counted =
        std::function<void(const std::string& name, const struct stat& st, Countable count)>;

    FileCounter(int dirFd, ScanLimiter* limiter, LinkCount links, Counted counted,
                platform::ExtentMaps& maps = platform::systemExtentMaps());

    // Hands the file's count to `counted`, now or when its batch is read. Files waiting for
    // their extents claim their shared data (or hand it to the caller) in the order they were
    // added, so the first in walk order is credited with it, as when files are counted one by one.
    void add(const std::string& name, const struct stat& st);
    // Counts the files still waiting. Call it while the folder's descriptor is open; files not
    // counted by then are dropped (a walk that stops early).
    void finish();

  private:
    struct Waiting {
        std::string name;
        struct stat st;
    };
    // Files held back at most: several rounds of opens for the extent reader, little memory.
    static constexpr std::size_t kBatch = 256;

    int dirFd_;
    ScanLimiter* limiter_;
    LinkCount links_;
    Counted counted_;
    platform::ExtentMaps& maps_;
    std::vector<Waiting> waiting_;
    std::vector<const char*> names_;
    std::vector<platform::ExtentMap> read_;
};

}  // namespace tovra::analyze
