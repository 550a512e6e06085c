#include <chrono>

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
    auto grouped = walk_grouped(
        common_data, [](const FileEntry& e) { return e.size; }, CheckingMethod::Size, stop_flag,
        progress_sender, into_duplicate_entry);
    if (!grouped) {
        return true;
    }
    std::vector<std::pair<std::uint64_t, std::vector<DuplicateEntry>>> sizes(
        std::make_move_iterator(grouped->begin()), std::make_move_iterator(grouped->end()));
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
    // the walk read). An empty optional marks a dropped size.
    std::vector<std::optional<DuplicateGroup>> produced(sizes.size());
    threads::parallel_for_each_index(sizes.size(), 256, [&](std::size_t i) {
        if (stop.load(std::memory_order_relaxed)) {
            return false;
        }
        progress.entries_counter().fetch_add(1, std::memory_order_relaxed);
        auto files = std::move(sizes[i].second);
        if (per_inode && files.size() > 1) {
            files = filter_hard_links(std::move(files));
        }
        if (files.size() >= 2) {
            produced[i] = std::move(files);
        }
        return true;
    });
    std::map<std::uint64_t, DuplicateGroup> groups;
    std::uint64_t files_after = 0;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        if (produced[i]) {
            files_after += produced[i]->size();
            groups.emplace(sizes[i].first, std::move(*produced[i]));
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
