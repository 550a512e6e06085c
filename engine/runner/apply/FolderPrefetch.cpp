/*
 * Reads folders ahead of a tree walk on helper threads, so that the walk can find entries and
 * their stat results already in memory. A path gets a slot in `slots_` through `hint` or as a
 * subfolder found by `list`, and moves from waiting to listing to listed; `pending_` is the stack
 * helpers pop from. The walk collects a folder with `take` or gives it up with `drop`, and either
 * frees the room a finished listing held, so paused helpers go on. `mu_` guards this shared state
 * but is not held while a folder is read.
 */
#include "engine/runner/apply/FolderPrefetch.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "base/Fd.h"
#include "platform/Mounts.h"

namespace tovra::engine {

FolderPrefetch::FolderPrefetch(int helpers, std::size_t held) : limit_(held) {
    for (int i = 0; i < helpers; ++i)
        helpers_.emplace_back([this] { work(); });
}

FolderPrefetch::~FolderPrefetch() {
    {
        std::lock_guard lock(mu_);
        // Set under the lock, so that a helper about to sleep in `work` cannot miss the wake-up
        // and leave the join below hanging.
        stop_ = true;
    }
    cv_.notify_all();
    for (std::thread& t : helpers_)
        t.join();
}

int FolderPrefetch::helpersHere() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // One processor is left for the walk: 4 give 3 helpers, 16 give 7, and 1 or a failed call
    // gives none, when `take` does all the listing.
    const int processors = ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
    return std::clamp(processors - 1, 0, 7);
}

void FolderPrefetch::hint(const std::vector<std::string>& paths) {
    std::lock_guard lock(mu_);
    // The first on top: helpers take the folders the walk comes to soonest first.
    for (auto it = paths.rbegin(); it != paths.rend(); ++it)
        if (slots_.try_emplace(*it).second)
            pending_.push_back(*it);
    cv_.notify_all();
}

void FolderPrefetch::drop(const std::string& path) {
    std::lock_guard lock(mu_);
    auto it = slots_.find(path);
    // A folder being listed keeps its slot, because the thread reading it still has to settle it.
    if (it == slots_.end() || it->second.state == State::listing)
        return;
    if (it->second.listing)
        held_ -= it->second.listing->entries.size();
    slots_.erase(it);
    cv_.notify_all();
}

void FolderPrefetch::settle() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] {
        const bool listing = std::any_of(slots_.begin(), slots_.end(), [](const auto& kv) {
            return kv.second.state == State::listing;
        });
        // Without helpers nothing would empty `pending_`, and at the limit they pause with paths
        // still queued, so neither case may wait for an empty stack.
        return helpers_.empty() || (!listing && (pending_.empty() || held_ >= limit_));
    });
}

std::shared_ptr<const FolderListing> FolderPrefetch::take(const std::string& path, int fd) {
    struct stat self {};
    if (::fstat(fd, &self) != 0)
        return nullptr;
    std::shared_ptr<const FolderListing> listing;
    {
        std::unique_lock lock(mu_);
        auto it = slots_.find(path);
        if (it != slots_.end() && it->second.state == State::listing) {
            cv_.wait(lock, [&] {
                // Looked up again on each wake-up, since a helper that failed has erased the slot.
                it = slots_.find(path);
                return it == slots_.end() || it->second.state != State::listing;
            });
        }
        if (it != slots_.end() && it->second.state == State::listed) {
            listing = std::move(it->second.listing);
            held_ -= listing->entries.size();
            slots_.erase(it);
            cv_.notify_all();
        } else {
            // No helper has it: listed here, and its subfolders are queued for them.
            slots_[path].state = State::listing;
        }
    }
    if (!listing) {
        // Runs with the lock released, because `list` takes `mu_` itself to queue the subfolders.
        listing = list(path, fd);
        std::lock_guard lock(mu_);
        slots_.erase(path);
        cv_.notify_all();
    }
    // A helper opened the folder by its path, which may since lead elsewhere; the listing counts
    // only if it is of the very folder behind `fd`.
    if (!listing || listing->dev != self.st_dev || listing->ino != self.st_ino)
        return nullptr;
    return listing;
}

std::shared_ptr<const FolderListing> FolderPrefetch::list(const std::string& path, int fd,
                                                          std::size_t most) {
    auto listing = std::make_shared<FolderListing>();
    struct stat self {};
    if (::fstat(fd, &self) != 0)
        return nullptr;
    listing->dev = self.st_dev;
    listing->ino = self.st_ino;
    // `closedir` closes the descriptor it was given, so a copy keeps the caller's open. The copy
    // shares the read position, hence the rewind.
    base::UniqueFd copy(::dup(fd));
    DIR* dir = copy.valid() ? ::fdopendir(copy.get()) : nullptr;
    if (!dir)
        return nullptr;
    copy.release();
    ::rewinddir(dir);
    platform::MountIds ids;
    const auto folderId = ids.stat(fd, "", self);
    std::vector<std::string> subfolders;
    while (dirent* d = ::readdir(dir)) {
        const char* n = d->d_name;
        if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)))
            continue;
        if (listing->entries.size() >= most) {
            ::closedir(dir);
            return nullptr;
        }
        FolderListing::Entry e{n, {}, std::nullopt};
        e.mountId = ids.stat(fd, n, e.st);
        // A bind mount can have the same `st_dev` as its parent, so the mount ids must match too.
        // Other entries are still listed, just not read ahead.
        if (e.mountId && S_ISDIR(e.st.st_mode) && e.st.st_dev == self.st_dev &&
            e.mountId == folderId)
            subfolders.push_back(path + "/" + e.name);
        listing->entries.push_back(std::move(e));
    }
    ::closedir(dir);
    std::lock_guard lock(mu_);
    // The first subfolder on top: the walk comes to them in this order.
    for (auto it = subfolders.rbegin(); it != subfolders.rend(); ++it)
        if (slots_.try_emplace(*it).second)
            pending_.push_back(std::move(*it));
    cv_.notify_all();
    return listing;
}

void FolderPrefetch::work() {
    for (;;) {
        std::string path;
        {
            std::unique_lock lock(mu_);
            // The limit is checked before a folder is read: with a limit of 1000 and 999 held, one
            // helper may still add 1000 and reach 1999.
            cv_.wait(lock, [&] { return stop_ || (!pending_.empty() && held_ < limit_); });
            if (stop_)
                return;
            path = std::move(pending_.back());
            pending_.pop_back();
            auto it = slots_.find(path);
            if (it == slots_.end() || it->second.state != State::waiting)
                continue;  // taken by the walk, or dropped
            it->second.state = State::listing;
        }
        // `O_NOATIME` is refused for folders of another owner without privilege, so the open is
        // tried again without it.
        base::UniqueFd fd(
            ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NOATIME));
        if (!fd.valid())
            fd.reset(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        std::shared_ptr<const FolderListing> listing =
            fd.valid() ? list(path, fd.get(), limit_) : nullptr;
        std::lock_guard lock(mu_);
        auto it = slots_.find(path);
        if (it == slots_.end())
            continue;
        if (!listing) {
            slots_.erase(it);  // the walk lists it itself when it comes
        } else {
            held_ += listing->entries.size();
            it->second = {State::listed, std::move(listing)};
        }
        cv_.notify_all();
    }
}

}  // namespace tovra::engine
