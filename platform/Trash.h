#pragma once

// Moving files and folders to the user's Trash, after the freedesktop.org Trash specification:
// items on the home volume go to $XDG_DATA_HOME/Trash, items on other volumes to the volume's
// $topdir/.Trash/$uid (when it is a sticky, non-link folder) or $topdir/.Trash-$uid. Each item
// gets a .trashinfo record with its original path and deletion date, so desktop file managers can
// restore it.

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "base/Expected.h"

namespace tovra::platform {

struct TrashError {
    std::string message;
    bool changed = false;  // the item was not the one expected (see moveToTrashAt)
    int error = 0;         // the errno behind the failure, when one was
    bool operator==(const TrashError&) const = default;
};

// Moves `path` (not following a final symlink) into the Trash and returns where it now lies.
// The item is never copied: a move that would cross file systems fails instead.
base::Expected<std::filesystem::path, TrashError> moveToTrash(const std::filesystem::path& path);

// The same move for the entry `name` of the open folder `parentFd` (an O_PATH descriptor will
// do), so a folder swapped for a link after the caller checked it cannot redirect the move.
// `originalPath` is what the .trashinfo record names as the item's place. With `expected`, what
// was moved is checked in the Trash, and anything it refuses (another entry renamed into the
// name meanwhile) goes back: a `changed` error.
base::Expected<std::filesystem::path, TrashError> moveToTrashAt(
    int parentFd, const std::string& name, const std::filesystem::path& originalPath,
    const std::function<bool(const struct stat&)>& expected = {});

// Whether `originalPath` was moved to the Trash at `notBefore` or later (local time,
// "yyyy-mm-ddThh:mm:ss"): the Trash of its volume holds a record naming it, and its file.
bool inTrashSince(const std::filesystem::path& originalPath, const std::string& notBefore);

// Drops the directorysizes lines of the Trash at `trashDir` whose folder is no longer in it
// (after the Trash, or part of it, was emptied).
void forgetGoneDirectorySizes(const std::filesystem::path& trashDir);

// The Trash folder moveToTrash would use for `path` (for tests and diagnostics).
base::Expected<std::filesystem::path, TrashError> trashDirFor(const std::filesystem::path& path);

// The "%2F"-style escapes of a .trashinfo's Path value (or a directorysizes name) decoded; a
// broken escape stays as written.
std::string percentDecoded(std::string_view text);

}  // namespace tovra::platform
