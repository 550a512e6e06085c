#pragma once

// Hard links and reference folders: the two filters that narrow duplicate and look-alike groups.

#include <sys/stat.h>

#include <algorithm>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/duplicates/core/common/Directories.h"
#include "engine/duplicates/core/common/FileEntry.h"

namespace tovra::finder {

// Keeps the first file met of each file identity. The identity is (device, inode): files on two
// volumes that share an inode number are different files. The walk read it already; only a record
// made elsewhere is looked up, and one whose status cannot be read is kept.
template <typename T>
std::vector<T> filter_hard_links(std::vector<T> files) {
    // The identities sorted with their places: a file whose identity stands after an equal one
    // with a smaller place goes. One list per group, not a node per file as a set would cost.
    struct Known {
        std::pair<uint64_t, uint64_t> identity;
        std::size_t place;
        auto operator<=>(const Known&) const = default;
    };
    std::vector<Known> known;
    known.reserve(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        const T& file = files[i];
        if (file.stamp.inode != 0) {
            known.push_back({{file.stamp.device, file.stamp.inode}, i});
            continue;
        }
        struct stat st {};
        if (::stat(std::string(file.path).c_str(), &st) == 0) {
            known.push_back(
                {{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)}, i});
        }
    }
    std::sort(known.begin(), known.end());
    std::vector<bool> linked(files.size(), false);
    bool any = false;
    for (std::size_t k = 1; k < known.size(); ++k) {
        if (known[k].identity == known[k - 1].identity) {
            linked[known[k].place] = true;
            any = true;
        }
    }
    if (!any) {
        return files;
    }
    // In place: a copy of every group would cost as much again as the walk's records.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (!linked[i]) {
            if (kept != i) {
                files[kept] = std::move(files[i]);
            }
            ++kept;
        }
    }
    files.erase(files.begin() + static_cast<std::ptrdiff_t>(kept), files.end());
    return files;
}

// One group as (the last file inside a reference folder, the files outside them), or nothing
// when the group lacks either kind.
template <typename T>
std::optional<std::pair<T, std::vector<T>>> reference_pair(const Directories& directories,
                                                           std::vector<T> group) {
    std::optional<T> reference;
    std::vector<T> others;
    for (T& entry : group) {
        if (directories.is_in_referenced_directory(entry.path)) {
            reference = std::move(entry);
        } else {
            others.push_back(std::move(entry));
        }
    }
    if (!reference || others.empty()) {
        return std::nullopt;
    }
    return std::pair{std::move(*reference), std::move(others)};
}

// The rule applied to each group in order; groups that yield nothing disappear.
template <typename T>
std::vector<std::pair<T, std::vector<T>>> filter_reference_folders(
    const Directories& directories, std::vector<std::vector<T>> groups) {
    std::vector<std::pair<T, std::vector<T>>> pairs;
    for (auto& group : groups) {
        if (auto pair = reference_pair(directories, std::move(group))) {
            pairs.push_back(std::move(*pair));
        }
    }
    return pairs;
}

// The rule over a map of groups: every group leaves `groups`, and those that keep a reference
// copy and others land in `referenced` under the key `key_of(pair)` gives.
template <typename Groups, typename Referenced, typename KeyOf>
void move_through_reference_folders(const Directories& directories, Groups& groups,
                                    Referenced& referenced, KeyOf key_of) {
    std::vector<typename Groups::mapped_type> list;
    list.reserve(groups.size());
    for (auto& [key, group] : groups) {
        list.push_back(std::move(group));
    }
    groups.clear();
    for (auto& pair : filter_reference_folders(directories, std::move(list))) {
        auto key = key_of(pair);
        referenced.insert_or_assign(std::move(key), std::move(pair));
    }
}

// Groups, their duplicates and the bytes those take. A plain group's duplicates are all its
// members but one; a reference pair's are its members outside the reference folders.
struct GroupTally {
    uint64_t groups = 0;
    uint64_t duplicates = 0;
    uint64_t wasted_bytes = 0;

    template <typename T>
    void add(const std::vector<T>& group, uint64_t size) {
        count(group.size() - 1, size);
    }
    template <typename T>
    void add(const std::pair<T, std::vector<T>>& pair, uint64_t size) {
        count(pair.second.size(), size);
    }

  private:
    void count(uint64_t members, uint64_t size) {
        groups += 1;
        duplicates += members;
        wasted_bytes += members * size;
    }
};

}  // namespace tovra::finder
