#pragma once

// Which copy of a group stays, which are preselected, how groups are ordered and named. These
// decisions end up in plan files and drive what is removed, so they are pure and tested alone.

#include <filesystem>
#include <optional>
#include <vector>

#include "engine/duplicates/cli/Scan.h"

namespace tovra::duplicates::scan {

// Component-wise byte order: "/a/b" sorts before "/a-b".
bool path_less(const std::string& a, const std::string& b);

// Flags, keep order and preselection for one raw group; nullopt when it offers nothing to remove
// and holds no copy whose name keeps it from being offered (such a group is shown as it is).
// `places` are the home's transient and photo places, made once for all groups.
struct KeepPlaces {
    std::vector<std::filesystem::path> transient, photos;
};
KeepPlaces keep_places(const std::filesystem::path& home);
std::optional<Group> finish_group(Group raw, const ScanOptions& options, const KeepPlaces& places);
std::optional<Group> finish_group(Group raw, const ScanOptions& options);

// The bytes that removing the group's removable copies frees: a copy whose inode has another
// hard link (outside the scan, or left out as the same file) frees nothing.
std::uint64_t removable_bytes(const Group& group);
bool frees_space(const Member& member);

// Removable copies of the group that free nothing because of their other hard links.
std::size_t linked_copies(const Group& group);

// Group order, then identifiers ("g_" + hash prefix, "s_" + number), in place.
void order_and_name(std::vector<Group>& groups);

}  // namespace tovra::duplicates::scan
