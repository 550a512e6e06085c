#pragma once

// The deletion engine: removes, trashes or hard-links the chosen entries of a search in parallel on
// the pool, reports progress through a coalescing sender, honours the stop flag and records the
// outcome in item order.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "engine/duplicates/core/common/FileEntry.h"
#include "engine/duplicates/core/common/ToolData.h"
#include "engine/duplicates/core/helpers/ProgressData.h"

namespace tovra::finder {

template <typename T>
struct DeleteFiles {
    std::vector<T> entries;
};
template <typename T>
struct DeleteFolders {
    std::vector<T> entries;
};
template <typename T>
struct DeleteHardLinkPairs {
    std::vector<std::pair<T, std::vector<T>>> pairs;  // (kept original, entries to link to it)
};
template <typename T>
using DeleteItemType = std::variant<DeleteFiles<T>, DeleteFolders<T>, DeleteHardLinkPairs<T>>;

struct DeleteResult {
    std::vector<std::string> errors;         // one per failed entry, in item order
    std::vector<std::string> dry_run_notes;  // dry runs only, in item order
    uint64_t items_done = 0;
    uint64_t items_failed = 0;
    uint64_t gained_bytes = 0;  // sizes of the entries handled without error
    bool operator==(const DeleteResult&) const = default;
};

// The engine works on paths and sizes; the templates below only flatten the records.
struct DeleteWork {
    enum class Kind { Files, Folders, HardLinks } kind = Kind::Files;
    struct Item {
        std::filesystem::path path;
        uint64_t size = 0;
    };
    std::vector<Item> items;                                                 // Files, Folders
    std::vector<std::pair<std::filesystem::path, std::vector<Item>>> pairs;  // HardLinks
};

DeleteResult delete_work(bool dry_run, bool send_to_trash, const std::atomic<bool>& stop_flag,
                         const ProgressSender* sender, const DeleteWork& work);

template <ResultEntry T>
DeleteWork to_delete_work(const DeleteItemType<T>& items) {
    DeleteWork work;
    auto flat = [](const std::vector<T>& entries) {
        std::vector<DeleteWork::Item> out;
        out.reserve(entries.size());
        for (const T& e : entries) {
            out.push_back({e.path, e.size});
        }
        return out;
    };
    if (auto* files = std::get_if<DeleteFiles<T>>(&items)) {
        work.kind = DeleteWork::Kind::Files;
        work.items = flat(files->entries);
    } else if (auto* folders = std::get_if<DeleteFolders<T>>(&items)) {
        work.kind = DeleteWork::Kind::Folders;
        work.items = flat(folders->entries);
    } else {
        work.kind = DeleteWork::Kind::HardLinks;
        for (const auto& [original, links] : std::get<DeleteHardLinkPairs<T>>(items).pairs) {
            work.pairs.emplace_back(original.path, flat(links));
        }
    }
    return work;
}

template <ResultEntry T>
DeleteResult delete_elements(bool dry_run, bool send_to_trash, const std::atomic<bool>& stop_flag,
                             const ProgressSender* sender, const DeleteItemType<T>& items) {
    return delete_work(dry_run, send_to_trash, stop_flag, sender, to_delete_work(items));
}

// Appends the outcome to the tool's messages unless a stop was requested; returns whether it was.
bool add_delete_result_to_messages(CommonToolData& tool, const std::atomic<bool>& stop_flag,
                                   DeleteResult result);

template <ResultEntry T>
bool delete_simple_elements_and_add_to_messages(CommonToolData& tool,
                                                const std::atomic<bool>& stop_flag,
                                                const ProgressSender* sender,
                                                const DeleteItemType<T>& items) {
    if (tool.deletion_mode == DeletionMode::None) {
        return false;
    }
    return add_delete_result_to_messages(
        tool, stop_flag,
        delete_elements(tool.dry_run, tool.send_to_trash, stop_flag, sender, items));
}

// Which entries of a group (sorted by the mode's key, smallest first) a mode removes:
// [first, last) indexes into the sorted group.
std::pair<std::size_t, std::size_t> deletion_range(DeletionMode mode, std::size_t group_size);
bool deletion_sorts_by_size(DeletionMode mode);

template <ResultEntry T>
DeleteItemType<T> delete_items_from_groups(DeletionMode mode, std::vector<std::vector<T>> groups) {
    auto by_date = [](const T& a, const T& b) { return a.modified_date < b.modified_date; };
    auto by_size = [](const T& a, const T& b) { return a.size < b.size; };
    if (mode == DeletionMode::HardLink) {
        DeleteHardLinkPairs<T> out;
        for (auto& group : groups) {
            if (group.empty()) {
                continue;
            }
            std::sort(group.begin(), group.end(), by_date);
            T original = std::move(group.front());
            group.erase(group.begin());
            out.pairs.emplace_back(std::move(original), std::move(group));
        }
        return out;
    }
    DeleteFiles<T> out;
    for (auto& group : groups) {
        if (deletion_sorts_by_size(mode)) {
            std::sort(group.begin(), group.end(), by_size);
        } else {
            std::sort(group.begin(), group.end(), by_date);
        }
        auto [first, last] = deletion_range(mode, group.size());
        for (std::size_t i = first; i < last; ++i) {
            out.entries.push_back(std::move(group[i]));
        }
    }
    return out;
}

template <ResultEntry T>
bool delete_advanced_elements_and_add_to_messages(CommonToolData& tool,
                                                  const std::atomic<bool>& stop_flag,
                                                  const ProgressSender* sender,
                                                  std::vector<std::vector<T>> groups) {
    if (tool.deletion_mode == DeletionMode::None) {
        return false;
    }
    return delete_simple_elements_and_add_to_messages(
        tool, stop_flag, sender, delete_items_from_groups(tool.deletion_mode, std::move(groups)));
}

}  // namespace tovra::finder
