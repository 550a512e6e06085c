#include <algorithm>
#include <chrono>
#include <cstddef>
#include <iterator>
#include <new>
#include <utility>
#include <vector>

#include "engine/duplicates/core/common/ProgressStopHandler.h"
#include "engine/duplicates/core/common/SystemMemory.h"
#include "engine/duplicates/core/common/Threads.h"
#include "engine/duplicates/core/tools/duplicate/DuplicateFinder.h"
#include "engine/duplicates/core/tools/duplicate/ReferenceFolders.h"
#include "engine/duplicates/core/tools/duplicate/StepLog.h"

namespace tovra::finder {
namespace {}

DuplicateFinder::DuplicateFinder(DuplicateSearchParameters parameters) : params(parameters) {}

std::string prehash_cache_file_name() {
    return "cache_duplicates_" + std::string(hash_type_name(kPrehashType)) + "_prehash_" +
           std::to_string(kDuplicateCacheVersion) + ".bin";
}

std::string full_hash_cache_file_name(HashType type) {
    return "cache_duplicates_" + std::string(hash_type_name(type)) + "_" +
           std::to_string(kDuplicateCacheVersion) + ".bin";
}

namespace {

// The walk's files of the sizes that fall to one bucket, in walk order, in blocks each mapped
// once: no record moves as the bucket grows, a block costs only the pages its records fill (a
// bucket holds less than a page it does not use), and a bucket let go frees its memory at once.
// On the heap, the buckets let go during the grouping left their room in the heap of the thread
// that had walked, while the groups were made in the heaps of the pool's threads: for a moment
// the records were held twice.
class SizeBucket {
  public:
    void push(FileEntry&& entry) {
        if (blocks_.empty() || blocks_.back().size() == kBlockRecords) {
            blocks_.emplace_back().reserve(kBlockRecords);
        }
        blocks_.back().push_back(std::move(entry));
        ++size_;
    }
    std::size_t size() const { return size_; }
    FileEntry& operator[](std::size_t i) { return blocks_[i / kBlockRecords][i % kBlockRecords]; }
    void release() {
        std::vector<Block>().swap(blocks_);
        size_ = 0;
    }

  private:
    static constexpr std::size_t kBlockRecords = 8192;
    using Block = std::vector<FileEntry, MappedAllocator<FileEntry>>;
    std::vector<Block> blocks_;
    std::size_t size_ = 0;
};

constexpr unsigned kSizeBucketBits = 8;
constexpr std::size_t kSizeBuckets = std::size_t{1} << kSizeBucketBits;

std::size_t bucket_of(std::uint64_t size) {
    return static_cast<std::size_t>((size * 0x9E37'79B9'7F4A'7C15ull) >> (64 - kSizeBucketBits));
}

}  // namespace

bool DuplicateFinder::check_files_size(const StopFlag& stop_flag,
                                       const ProgressSender* progress_sender) {
    StepLog step(kDuplicateTarget, "check_files_size");
    // Each folder's files go to buckets by size as the walk hands them over, and the buckets are
    // grouped side by side after it, each let go as soon as its groups are made: the records are
    // never all held twice, as the walk's and as their groups'.
    std::vector<SizeBucket> buckets(kSizeBuckets);
    if (!walk_each_folder(common_data, CheckingMethod::Size, stop_flag, progress_sender,
                          [&](std::vector<FileEntry>& files) {
                              for (FileEntry& file : files) {
                                  buckets[bucket_of(file.size)].push(std::move(file));
                              }
                          })) {
        return true;
    }
    // The walk's threads are gone; what they held free would stay beside the groups.
    give_back_free_heap();
    auto filter_start = std::chrono::steady_clock::now();
    // Per bucket, its files as (size, place in the bucket) sorted: each size's files stand
    // together in walk order. Then the runs of two or more files of one size.
    struct Sorted {
        std::vector<std::pair<std::uint64_t, std::uint32_t>> keys;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> runs;
        std::uint64_t distinct_sizes = 0;
    };
    std::vector<Sorted> sorted(kSizeBuckets);
    threads::parallel_for_each_index(kSizeBuckets, 1, [&](std::size_t b) {
        SizeBucket& bucket = buckets[b];
        Sorted& out = sorted[b];
        out.keys.resize(bucket.size());
        for (std::size_t i = 0; i < bucket.size(); ++i) {
            out.keys[i] = {bucket[i].size, static_cast<std::uint32_t>(i)};
        }
        std::sort(out.keys.begin(), out.keys.end());
        for (std::size_t i = 0; i < out.keys.size();) {
            std::size_t end = i + 1;
            while (end < out.keys.size() && out.keys[end].first == out.keys[i].first) {
                ++end;
            }
            ++out.distinct_sizes;
            if (end - i >= 2) {
                out.runs.emplace_back(static_cast<std::uint32_t>(i),
                                      static_cast<std::uint32_t>(end));
            }
            i = end;
        }
        return true;
    });
    std::uint64_t distinct_sizes = 0, run_count = 0, files_before = 0;
    for (const Sorted& s : sorted) {
        distinct_sizes += s.distinct_sizes;
        run_count += s.runs.size();
        for (const auto& [first, end] : s.runs) {
            files_before += end - first;
        }
    }

    auto progress =
        prepare_thread_handler_common(progress_sender, StageCodes{11, 0, 0}, distinct_sizes, 0);
    progress.entries_counter().fetch_add(distinct_sizes - run_count, std::memory_order_relaxed);
    const bool per_inode = common_data.one_path_per_inode;
    const std::atomic<bool>& stop = *stop_flag;
    // Buckets side by side; each step only moves records (the hard-link filter uses the identity
    // the walk read).
    std::vector<std::vector<std::pair<std::uint64_t, DuplicateGroup>>> produced(kSizeBuckets);
    threads::parallel_for_each_index(kSizeBuckets, 1, [&](std::size_t b) {
        SizeBucket& bucket = buckets[b];
        Sorted& s = sorted[b];
        for (const auto& [first, end] : s.runs) {
            if (stop.load(std::memory_order_relaxed)) {
                return false;
            }
            progress.entries_counter().fetch_add(1, std::memory_order_relaxed);
            DuplicateGroup files;
            files.reserve(end - first);
            for (std::size_t k = first; k < end; ++k) {
                files.push_back(into_duplicate_entry(std::move(bucket[s.keys[k].second])));
            }
            if (per_inode) {
                files = filter_hard_links(std::move(files));
            }
            if (files.size() >= 2) {
                produced[b].emplace_back(s.keys[first].first, std::move(files));
            }
        }
        bucket.release();
        s = Sorted{};
        return true;
    });
    std::vector<SizeBucket>().swap(buckets);
    std::vector<std::pair<std::uint64_t, DuplicateGroup>> all;
    for (auto& list : produced) {
        std::move(list.begin(), list.end(), std::back_inserter(all));
        std::vector<std::pair<std::uint64_t, DuplicateGroup>>().swap(list);
    }
    // A size falls to one bucket only: the sizes are distinct.
    std::sort(all.begin(), all.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    std::map<std::uint64_t, DuplicateGroup> groups;
    std::uint64_t files_after = 0;
    for (auto& [size, files] : all) {
        files_after += files.size();
        groups.emplace_hint(groups.end(), size, std::move(files));
    }
    size_groups = std::move(groups);
    give_back_free_heap();
    progress.join_thread();
    if (log_enabled(LogLevel::Debug)) {
        log_debug(kDuplicateTarget,
                  "check_file_size - filtered hard links in " +
                      format_duration(std::chrono::steady_clock::now() - filter_start) +
                      ", removed " + std::to_string(files_before - files_after) + " hardlinks (" +
                      std::to_string(files_before) + " -> " + std::to_string(files_after) + ")");
    }
    if (stop.load()) {
        return true;
    }

    {
        StepLog reference_step(kDuplicateTarget, "filter_reference_folders_by_size");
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
        log_debug(kDuplicateTarget,
                  "check_file_size - after calculating size stats/duplicates, found in " +
                      std::to_string(size_groups.size()) + " groups, " + std::to_string(files) +
                      " files with same size | referenced " +
                      std::to_string(referenced_size_groups.size()) + " groups, " +
                      std::to_string(referenced_files) + " files");
    }
    return false;
}

}  // namespace tovra::finder
