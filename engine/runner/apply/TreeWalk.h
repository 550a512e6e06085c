#pragma once

// Records a file or a whole folder into a run record as a dry run measures it: every entry
// with its identity, folders after their contents, links never followed, the device never left.

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <utility>

#include "engine/runner/apply/RunRecord.h"

namespace tovra::engine {

class TreeRecorder {
  public:
    TreeRecorder(RecordWriter& writer, const std::function<bool()>& interrupted)
        : writer_(writer), interrupted_(interrupted) {}

    // `name` in `parentFd`, at `path`, as `st` describes it; the top must be staged on the
    // writer. Returns the bytes it takes (a file with several names counted once per walk) and
    // the files and links in it.
    struct Totals {
        std::int64_t bytes = 0, files = 0;
    };
    Totals record(int parentFd, const std::string& path, const std::string& name,
                  const struct stat& st, std::size_t top);
    bool stopped() const { return stopped_; }

  private:
    void visit(int parentFd, std::string& path, const char* name, const struct stat& st,
               std::size_t top, Totals& t);
    RecordWriter& writer_;
    const std::function<bool()>& interrupted_;
    std::set<std::pair<dev_t, ino_t>> linked_;
    bool stopped_ = false;
};

}  // namespace tovra::engine
