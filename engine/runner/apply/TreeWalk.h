#pragma once

// The one walk every removal lists its files with: a top and everything below it, folders after
// their contents, links never followed, and nothing on another mount than the walk's base
// folder. Two binds of one file system share a device number, so the mount is told by its id:
// a folder bind-mounted into a cache or a project is neither listed nor, since an apply removes
// only what was listed, ever emptied.

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/runner/apply/FolderPrefetch.h"
#include "engine/runner/apply/RunRecord.h"
#include "platform/Mounts.h"

namespace tovra::engine {

// The names in an open folder, "." and ".." left out, sorted; none when it cannot be read.
std::vector<std::string> sortedNames(int folderFd);

// The mount a walk or an apply stays on: that of its base folder.
using MountFence = platform::MountFence;

class TreeWalk {
  public:
    struct Visitor {
        // The top as it is, before anything of it; false leaves it out. Optional.
        std::function<bool(const struct stat&)> begin;
        // Each file, link and folder, a folder after its contents.
        std::function<void(const std::string& path, const struct stat&)> entry;
        // A path below the top that stays out, with everything under it. Optional.
        std::function<bool(const std::string& path)> leaveOut;
        // Another mount met at `path`: not entered, nothing of it listed.
        std::function<void(const std::string& path)> mountPoint;
        // A folder that cannot be opened, hence not listed. Optional.
        std::function<void(const std::string& path)> unreadable;
    };

    // `kernelIds`: see platform::MountIds.
    explicit TreeWalk(const std::function<bool()>& interrupted, bool kernelIds = true)
        : interrupted_(interrupted), fence_(kernelIds) {}
    // Folders are taken as `prefetch` lists them ahead where it can (it must outlive the walk);
    // what the walk reports stays the same.
    void prefetchWith(FolderPrefetch* prefetch) { prefetch_ = prefetch; }
    // The folder whose mount the walk stays on; false when it cannot be looked at.
    bool base(int baseFd) { return fence_.reset(baseFd); }
    // `name` in `parentFd`, at `path`; false when it is gone or on another mount.
    bool walk(int parentFd, const std::string& path, const std::string& name, const Visitor& v);
    bool stopped() const { return stopped_; }
    MountFence& fence() { return fence_; }

  private:
    void visit(int parentFd, std::string& path, const char* name, const struct stat& st,
               const Visitor& v);
    // The entries of a folder from a listing made ahead.
    void visitListed(int fd, std::string& path, const FolderListing& listing, const Visitor& v);
    const std::function<bool()>& interrupted_;
    MountFence fence_;
    FolderPrefetch* prefetch_ = nullptr;
    bool stopped_ = false;
};

// The names met of each file that has several. Its space comes back with the last of them
// only, and not at all while one lies outside what is offered; so its bytes count once, on the
// name that completes the set.
class LinkedNames {
  public:
    // Whether `st`, met at `path`, frees its blocks: true for a file of one name.
    bool frees(const std::string& path, const struct stat& st);

  private:
    std::map<std::pair<dev_t, ino_t>, std::set<std::string>> names_;
};

// Records a file or a whole folder into a run record as a dry run measures it.
class TreeRecorder {
  public:
    // `mountPoint` hears of each mount the walk leaves alone.
    TreeRecorder(RecordWriter& writer, const std::function<bool()>& interrupted,
                 std::function<void(const std::string&)> mountPoint)
        : writer_(writer), walk_(interrupted), mountPoint_(std::move(mountPoint)) {}

    bool base(int baseFd) { return walk_.base(baseFd); }
    // `name` in `parentFd`, at `path`; the top must be staged on the writer.
    void record(int parentFd, const std::string& path, const std::string& name, std::size_t top);
    bool stopped() const { return walk_.stopped(); }

  private:
    RecordWriter& writer_;
    TreeWalk walk_;
    std::function<void(const std::string&)> mountPoint_;
    LinkedNames linked_;
};

}  // namespace tovra::engine
