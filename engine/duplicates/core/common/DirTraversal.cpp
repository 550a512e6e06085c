#include "engine/duplicates/core/common/DirTraversal.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <iterator>
#include <mutex>
#include <numeric>
#include <thread>

#include "engine/duplicates/core/common/Diagnostics.h"
#include "engine/duplicates/core/common/EntryChecks.h"
#include "engine/duplicates/core/common/ProgressStopHandler.h"
#include "engine/duplicates/core/common/Threads.h"
#include "engine/duplicates/core/helpers/Log.h"

namespace tovra::finder {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTraversalLog = "tovra_finder_core::common::dir_traversal";
constexpr std::size_t kEntriesPerPart = 1024;
constexpr std::size_t kWalkThreads = 8;

struct FolderResult {
    std::vector<fs::path> sub_folders;
    std::vector<std::string> warnings;
    // The folder itself, when it could not be read for want of permission.
    RefusedFolders unreadable;
    std::vector<FileEntry> files;
    // The files' names, in the listing that holds them, until the files are sorted.
    std::vector<std::string_view> names;
};

// Byte order of the paths, which for valid UTF-8 is the order of the characters too.
void sort_by_path_text(std::vector<FileEntry>& files) {
    std::stable_sort(files.begin(), files.end(),
                     [](const FileEntry& a, const FileEntry& b) { return a.path < b.path; });
}

// A folder's files in the byte order of their names, which is that of their paths. The names lie
// side by side in the folder's listing; sorting the records by their paths compared text spread
// over the heap and moved whole records at every step. The records are then put in that order
// where they stand, cycle by cycle: a sorted copy made them all twice for a moment.
void sort_by_name(FolderResult& result) {
    const std::size_t count = result.files.size();
    if (count >= 2) {
        std::vector<std::uint32_t> order(count);
        std::iota(order.begin(), order.end(), 0u);
        std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
            return result.names[a] < result.names[b];
        });
        // Place i takes the record at order[i]; a place done is marked by order[i] == i.
        for (std::uint32_t start = 0; start < count; ++start) {
            if (order[start] == start) {
                continue;
            }
            FileEntry held = std::move(result.files[start]);
            std::uint32_t at = start;
            for (std::uint32_t from = order[at]; from != start; from = order[at]) {
                result.files[at] = std::move(result.files[from]);
                order[at] = at;
                at = from;
            }
            result.files[at] = std::move(held);
            order[at] = at;
        }
    }
    std::vector<std::string_view>().swap(result.names);
}

enum class EntryKind { Link, File, Folder, Other, Unknown };

EntryKind kind_of(const DirEntry& entry) {
    switch (entry.d_type) {
        case DT_LNK:
            return EntryKind::Link;
        case DT_REG:
            return EntryKind::File;
        case DT_DIR:
            return EntryKind::Folder;
        case DT_UNKNOWN:
            break;
        default:
            return EntryKind::Other;
    }
    struct stat st {};
    if (::lstat(entry.full_path().c_str(), &st) != 0) {
        return EntryKind::Unknown;
    }
    if (S_ISLNK(st.st_mode)) {
        return EntryKind::Link;
    }
    if (S_ISREG(st.st_mode)) {
        return EntryKind::File;
    }
    return S_ISDIR(st.st_mode) ? EntryKind::Folder : EntryKind::Other;
}

// Examines the listing's items [begin, end) into `out`; false when a stop came.
bool examine_items(const DirListing& listing, std::size_t begin, std::size_t end,
                   const fs::path& folder, const FolderPatterns& patterns, const WalkSettings& s,
                   const platform::CloudFiles& cloud_files, FolderResult& out,
                   std::atomic<uint64_t>& entries_counter) {
    uint64_t count = 0;
    for (std::size_t i = begin; i < end; ++i) {
        if (s.stop_flag->load(std::memory_order_relaxed)) {
            return false;
        }
        auto entry = common_get_entry_data(listing.items()[i], out.warnings, folder);
        if (!entry) {
            continue;
        }
        const std::size_t files_before = out.files.size();
        switch (kind_of(*entry)) {
            case EntryKind::Link:
                if (s.collect == CollectMode::Symlinks) {
                    ++count;
                    process_symlink_in_symlink_mode(*entry, out.warnings, out.files, s.extensions,
                                                    s.directories, s.excluded_items);
                }
                break;
            case EntryKind::File:
                ++count;
                if (s.collect == CollectMode::Files) {
                    process_file_in_file_mode(*entry, out.warnings, out.files, s.extensions,
                                              s.directories, patterns, cloud_files, s.min_file_size,
                                              s.max_file_size);
                }
                break;
            case EntryKind::Folder:
                process_dir_in_file_symlink_mode(s.recurse_into_subfolders, *entry, s.directories,
                                                 out.sub_folders, out.warnings, patterns);
                break;
            case EntryKind::Other:
            case EntryKind::Unknown:
                break;
        }
        if (out.files.size() != files_before) {
            out.names.push_back(entry->name);
        }
    }
    entries_counter.fetch_add(count, std::memory_order_relaxed);
    return true;
}

// One folder of the walk, from the moment its parent finds it until the merge has taken its files.
struct WalkFolder {
    explicit WalkFolder(fs::path path) : folder(std::move(path)) {}
    fs::path folder;
    FolderResult result;
    // A folder of many entries is examined in parts side by side (a manual section of 17,000
    // pages), so that one folder does not keep the other threads waiting; the listing and the
    // patterns live here until its last part ends.
    std::optional<DirListing> listing;
    std::optional<FolderPatterns> patterns;
    std::vector<FolderResult> parts;
    std::atomic<std::size_t> parts_left{0};
    std::atomic<bool> part_stopped{false};
    std::vector<std::unique_ptr<WalkFolder>> children;
    bool stopped = false;
    bool done = false;  // under the walk's mutex
};

constexpr std::size_t kWholeFolder = SIZE_MAX;

// The walk's folders are read by a fixed set of threads taking work from one queue in the order
// it was found, which is nearly the order the merge takes it in. No level waits for its slowest
// folder before the next level starts: the merge alone keeps to the breadth-first order, taking
// each folder's files when that folder is done, while the threads read ahead.
class FolderWalk {
  public:
    FolderWalk(const WalkSettings& s, const platform::CloudFiles& cloud_files,
               std::atomic<uint64_t>& entries_counter)
        : s_(s), cloud_files_(cloud_files), counter_(entries_counter) {}

    // Walks from the roots, handing each folder's results to `take` in breadth-first order on the
    // calling thread; false when a stop came. Without `read_ahead` a folder is read only after
    // `take` has had its parent, for a `take` that may look at what the walk has not reached.
    bool run(const std::vector<fs::path>& roots, bool read_ahead,
             const std::function<void(FolderResult&)>& take) {
        read_ahead_ = read_ahead;
        std::deque<std::unique_ptr<WalkFolder>> order;
        for (const fs::path& root : roots) {
            order.push_back(std::make_unique<WalkFolder>(root));
            queue_.push_back({order.back().get(), kWholeFolder});
        }
        // Past eight threads the walk ends no sooner (the merge and the file system's own locks
        // set its pace), and each thread more reads further ahead of the merge, holding what it
        // read, in a heap of its own, until the merge takes it.
        const std::size_t count =
            std::clamp<std::size_t>(threads::get_working_threads(), 1, kWalkThreads);
        std::vector<std::thread> workers;
        workers.reserve(count);
        bool completed = true;
        try {
            for (std::size_t i = 0; i < count; ++i) {
                workers.emplace_back([this] { work(); });
            }
            while (!order.empty()) {
                WalkFolder& head = *order.front();
                {
                    std::unique_lock lock(mutex_);
                    done_signal_.wait(lock, [&] { return head.done || failure_; });
                    if (failure_) {
                        break;
                    }
                }
                if (head.stopped || s_.stop_flag->load()) {
                    completed = false;
                    break;
                }
                take(head.result);
                if (!read_ahead_ && !head.children.empty()) {
                    queue_children(head);
                }
                for (auto& child : head.children) {
                    order.push_back(std::move(child));
                }
                order.pop_front();
            }
        } catch (...) {
            close_and_join(workers);
            throw;
        }
        close_and_join(workers);
        if (failure_) {
            std::rethrow_exception(failure_);
        }
        return completed;
    }

  private:
    struct Task {
        WalkFolder* folder;
        std::size_t part;  // kWholeFolder: list and examine the folder
    };

    void close_and_join(std::vector<std::thread>& workers) {
        {
            std::lock_guard lock(mutex_);
            closing_ = true;
        }
        work_signal_.notify_all();
        for (std::thread& worker : workers) {
            worker.join();
        }
    }

    void work() {
        threads::use_own_credentials();
        for (;;) {
            Task task{};
            {
                std::unique_lock lock(mutex_);
                work_signal_.wait(lock, [&] { return closing_ || !queue_.empty(); });
                if (closing_) {
                    return;
                }
                task = queue_.front();
                queue_.pop_front();
            }
            try {
                if (task.part == kWholeFolder) {
                    read_folder(*task.folder);
                } else {
                    examine_part(*task.folder, task.part);
                }
            } catch (...) {
                std::lock_guard lock(mutex_);
                if (!failure_) {
                    failure_ = std::current_exception();
                }
                done_signal_.notify_all();
            }
        }
    }

    void read_folder(WalkFolder& f) {
        int error = 0;
        std::vector<std::string> opening;
        auto listing = common_read_dir(f.folder, opening, &error);
        auto& said =
            error == EACCES || error == EPERM ? f.result.unreadable.warnings : f.result.warnings;
        std::move(opening.begin(), opening.end(), std::back_inserter(said));
        if (!listing) {
            if (error == EACCES || error == EPERM) {
                f.result.unreadable.folders.push_back(f.folder);
            }
            finish(f, false);
            return;
        }
        const std::size_t size = listing->items().size();
        if (size <= kEntriesPerPart) {
            const FolderPatterns patterns(s_.excluded_items, f.folder.native());
            f.result.files.reserve(size);
            f.result.names.reserve(size);
            const bool completed = examine_items(*listing, 0, size, f.folder, patterns, s_,
                                                 cloud_files_, f.result, counter_);
            if (completed) {
                sort_by_name(f.result);
            }
            finish(f, !completed);
            return;
        }
        const std::size_t parts = (size + kEntriesPerPart - 1) / kEntriesPerPart;
        f.listing.emplace(std::move(*listing));
        f.patterns.emplace(s_.excluded_items, f.folder.native());
        f.parts.resize(parts);
        f.parts_left.store(parts, std::memory_order_relaxed);
        {
            // Ahead of the other folders: the merge will wait for this one first.
            std::lock_guard lock(mutex_);
            for (std::size_t part = parts; part-- > 0;) {
                queue_.push_front({&f, part});
            }
        }
        work_signal_.notify_all();
    }

    void examine_part(WalkFolder& f, std::size_t part) {
        const std::size_t size = f.listing->items().size();
        const std::size_t begin = part * kEntriesPerPart;
        if (!examine_items(*f.listing, begin, std::min(size, begin + kEntriesPerPart), f.folder,
                           *f.patterns, s_, cloud_files_, f.parts[part], counter_)) {
            f.part_stopped.store(true, std::memory_order_relaxed);
        }
        if (f.parts_left.fetch_sub(1, std::memory_order_acq_rel) != 1) {
            return;
        }
        f.result.files.reserve(size);
        for (FolderResult& done : f.parts) {
            std::move(done.files.begin(), done.files.end(), std::back_inserter(f.result.files));
            f.result.names.insert(f.result.names.end(), done.names.begin(), done.names.end());
            std::move(done.sub_folders.begin(), done.sub_folders.end(),
                      std::back_inserter(f.result.sub_folders));
            std::move(done.warnings.begin(), done.warnings.end(),
                      std::back_inserter(f.result.warnings));
        }
        f.parts.clear();
        const bool stopped = f.part_stopped.load(std::memory_order_relaxed);
        if (!stopped) {
            sort_by_name(f.result);  // while the listing holds the names
        }
        f.patterns.reset();
        f.listing.reset();
        finish(f, stopped);
    }

    // Queues the folder's sub-folders and hands it, its files sorted, to the merge.
    void finish(WalkFolder& f, bool stopped) {
        std::vector<std::string_view>().swap(f.result.names);  // the listing is let go
        if (!stopped) {
            f.children.reserve(f.result.sub_folders.size());
            for (fs::path& sub : f.result.sub_folders) {
                f.children.push_back(std::make_unique<WalkFolder>(std::move(sub)));
            }
            f.result.sub_folders.clear();
        }
        const bool queue_now = read_ahead_ && !stopped && !f.children.empty();
        if (queue_now) {
            queue_children(f);
        }
        {
            std::lock_guard lock(mutex_);
            f.stopped = stopped;
            f.done = true;
        }
        done_signal_.notify_one();
    }

    void queue_children(WalkFolder& f) {
        {
            std::lock_guard lock(mutex_);
            for (auto& child : f.children) {
                queue_.push_back({child.get(), kWholeFolder});
            }
        }
        work_signal_.notify_all();
    }

    const WalkSettings& s_;
    const platform::CloudFiles& cloud_files_;
    std::atomic<uint64_t>& counter_;
    std::mutex mutex_;
    std::condition_variable work_signal_;
    std::condition_variable done_signal_;
    std::deque<Task> queue_;
    bool closing_ = false;
    bool read_ahead_ = true;
    std::exception_ptr failure_;
};

}  // namespace

namespace detail {

std::optional<std::vector<std::string>> run_walk(
    const WalkSettings& s, bool read_ahead,
    const std::function<void(std::vector<FileEntry>&)>& merge, RefusedFolders* unreadable) {
    log_line(LogLevel::Debug, kTraversalLog, "run(collecting files/dirs)");
    auto start = std::chrono::steady_clock::now();
    auto done = [&] {
        if (log_enabled(LogLevel::Debug)) {
            log_line(LogLevel::Debug, kTraversalLog,
                     "run(collecting files/dirs): Done in " +
                         format_duration(std::chrono::steady_clock::now() - start));
        }
    };
    if (s.tool_type == ToolType::None) {
        fatal_stop("Tool type cannot be None");
    }
    std::vector<std::string> warnings;
    uint8_t stage = s.tool_type == ToolType::EmptyFolders ? 3 : 2;
    ProgressThreadHandler progress = prepare_thread_handler_common(
        s.progress_sender, StageCodes{stage, static_cast<uint8_t>(s.checking_method), 0}, 0, 0);
    std::atomic<uint64_t>& counter = progress.entries_counter();

    const platform::CloudFiles cloud_files = platform::CloudFiles::fromEnvironment();
    std::vector<FileEntry> named;
    for (auto it = s.start_files.rbegin(); it != s.start_files.rend(); ++it) {
        auto metadata = common_get_metadata_from_path(*it, warnings);
        if (!metadata || !S_ISREG(metadata->st_mode)) {
            continue;
        }
        counter.fetch_add(1, std::memory_order_relaxed);
        if (s.collect == CollectMode::Files) {
            process_file_in_file_mode_path_check(*it, *metadata, warnings, named, s.extensions,
                                                 s.excluded_items, s.directories, cloud_files,
                                                 s.min_file_size, s.max_file_size);
        }
    }
    sort_by_path_text(named);
    merge(named);

    uint64_t collected = 0;
    FolderWalk walk(s, cloud_files, counter);
    const bool stopped = !walk.run(s.start_folders, read_ahead, [&](FolderResult& result) {
        collected += result.files.size();
        merge(result.files);
        std::move(result.warnings.begin(), result.warnings.end(), std::back_inserter(warnings));
        if (unreadable) {
            auto& [folders, texts] = result.unreadable;
            std::move(folders.begin(), folders.end(), std::back_inserter(unreadable->folders));
            std::move(texts.begin(), texts.end(), std::back_inserter(unreadable->warnings));
        } else {
            std::move(result.unreadable.warnings.begin(), result.unreadable.warnings.end(),
                      std::back_inserter(warnings));
        }
        result = FolderResult{};
    });
    progress.join_thread();
    if (stopped) {
        done();
        return std::nullopt;
    }
    if (log_enabled(LogLevel::Debug)) {
        log_line(LogLevel::Debug, kTraversalLog,
                 "Collected " + std::to_string(collected + named.size()) + " files");
    }
    done();
    return warnings;
}

}  // namespace detail

void keep_walk_warnings(CommonToolData& tool, const std::vector<std::string>& warnings,
                        const RefusedFolders& unreadable) {
    tool.messages.warnings.insert(tool.messages.warnings.end(), warnings.begin(), warnings.end());
    tool.messages.warnings.insert(tool.messages.warnings.end(), unreadable.warnings.begin(),
                                  unreadable.warnings.end());
    tool.not_compared.insert(tool.not_compared.end(), warnings.begin(), warnings.end());
    tool.unreadable_folders.insert(tool.unreadable_folders.end(), unreadable.folders.begin(),
                                   unreadable.folders.end());
}

bool walk_each_folder(CommonToolData& tool, CheckingMethod method, const StopFlag& stop,
                      const ProgressSender* sender,
                      const std::function<void(std::vector<FileEntry>&)>& take) {
    WalkSettings settings = DirTraversalBuilder<>()
                                .common_data(tool)
                                .stop_flag(stop)
                                .progress_sender(sender)
                                .checking_method(method)
                                .settings();
    RefusedFolders unreadable;
    auto warnings = detail::run_walk(
        settings, true,
        [&](std::vector<FileEntry>& files) {
            if (!files.empty()) {
                take(files);
            }
        },
        &unreadable);
    if (!warnings) {
        return false;
    }
    keep_walk_warnings(tool, *warnings, unreadable);
    return true;
}

std::optional<FileIdentity> inode(const FileEntry& entry) {
    struct stat st {};
    if (::stat(entry.path.c_str(), &st) != 0) {
        return std::nullopt;
    }
    return FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

std::vector<FileEntry> take_1_per_inode(
    std::pair<std::optional<FileIdentity>, std::vector<FileEntry>> group) {
    if (group.first && group.second.size() > 1) {
        group.second.resize(1);
    }
    return std::move(group.second);
}

}  // namespace tovra::finder
