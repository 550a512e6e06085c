/*
 * Counts a folder's files, reporting at once those that need no extent lookup and queueing the
 * rest until a full batch or finish() has their extents read together.
 */
#include "engine/analyze/FileCounter.h"

namespace tovra::analyze {

FileCounter::FileCounter(int dirFd, ScanLimiter* limiter, LinkCount links, Counted counted,
                         platform::ExtentMaps& maps)
    : dirFd_(dirFd), limiter_(limiter), links_(links), counted_(std::move(counted)), maps_(maps) {}

void FileCounter::add(const std::string& name, const struct stat& st) {
    if (auto known = countWithoutExtents(dirFd_, name, st, limiter_, links_)) {
        counted_(name, st, *known);
        return;
    }
    waiting_.push_back({name, st});
    if (waiting_.size() >= kBatch)
        finish();
}

void FileCounter::finish() {
    if (waiting_.empty())
        return;
    // These pointers borrow from the strings in waiting_, which must not change until the read
    // returns.
    names_.clear();
    for (const Waiting& w : waiting_)
        names_.push_back(w.name.c_str());
    read_.resize(waiting_.size());
    maps_.read(dirFd_, names_, read_);
    // The limiter is not null here: without one, countWithoutExtents settles every file and
    // nothing waits.
    for (std::size_t i = 0; i < waiting_.size(); ++i)
        counted_(waiting_[i].name, waiting_[i].st,
                 countWithExtents(waiting_[i].st, read_[i], *limiter_, links_));
    waiting_.clear();
}

}  // namespace tovra::analyze
