#pragma once

// Replacing a duplicate by a clone of the kept copy (same data blocks, the duplicate's own
// metadata) and undoing that. The clone is made in a private folder next to the duplicate and
// swapped in with one atomic exchange, so the duplicate's path always holds a whole file.

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "base/Expected.h"

namespace tovra::platform {
class Reflinks;
}

namespace tovra::duplicates::clone {

struct CloneError {
    std::string message;
    int code = 1;  // 1 path or system problem, 3 not one cloning volume, 4 file not as expected

    friend bool operator==(const CloneError&, const CloneError&) = default;
};

// "device:inode:mtime" of metadata read without following a link.
std::string identity(const struct stat& st);

// The identity argument of the clone modes: the duplicate's identity, optionally followed by
// "/" and the kept copy's identity as the verification recorded it.
struct Identities {
    std::string duplicate;
    std::string kept;  // empty when not given
};
Identities split_identities(std::string_view text);

// Same device, and that volume can clone.
bool same_clone_volume(const std::filesystem::path& a, const std::filesystem::path& b,
                       platform::Reflinks& reflinks);
bool same_clone_volume(const std::filesystem::path& a, const std::filesystem::path& b);

// On success the path in the private folder that now holds the former duplicate.
base::Expected<std::filesystem::path, CloneError> clone_swap(const std::filesystem::path& kept,
                                                             const std::filesystem::path& duplicate,
                                                             std::string_view identity,
                                                             platform::Reflinks& reflinks);
base::Expected<std::filesystem::path, CloneError> clone_swap(const std::filesystem::path& kept,
                                                             const std::filesystem::path& duplicate,
                                                             std::string_view identity);

base::Expected<void, CloneError> clone_undo(const std::filesystem::path& original,
                                            const std::filesystem::path& moved,
                                            std::string_view identity);

}  // namespace tovra::duplicates::clone
