#pragma once

// Folders listed ahead of a walk by helper threads. A dry run's walk spends nearly all its time
// asking the kernel about each entry one after another; helpers list the folders it will come
// to (their entries and each entry's information), so that the walk itself only opens its
// folders, checks each one is the folder a helper listed, and takes the entries in their order.
// A folder no helper reached yet is listed by the walk as before; a listing that no longer fits
// the folder the walk opened (replaced meanwhile) is left, and the walk lists it itself.

#include <sys/stat.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace tovra::engine {

struct FolderListing {
    dev_t dev = 0;
    ino_t ino = 0;
    struct Entry {
        std::string name;
        struct stat st;
        std::optional<std::uint64_t> mountId;  // none: the entry could not be looked at
    };
    std::vector<Entry> entries;  // in the folder's own order, "." and ".." left out
};

class FolderPrefetch {
  public:
    // `helpers` threads; at most `held` entries wait listed before the walk takes them.
    explicit FolderPrefetch(int helpers, std::size_t held = 32768);
    ~FolderPrefetch();
    FolderPrefetch(const FolderPrefetch&) = delete;
    FolderPrefetch& operator=(const FolderPrefetch&) = delete;

    // Folders the walk will come to in this order (the next tops of a dry run).
    void hint(const std::vector<std::string>& paths);
    // The entries of the folder at `path`, open as `fd`: listed ahead, or now on this thread
    // when no helper has it yet; none when a helper listed another folder there.
    std::shared_ptr<const FolderListing> take(const std::string& path, int fd);
    // A folder the walk will not come to after all (left out, another mount, gone).
    void drop(const std::string& path);
    // Waits until the helpers have listed every folder they know of (or have no room left).
    void settle();

    // The helpers a walk gets here: one per processor this process may run on beside the walk's
    // own, at most 7.
    static int helpersHere();

  private:
    enum class State { waiting, listing, listed };
    struct Slot {
        State state = State::waiting;
        std::shared_ptr<const FolderListing> listing;
    };
    void work();
    // Lists `fd` (open on the folder at `path`) and queues its subfolders for the helpers; none
    // when the folder holds more than `most` entries (a helper leaves such a one to the walk).
    std::shared_ptr<const FolderListing> list(const std::string& path, int fd,
                                              std::size_t most = SIZE_MAX);

    std::mutex mu_;
    std::condition_variable cv_;
    std::unordered_map<std::string, Slot> slots_;
    std::vector<std::string> pending_;  // the next to list on top
    std::size_t held_ = 0, limit_;
    bool stop_ = false;
    std::vector<std::thread> helpers_;
};

}  // namespace tovra::engine
