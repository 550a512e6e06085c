/*
 * Carries out the file system steps of a deletion in an order that keeps a replaced file's content
 * until its link stands. Linking moves the target aside, links the source in its place and drops
 * the moved file last; a failed link moves it back. Removing a folder tree walks all of it first
 * and changes nothing until each entry has proved to be a folder. Linking errors keep their system
 * code beside the text, while the removals return only a text.
 */
#include "engine/duplicates/core/common/FileOps.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <vector>

#include "engine/duplicates/core/common/FileEntry.h"
#include "engine/duplicates/core/localizer_core/Localizer.h"
#include "platform/Trash.h"

namespace tovra::finder {

namespace fs = std::filesystem;

namespace {

FsError system_error(int err) {
    std::error_code code(err, std::system_category());
    return FsError{code, code.message()};
}

__extension__ typedef unsigned __int128 u128;

// Takes digits from the last to the first and puts each in front: 205 grows as 5, 05, 205. The
// loop body runs before the test so that zero gives "0" and not an empty text.
std::string decimal(u128 value) {
    std::string out;
    do {
        out.insert(out.begin(), static_cast<char>('0' + static_cast<int>(value % 10)));
        value /= 10;
    } while (value != 0);
    return out;
}

// A random unsigned 128-bit number from a generator seeded by the system's entropy source.
std::string random_128_decimal() {
    // One generator per thread, seeded at that thread's first call, so drawing numbers needs no
    // lock.
    static thread_local std::mt19937_64 generator = [] {
        std::random_device device;
        std::seed_seq seed{device(), device(), device(), device(), device(), device()};
        return std::mt19937_64(seed);
    }();
    u128 value = (u128{generator()} << 64) | u128{generator()};
    return decimal(value);
}

// Looks at the entry itself, so a link pointing nowhere still counts as existing and is not
// overwritten by the rename to the temporary name.
bool exists_no_follow(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

// The target's old file stays under the temporary name until the new link exists. If source and
// target are the same path, the link finds no source after the rename and the file is moved back.
base::Expected<void, FsError> make_hard_link(const fs::path& source, const fs::path& target) {
    if (target.empty() || target == target.root_path()) {
        return base::unexpected(FsError{{}, "No parent"});
    }
    // The temporary name lies in the target's own folder because a rename cannot cross file
    // systems. A bare name such as a.txt has no parent path, so the current folder stands in.
    fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    fs::path temporary;
    for (int attempt = 0; attempt < 5 && temporary.empty(); ++attempt) {
        fs::path candidate = folder / (random_128_decimal() + ".finder_tmp");
        if (!exists_no_follow(candidate)) {
            temporary = candidate;
        }
    }
    if (temporary.empty()) {
        return base::unexpected(FsError{{}, "Cannot choose temporary file for hardlink creation"});
    }
    // From here until the link succeeds nothing exists at the target path, so each failure in
    // between has to go through the recovery.
    if (::rename(target.c_str(), temporary.c_str()) != 0) {
        return base::unexpected(system_error(errno));
    }
    if (::link(source.c_str(), target.c_str()) != 0) {
        FsError error = describe_hardlink_error(system_error(errno), target);
        return base::unexpected(recover_from_failed_link(temporary, target, std::move(error)));
    }
    // When this fails the target is already the new link; the error tells of the old file left
    // under its temporary name.
    if (::unlink(temporary.c_str()) != 0) {
        return base::unexpected(system_error(errno));
    }
    return {};
}

FsError describe_hardlink_error(FsError error, const fs::path& target) {
    // Only a code of the system category can be compared with errno values; others count as 0 and
    // keep their text. The codes tested next include EXDEV, for paths on different mounts, and
    // EPERM, which Linux gives for file systems without hard links.
    int value = error.code.category() == std::system_category() ? error.code.value() : 0;
    bool unsupported = value == EXDEV || value == EOPNOTSUPP || value == ENOTSUP || value == EPERM;
    if (!error.code || !unsupported) {
        return error;
    }
    std::string text = flc("core_hardlink_unsupported_filesystem",
                           {{"path", lossy_text(target)}, {"reason", error.text}});
    return FsError{error.code, std::move(text)};
}

// The link's error code is returned either way. If the move back fails too, the text gains the
// temporary path, the one place where the user can still find the file.
FsError recover_from_failed_link(const fs::path& temporary, const fs::path& target, FsError error) {
    if (::rename(temporary.c_str(), target.c_str()) == 0) {
        return error;
    }
    FsError rename_error = system_error(errno);
    std::string text = error.text + "; original file could not be restored and is now left at \"" +
                       lossy_text(temporary) + "\" (rename back to \"" + lossy_text(target) +
                       "\" failed: " + rename_error.text + ")";
    return FsError{error.code, std::move(text)};
}

std::optional<std::string> remove_single_file(const fs::path& path, bool send_to_trash) {
    if (send_to_trash) {
        if (auto moved = platform::moveToTrash(path); !moved) {
            return flc("core_error_moving_to_trash",
                       {{"file", lossy_text(path)}, {"error", moved.error().message}});
        }
        return std::nullopt;
    }
    // Removes the name itself: a symbolic link goes and its target stays, and a folder is refused
    // with an error.
    if (::unlink(path.c_str()) != 0) {
        return flc("core_error_removing",
                   {{"file", lossy_text(path)}, {"error", system_error(errno).text}});
    }
    return std::nullopt;
}

std::optional<std::string> remove_folder_if_contains_only_empty_folders(const fs::path& path,
                                                                        bool send_to_trash) {
    std::string shown = lossy_text(path);
    struct stat st {};
    // Follows a link, so a path that is a link to a folder passes here; the removal below treats
    // that case apart.
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return flc("core_not_directory_remove", {{"path", shown}});
    }
    // Every folder of the tree, parents before children; removal runs in reverse.
    std::vector<fs::path> folders;
    std::vector<fs::path> stack;
    auto push_entries = [&](const fs::path& folder) -> std::optional<std::string> {
        DIR* dir = ::opendir(folder.c_str());
        if (dir == nullptr) {
            return flc("core_cannot_read_directory", {{"path", shown}});
        }
        while (true) {
            // A null entry means either the end or an error, and only errno tells them apart. It
            // is cleared before each read and saved before closedir can change it.
            errno = 0;
            const dirent* ent = ::readdir(dir);
            if (ent == nullptr) {
                int err = errno;
                ::closedir(dir);
                if (err != 0) {
                    return flc("core_cannot_read_entry_from_directory", {{"path", shown}});
                }
                return std::nullopt;
            }
            std::string_view name = ent->d_name;
            if (name != "." && name != "..") {
                stack.push_back(folder / name);
            }
        }
    };
    if (auto failed = push_entries(path)) {
        return failed;
    }
    while (!stack.empty()) {
        fs::path entry = std::move(stack.back());
        stack.pop_back();
        struct stat entry_st {};
        // Does not follow links: a link inside the tree counts as content and stops the removal,
        // even if it points to a folder.
        if (::lstat(entry.c_str(), &entry_st) != 0) {
            return flc("core_unknown_directory_entry",
                       {{"entry", lossy_text(entry)}, {"path", shown}});
        }
        if (!S_ISDIR(entry_st.st_mode)) {
            return flc("core_folder_contains_file_inside",
                       {{"entry", lossy_text(entry)}, {"folder", shown}});
        }
        folders.push_back(entry);
        if (auto failed = push_entries(entry)) {
            return failed;
        }
    }
    if (send_to_trash) {
        if (auto moved = platform::moveToTrash(path); !moved) {
            return "Cannot move folder \"" + shown + "\" to trash, reason " + moved.error().message;
        }
        return std::nullopt;
    }
    // Bottom-up rmdir only removes empty folders: a file that appeared since the check stops the
    // removal instead of being deleted with the tree.
    struct stat top {};
    // rmdir refuses a symbolic link, so for a linked top folder the link alone is removed and the
    // folders behind it stay.
    bool top_is_link = ::lstat(path.c_str(), &top) == 0 && S_ISLNK(top.st_mode);
    if (top_is_link) {
        if (::unlink(path.c_str()) != 0) {
            return "Cannot remove directory \"" + shown + "\", reason " + system_error(errno).text;
        }
        return std::nullopt;
    }
    // The walk records only what lies below the top. For a holding a/b and a/b/c the list becomes
    // a, a/b, a/b/c, and the reverse loop removes a/b/c first and a last.
    folders.insert(folders.begin(), path);
    for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
        if (::rmdir(it->c_str()) != 0) {
            return "Cannot remove directory \"" + shown + "\", reason " + system_error(errno).text;
        }
    }
    return std::nullopt;
}

}  // namespace tovra::finder
