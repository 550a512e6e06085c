/*
 * Removes a file by renaming it into a private folder beside it, checking what arrived there and
 * only then unlinking it. remove() drives this: enter() creates the folder, or reuses the open one
 * when the parent is the same, and leave() takes it away. A file that can be neither deleted nor
 * put back stays in that folder, and its place is reported to the caller.
 */
#include "engine/runner/AsideRemoval.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>

#include "base/KillPoint.h"
#include "platform/CheckedMove.h"

namespace tovra::engine {
namespace {

constexpr std::string_view kAsidePrefix = ".tovra-removing-";

std::string asideFolderName() {
    unsigned char bytes[8] = {};
    if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
        // Without random bytes the pid's four bytes are written twice, so the name keeps its
        // length: pid 0x1234 gives 3412000034120000.
        const auto pid = static_cast<unsigned>(::getpid());
        for (std::size_t i = 0; i < sizeof bytes; ++i)
            bytes[i] = static_cast<unsigned char>(pid >> (i % 4 * 8));
    }
    static const char hex[] = "0123456789abcdef";
    std::string name(kAsidePrefix);
    for (unsigned char b : bytes) {
        name += hex[b >> 4];
        name += hex[b & 15];
    }
    return name;
}

}  // namespace

// Accepts just the form asideFolderName() produces, the prefix and 16 lower-case hex digits, so
// similar names are not taken for such a folder.
bool AsideRemoval::isAsideFolder(std::string_view name) {
    return name.size() == kAsidePrefix.size() + 16 && name.starts_with(kAsidePrefix) &&
           name.substr(kAsidePrefix.size()).find_first_not_of("0123456789abcdef") ==
               std::string_view::npos;
}

bool AsideRemoval::enter(int parentFd, const std::string& parentPath) {
    struct stat st {};
    if (::fstat(parentFd, &st) != 0)
        return false;
    // The parent is recognised by device and inode, not by its path or descriptor number, either
    // of which may come to mean another folder.
    if (aside_.valid() && st.st_dev == parentDev_ && st.st_ino == parentIno_)
        return true;
    leave();
    // A descriptor of its own lets leave() remove the folder after the caller has closed parentFd.
    base::UniqueFd parent(::fcntl(parentFd, F_DUPFD_CLOEXEC, 0));
    if (!parent.valid())
        return false;
    for (int attempt = 0; attempt < 4; ++attempt) {
        std::string name = asideFolderName();
        if (::mkdirat(parent.get(), name.c_str(), 0700) != 0) {
            if (errno == EEXIST)
                continue;
            return false;
        }
        base::UniqueFd aside(
            ::openat(parent.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat ast {};
        // What was opened must belong to this user and lie on the parent's file system, since a
        // rename cannot cross to another one.
        if (!aside.valid() || ::fstat(aside.get(), &ast) != 0 || ast.st_uid != ::geteuid() ||
            ast.st_dev != st.st_dev) {
            ::unlinkat(parent.get(), name.c_str(), AT_REMOVEDIR);
            return false;
        }
        // The members are set only once all checks have passed, so a failed attempt leaves no
        // folder entered.
        parent_ = std::move(parent);
        aside_ = std::move(aside);
        parentDev_ = st.st_dev;
        parentIno_ = st.st_ino;
        parentPath_ = parentPath;
        asideName_ = std::move(name);
        return true;
    }
    // remove() passes errno on as the reason, so running out of attempts has to set it.
    errno = EEXIST;
    return false;
}

void AsideRemoval::leave() {
    if (!aside_.valid())
        return;
    aside_.reset();
    // Not empty only when a file could not go back; it stays with the file.
    ::unlinkat(parent_.get(), asideName_.c_str(), AT_REMOVEDIR);
    parent_.reset();
    asideName_.clear();
}

AsideRemoval::Result AsideRemoval::remove(int parentFd, const std::string& parentPath,
                                          const std::string& name,
                                          const std::function<bool(const struct stat&)>& expected) {
    struct stat st {};
    // A symbolic link is judged and removed as itself; its target is not looked at.
    if (::fstatat(parentFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return {errno == ENOENT ? Outcome::gone : Outcome::failed, errno, {}};
    // This early check spares creating a folder for a file that is to be left alone; `expected` is
    // asked again after the move.
    if (S_ISDIR(st.st_mode) || !expected(st))
        return {Outcome::changed, 0, {}};
    if (!enter(parentFd, parentPath))
        return {Outcome::failed, errno, {}};
    base::killPoint("aside-rename");
    // What arrived is what counts: the name may have been given to another file in between.
    const platform::CheckedMove moved = platform::moveChecked(
        parentFd, name, aside_.get(), name,
        [&](const struct stat& now) { return !S_ISDIR(now.st_mode) && expected(now); });
    switch (moved.outcome) {
        case platform::CheckedMove::Outcome::gone:
            return {Outcome::gone, moved.error, {}};
        case platform::CheckedMove::Outcome::failed:
            return {Outcome::failed, moved.error, {}};
        case platform::CheckedMove::Outcome::changed:
            return {Outcome::changed, 0, {}};
        case platform::CheckedMove::Outcome::stranded:
            break;
        case platform::CheckedMove::Outcome::moved: {
            base::killPoint("aside-unlink");
            if (::unlinkat(aside_.get(), name.c_str(), 0) == 0)
                return {Outcome::removed, 0, {}, moved.st};
            // Saved before the rename back can overwrite it, as the caller needs the reason the
            // unlink failed.
            const int err = errno;
            // Goes back only if the old name is still free; a file created there in the meantime
            // is not overwritten.
            if (::renameat2(aside_.get(), name.c_str(), parentFd, name.c_str(), RENAME_NOREPLACE) ==
                0)
                return {Outcome::failed, err, {}};
            break;
        }
    }
    // Its old name is taken meanwhile: the file stays in the private folder, which is kept.
    const std::string keptIn = parentPath_ + "/" + asideName_;
    // Closed without removing the folder, which now holds the file. The next remove() then starts
    // with a new one.
    aside_.reset();
    parent_.reset();
    asideName_.clear();
    return {Outcome::kept, 0, keptIn};
}

}  // namespace tovra::engine
