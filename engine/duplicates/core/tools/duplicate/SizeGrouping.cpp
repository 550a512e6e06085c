#include <chrono>
#include <cstddef>
#include <optional>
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
}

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
    // The walk's folders are kept as it hands them over and grouped by size after it, side by
    // side: grouping them as they come ran on one thread and held the walk back. The cost is
    // memory: for a while each record is held twice, as the walk's and as its group's.
    std::vector<std::vector<FileEntry>> lists;
    if (!walk_each_folder(
            common_data, CheckingMethod::Size, stop_flag, progress_sender,
            [&](std::vector<FileEntry>& files) { lists.push_back(std::move(files)); })) {
        return true;
    }
    auto filter_start = std::chrono::steady_clock::now();
    // Every file as (size, place in walk order), sorted on the pool: then each size's files stand
    // together in walk order. A place is the folder's list in its high half and the file in its
    // low one.
    std::vector<std::size_t> first_key(lists.size() + 1, 0);
    for (std::size_t l = 0; l < lists.size(); ++l) {
        first_key[l + 1] = first_key[l] + lists[l].size();
    }
    std::vector<std::pair<std::uint64_t, std::uint64_t>> keys(first_key.back());
    threads::parallel_for_each_index(lists.size(), 16, [&](std::size_t l) {
        const std::vector<FileEntry>& list = lists[l];
        for (std::size_t i = 0; i < list.size(); ++i) {
            keys[first_key[l] + i] = {list[i].size, (std::uint64_t{l} << 32) | i};
        }
        return true;
    });
    std::vector<std::size_t>().swap(first_key);
    auto entry_at = [&](std::uint64_t place) -> FileEntry& {
        return lists[place >> 32][place & 0xFFFF'FFFFu];
    };
    threads::parallel_sort(keys);
    // The runs of two or more files of one size.
    std::vector<std::pair<std::size_t, std::size_t>> runs;
    std::uint64_t distinct_sizes = 0;
    std::uint64_t files_before = 0;
    for (std::size_t i = 0; i < keys.size();) {
        std::size_t end = i + 1;
        while (end < keys.size() && keys[end].first == keys[i].first) {
            ++end;
        }
        ++distinct_sizes;
        if (end - i >= 2) {
            runs.emplace_back(i, end);
            files_before += end - i;
        }
        i = end;
    }

    auto progress =
        prepare_thread_handler_common(progress_sender, StageCodes{11, 0, 0}, distinct_sizes, 0);
    progress.entries_counter().fetch_add(distinct_sizes - runs.size(), std::memory_order_relaxed);
    const bool per_inode = common_data.one_path_per_inode;
    const std::atomic<bool>& stop = *stop_flag;
    // Sizes side by side; each step only moves records (the hard-link filter uses the identity
    // the walk read). An empty optional marks a dropped size.
    std::vector<std::optional<DuplicateGroup>> produced(runs.size());
    threads::parallel_for_each_index(runs.size(), 64, [&](std::size_t r) {
        if (stop.load(std::memory_order_relaxed)) {
            return false;
        }
        progress.entries_counter().fetch_add(1, std::memory_order_relaxed);
        DuplicateGroup files;
        files.reserve(runs[r].second - runs[r].first);
        for (std::size_t k = runs[r].first; k < runs[r].second; ++k) {
            files.push_back(into_duplicate_entry(std::move(entry_at(keys[k].second))));
        }
        if (per_inode) {
            files = filter_hard_links(std::move(files));
        }
        if (files.size() >= 2) {
            produced[r] = std::move(files);
        }
        return true;
    });
    // What the groups did not take: the files of sizes no other file has, let go side by side.
    threads::parallel_for_each_index(lists.size(), 16, [&](std::size_t l) {
        std::vector<FileEntry>().swap(lists[l]);
        return true;
    });
    std::map<std::uint64_t, DuplicateGroup> groups;
    std::uint64_t files_after = 0;
    for (std::size_t r = 0; r < runs.size(); ++r) {
        if (produced[r]) {
            files_after += produced[r]->size();
            const std::uint64_t size = keys[runs[r].first].first;
            groups.emplace_hint(groups.end(), size, std::move(*produced[r]));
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
