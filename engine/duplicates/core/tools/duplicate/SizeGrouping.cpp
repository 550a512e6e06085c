#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/duplicates/core/common/ProgressStopHandler.h"
#include "engine/duplicates/core/common/Threads.h"
#include "engine/duplicates/core/tools/duplicate/DuplicateFinder.h"
#include "engine/duplicates/core/tools/duplicate/ReferenceFolders.h"
#include "engine/duplicates/core/tools/duplicate/StepLog.h"

namespace tovra::finder {
namespace {
constexpr std::string_view kTarget = "tovra_finder_core::tools::duplicate::core";

// Groups the walk's folders of files by size on threads of its own, beside the walk.
class SizeSharding {
  public:
    SizeSharding() {
        // Half the cores at most: the walk beside them needs the rest (all cores made both slower).
        const std::size_t count = std::clamp<std::size_t>(threads::get_working_threads() / 2, 1, 4);
        shards_.resize(count);
        try {
            for (std::size_t s = 0; s < count; ++s) {
                threads_.emplace_back([this, s] { run(s); });
            }
        } catch (...) {
            join();
            throw;
        }
    }
    ~SizeSharding() { join(); }
    SizeSharding(const SizeSharding&) = delete;
    SizeSharding& operator=(const SizeSharding&) = delete;

    void add(std::vector<FileEntry> files) {
        {
            std::lock_guard lock(mutex_);
            folders_.push_back(std::make_unique<Folder>(std::move(files), shards_.size()));
        }
        added_.notify_all();
    }

    // Waits for the threads; the sizes in ascending order, each with its files in walk order.
    std::vector<std::pair<std::uint64_t, DuplicateGroup>> finish() {
        join();
        if (failure_) {
            std::rethrow_exception(std::exchange(failure_, nullptr));
        }
        std::vector<std::pair<std::uint64_t, DuplicateGroup>> sizes;
        std::size_t count = 0;
        for (const Shard& shard : shards_) {
            count += shard.size();
        }
        sizes.reserve(count);
        for (Shard& shard : shards_) {
            for (auto& [size, files] : shard) {
                sizes.emplace_back(size, std::move(files));
            }
            Shard().swap(shard);
        }
        std::sort(sizes.begin(), sizes.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        return sizes;
    }

  private:
    using Shard = std::unordered_map<std::uint64_t, DuplicateGroup>;

    void join() {
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
        }
        added_.notify_all();
        for (std::thread& thread : threads_) {
            thread.join();
        }
        threads_.clear();
    }

    struct Folder {
        Folder(std::vector<FileEntry> f, std::size_t shards) : files(std::move(f)), left(shards) {}
        std::vector<FileEntry> files;
        std::atomic<std::size_t> left;  // shards yet to pass it
    };

    void run(std::size_t shard) {
        try {
            Shard& groups = shards_[shard];
            const std::size_t count = shards_.size();
            for (std::size_t next = 0;; ++next) {
                Folder* folder = nullptr;
                {
                    std::unique_lock lock(mutex_);
                    added_.wait(lock, [&] { return closed_ || next < folders_.size(); });
                    if (next == folders_.size()) {
                        return;
                    }
                    folder = folders_[next].get();
                }
                for (FileEntry& file : folder->files) {
                    if (file.size % count == shard) {
                        groups[file.size].push_back(into_duplicate_entry(std::move(file)));
                    }
                }
                if (folder->left.fetch_sub(1, std::memory_order_acq_rel) == 1) {
                    std::vector<FileEntry>().swap(folder->files);
                }
            }
        } catch (...) {
            std::lock_guard lock(mutex_);
            if (!failure_) {
                failure_ = std::current_exception();
            }
        }
    }

    std::vector<Shard> shards_;
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable added_;
    std::vector<std::unique_ptr<Folder>> folders_;
    bool closed_ = false;
    std::exception_ptr failure_;
};

}  // namespace

DuplicateFinder::DuplicateFinder(DuplicateSearchParameters parameters) : params(parameters) {}

std::string prehash_cache_file_name() {
    return "cache_duplicates_" + std::string(hash_type_name(kPrehashType)) + "_prehash_" +
           std::to_string(kDuplicateCacheVersion) + ".bin";
}

std::string full_hash_cache_file_name(HashType type) {
    return "cache_duplicates_" + std::string(hash_type_name(type)) + "_" +
           std::to_string(kDuplicateCacheVersion) + ".bin";
}

bool DuplicateFinder::check_files_size(const StopFlag& stop_flag,
                                       const ProgressSender* progress_sender) {
    StepLog step(kTarget, "check_files_size");
    // The files are grouped by size while the walk reads on, by a few threads that each own the
    // sizes of one remainder: each takes the folders in walk order, so a size's files stay in walk
    // order, and a folder's records are let go once all have passed it, so that no record is held
    // twice for long.
    SizeSharding sharding;
    const bool walked =
        walk_each_folder(common_data, CheckingMethod::Size, stop_flag, progress_sender,
                         [&](std::vector<FileEntry>& files) { sharding.add(std::move(files)); });
    std::vector<std::pair<std::uint64_t, DuplicateGroup>> sizes = sharding.finish();
    if (!walked) {
        return true;
    }
    std::uint64_t files_before = 0;
    for (const auto& [size, files] : sizes) {
        files_before += files.size() >= 2 ? files.size() : 0;
    }
    auto filter_start = std::chrono::steady_clock::now();

    auto progress =
        prepare_thread_handler_common(progress_sender, StageCodes{11, 0, 0}, sizes.size(), 0);
    const bool per_inode = common_data.one_path_per_inode;
    const std::atomic<bool>& stop = *stop_flag;
    // Sizes side by side; each step only moves records (the hard-link filter uses the identity
    // the walk read). An empty group marks a dropped size.
    threads::parallel_for_each_index(sizes.size(), 256, [&](std::size_t i) {
        if (stop.load(std::memory_order_relaxed)) {
            return false;
        }
        progress.entries_counter().fetch_add(1, std::memory_order_relaxed);
        DuplicateGroup& files = sizes[i].second;
        if (per_inode && files.size() > 1) {
            files = filter_hard_links(std::move(files));
        }
        if (files.size() < 2) {
            DuplicateGroup().swap(files);
        }
        return true;
    });
    std::map<std::uint64_t, DuplicateGroup> groups;
    std::uint64_t files_after = 0;
    for (auto& [size, files] : sizes) {
        if (!files.empty()) {
            files_after += files.size();
            groups.emplace_hint(groups.end(), size, std::move(files));
        }
    }
    size_groups = std::move(groups);
    progress.join_thread();
    if (log_enabled(LogLevel::Debug)) {
        log_debug(kTarget, "check_file_size - filtered hard links in " +
                               format_duration(std::chrono::steady_clock::now() - filter_start) +
                               ", removed " + std::to_string(files_before - files_after) +
                               " hardlinks (" + std::to_string(files_before) + " -> " +
                               std::to_string(files_after) + ")");
    }
    if (stop.load()) {
        return true;
    }

    {
        StepLog reference_step(kTarget, "filter_reference_folders_by_size");
        if (common_data.reference_folders_in_use &&
            params.checking_method == CheckingMethod::Size) {
            move_through_reference_folders(
                common_data.directories, size_groups, referenced_size_groups,
                [](const ReferencedGroup& pair) { return pair.first.size; });
        }
    }

    GroupTally tally;
    if (common_data.reference_folders_in_use) {
        for (const auto& [size, pair] : referenced_size_groups) {
            tally.add(pair, size);
        }
    } else {
        for (const auto& [size, group] : size_groups) {
            tally.add(group, size);
        }
    }
    information.size_group_count += tally.groups;
    information.size_duplicate_count += tally.duplicates;
    information.size_wasted_bytes += tally.wasted_bytes;
    if (log_enabled(LogLevel::Debug)) {
        std::uint64_t files = 0, referenced_files = 0;
        for (const auto& [size, group] : size_groups) {
            files += group.size();
        }
        for (const auto& [size, pair] : referenced_size_groups) {
            referenced_files += pair.second.size();
        }
        log_debug(kTarget, "check_file_size - after calculating size stats/duplicates, found in " +
                               std::to_string(size_groups.size()) + " groups, " +
                               std::to_string(files) + " files with same size | referenced " +
                               std::to_string(referenced_size_groups.size()) + " groups, " +
                               std::to_string(referenced_files) + " files");
    }
    return false;
}

}  // namespace tovra::finder
