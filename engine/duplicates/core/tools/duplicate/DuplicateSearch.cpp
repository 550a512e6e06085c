/*
 * Drives a duplicate search from the stored settings to the optional deletion. The search first
 * tidies the directory and extension settings, then runs the stage for the chosen checking method,
 * and deletes only if nothing was stopped. The stages leave their groups in the finder's maps, one
 * kind of map per method, and delete_files reads the map of the same method. Whether reference
 * folders are in use decides between the plain maps and the referenced ones. Stages and deletion
 * alike return true when stopped.
 */
#include <chrono>

#include "engine/duplicates/core/common/Deletion.h"
#include "engine/duplicates/core/tools/duplicate/DuplicateFinder.h"
#include "engine/duplicates/core/tools/duplicate/StepLog.h"

namespace tovra::finder {

void DuplicateFinder::search(const StopFlag& stop_flag, const ProgressSender* progress_sender) {
    StepLog step(kDuplicateTraitsTarget, "find_duplicates", LogLevel::Info);
    auto start = std::chrono::steady_clock::now();
    // Called on each way out of the search, so that search_time is also set when the settings are
    // refused.
    auto finish = [&] { search_time = std::chrono::steady_clock::now() - start; };

    auto optimized =
        common_data.directories.optimize_directories(common_data.recurse_into_subfolders, false);
    // Both outcomes carry messages, and the user gets them either way. Moving the value out does
    // not change whether the result counts as a success, so the test below still works.
    common_data.messages.extend_with_another_messages(optimized ? std::move(optimized).value()
                                                                : optimized.error());
    if (!optimized) {
        return finish();
    }
    // A returned value is an error text: the search ends here with that critical message, before
    // any file is looked at.
    if (auto critical = common_data.extensions.set_and_validate_extensions(std::nullopt)) {
        common_data.messages.critical = std::move(*critical);
        return finish();
    }
    // delete_files relies on this flag to choose its maps, so it has to be set before a stage
    // runs.
    common_data.reference_folders_in_use = !common_data.directories.reference_folders.empty() ||
                                           !common_data.directories.reference_files.empty();

    bool stopped = false;
    switch (params.checking_method) {
        case CheckingMethod::Name:
            stopped = common_data.search_was_stopped = check_files_name(stop_flag, progress_sender);
            break;
        case CheckingMethod::SizeName:
            stopped = common_data.search_was_stopped =
                check_files_size_name(stop_flag, progress_sender);
            break;
        case CheckingMethod::Size:
            stopped = common_data.search_was_stopped = check_files_size(stop_flag, progress_sender);
            break;
        case CheckingMethod::Hash:
            // Hashing builds on the size stage, since files of different sizes cannot have equal
            // content. A stop during the size stage skips the hashing altogether.
            stopped = common_data.search_was_stopped = check_files_size(stop_flag, progress_sender);
            if (!stopped) {
                StepLog hash_step(kDuplicateTarget, "check_files_hash");
                stopped = common_data.search_was_stopped =
                    check_files_hash(stop_flag, progress_sender);
            }
            break;
        default:
            fatal_stop("internal error: unsupported checking method");
    }
    // After a stop the groups may be incomplete, so nothing is deleted on their basis. The flag is
    // only ever raised here: a deletion that ran to its end leaves the earlier value alone.
    if (!stopped && delete_files(stop_flag, progress_sender)) {
        common_data.search_was_stopped = true;
    }
    finish();
}

bool DuplicateFinder::delete_files(const StopFlag& stop_flag,
                                   const ProgressSender* progress_sender) {
    StepLog step(kDuplicateTarget, "delete_files");
    DeletionMode mode = common_data.deletion_mode;
    // With no deletion asked for, the answer is "not stopped", and the stop flag is not even read.
    // In the other modes stop_flag must not be null, as it is dereferenced next.
    if (mode == DeletionMode::None) {
        return false;
    }
    const std::atomic<bool>& stop = *stop_flag;
    if (!common_data.reference_folders_in_use) {
        // The groups are copied out, so the finder's maps still show the full result after the
        // deletion.
        std::vector<DuplicateGroup> groups;
        switch (params.checking_method) {
            case CheckingMethod::Name:
                for (const auto& [key, group] : name_groups)
                    groups.push_back(group);
                break;
            case CheckingMethod::SizeName:
                for (const auto& [key, group] : size_name_groups)
                    groups.push_back(group);
                break;
            case CheckingMethod::Size:
                for (const auto& [key, group] : size_groups)
                    groups.push_back(group);
                break;
            case CheckingMethod::Hash:
                // One size can hold several groups with different digests. If a and b match, and c
                // and d match, all 100 bytes long, the entry for 100 yields two separate groups.
                // Joining them would treat different contents as duplicates.
                for (const auto& [key, list] : hash_groups) {
                    groups.insert(groups.end(), list.begin(), list.end());
                }
                break;
            default:
                return false;
        }
        return delete_advanced_elements_and_add_to_messages(common_data, stop, progress_sender,
                                                            std::move(groups));
    }
    // Same selection for the referenced maps, where each element keeps its reference file apart
    // from the others.
    std::vector<ReferencedGroup> pairs;
    switch (params.checking_method) {
        case CheckingMethod::Name:
            for (const auto& [key, pair] : referenced_name_groups)
                pairs.push_back(pair);
            break;
        case CheckingMethod::SizeName:
            for (const auto& [key, pair] : referenced_size_name_groups)
                pairs.push_back(pair);
            break;
        case CheckingMethod::Size:
            for (const auto& [key, pair] : referenced_size_groups)
                pairs.push_back(pair);
            break;
        case CheckingMethod::Hash:
            // As with plain hash groups, each size may hold several pairs, and each keeps its own
            // reference.
            for (const auto& [key, list] : referenced_hash_groups) {
                pairs.insert(pairs.end(), list.begin(), list.end());
            }
            break;
        default:
            return false;
    }
    // With reference folders every file outside them goes; the reference file is never touched.
    if (mode == DeletionMode::HardLink) {
        // Linking needs the whole pair, because the others are to be replaced by links to their
        // reference file.
        return delete_simple_elements_and_add_to_messages(
            common_data, stop, progress_sender,
            DeleteItemType<DuplicateEntry>{DeleteHardLinkPairs<DuplicateEntry>{std::move(pairs)}});
    }
    DeleteFiles<DuplicateEntry> files;
    // Only the second half of each pair is collected: (r, {a, b}) and (s, {c}) give the list a, b,
    // c, and r and s never reach the deletion.
    for (auto& [reference, others] : pairs) {
        files.entries.insert(files.entries.end(), others.begin(), others.end());
    }
    return delete_simple_elements_and_add_to_messages(
        common_data, stop, progress_sender, DeleteItemType<DuplicateEntry>{std::move(files)});
}

}  // namespace tovra::finder
