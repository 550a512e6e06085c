/*
 * Groups files by name, or by size and name together, without reading their contents. Both
 * searches take the same path: a walk collects files under a key built from `name_key`, keys held
 * by a single file are dropped, reference folders are applied if in use, and the remaining groups
 * are tallied into `information`. A stopped walk ends the search before any groups or counters
 * change.
 */
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "engine/duplicates/core/tools/duplicate/DuplicateFinder.h"
#include "engine/duplicates/core/tools/duplicate/ReferenceFolders.h"
#include "engine/duplicates/core/tools/duplicate/StepLog.h"

namespace tovra::finder {
namespace {

// Expects valid UTF-8, which `name_key` checks first: `fromUTF8` turns malformed bytes into
// U+FFFD, so different broken names could come out equal.
std::string lower_case(const std::string& text) {
    // The root locale gives the default, locale-independent mapping, final sigma included.
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
    unicode.toLower(icu::Locale::getRoot());
    std::string out;
    unicode.toUTF8String(out);
    return out;
}

// Replaces `target` with the keys held by two or more files.
template <typename Key>
void groups_of_two_or_more(std::map<Key, std::vector<FileEntry>>& found,
                           std::map<Key, DuplicateGroup>& target) {
    // Built aside and moved in at the end, so groups from an earlier run do not survive, even when
    // no key is shared now.
    std::map<Key, DuplicateGroup> groups;
    for (auto& [key, files] : found) {
        if (files.size() < 2) {
            continue;
        }
        DuplicateGroup group;
        for (auto& file : files) {
            // The entries are moved out of `found`, so the caller must not read its files
            // afterwards.
            group.push_back(into_duplicate_entry(std::move(file)));
        }
        groups.emplace(key, std::move(group));
    }
    target = std::move(groups);
}

}  // namespace

std::string name_key(const FileEntry& entry, bool case_sensitive) {
    const std::filesystem::path path(entry.path);
    if (!path.has_filename() || path.filename() == ".." || path.filename() == ".") {
        fatal_stop("Found invalid file_name \"" + lossy_text(entry.path) +
                   "\" - this cannot happen for a normal file");
    }
    // A name that is not text is compared by its bytes: repaired, it would match a name that
    // holds a real U+FFFD.
    std::string text = path.filename().native();
    // Without case sensitivity "A.TXT" and "a.txt" both give "a.txt" and land in one group; with
    // it they stay apart.
    return case_sensitive || !is_valid_utf8(text) ? text : lower_case(text);
}

bool DuplicateFinder::check_files_name(const StopFlag& stop_flag,
                                       const ProgressSender* progress_sender) {
    StepLog step(kDuplicateTarget, "check_files_name");
    bool case_sensitive = params.case_sensitive_names;
    auto grouped = walk_grouped(
        common_data, [case_sensitive](const FileEntry& e) { return name_key(e, case_sensitive); },
        CheckingMethod::Name, stop_flag, progress_sender);
    if (!grouped) {
        return true;
    }
    groups_of_two_or_more(*grouped, name_groups);

    GroupTally tally;
    if (common_data.reference_folders_in_use) {
        move_through_reference_folders(common_data.directories, name_groups, referenced_name_groups,
                                       [](const ReferencedGroup& pair) { return pair.first.path; });
        for (const auto& [key, pair] : referenced_name_groups) {
            // Files grouped by name alone may differ in size, so no single size fits the group; 0
            // is passed and the wasted bytes are not recorded.
            tally.add(pair, 0);
        }
    } else {
        for (const auto& [key, group] : name_groups) {
            tally.add(group, 0);
        }
    }
    information.name_group_count += tally.groups;
    information.name_duplicate_count += tally.duplicates;
    return false;
}

bool DuplicateFinder::check_files_size_name(const StopFlag& stop_flag,
                                            const ProgressSender* progress_sender) {
    StepLog step(kDuplicateTarget, "check_files_size_name");
    bool case_sensitive = params.case_sensitive_names;
    auto grouped = walk_grouped(
        common_data,
        [case_sensitive](const FileEntry& e) {
            // A 5-byte "a.txt" and a 7-byte "a.txt" get different keys, so every group holds files
            // of one size.
            return std::pair{e.size, name_key(e, case_sensitive)};
        },
        CheckingMethod::SizeName, stop_flag, progress_sender);
    if (!grouped) {
        return true;
    }
    groups_of_two_or_more(*grouped, size_name_groups);

    GroupTally tally;
    if (common_data.reference_folders_in_use) {
        move_through_reference_folders(common_data.directories, size_name_groups,
                                       referenced_size_name_groups,
                                       [](const ReferencedGroup& pair) {
                                           // The size must stay first in this key, because the
                                           // tally below reads it as `key.first`.
                                           return std::pair{pair.first.size, pair.first.path};
                                       });
        for (const auto& [key, pair] : referenced_size_name_groups) {
            tally.add(pair, key.first);
        }
    } else {
        for (const auto& [key, group] : size_name_groups) {
            tally.add(group, key.first);
        }
    }
    // Added to the counters, not assigned: a second run on the same finder would count on top of
    // the first.
    information.size_name_group_count += tally.groups;
    information.size_name_duplicate_count += tally.duplicates;
    information.size_wasted_bytes += tally.wasted_bytes;
    return false;
}

}  // namespace tovra::finder
