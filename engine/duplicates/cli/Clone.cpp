/*
 * Replaces a duplicate with a clone of the kept file that shares its data on disk, and can put the
 * duplicate back. clone_swap checks both files, builds the clone in a private folder beside the
 * duplicate, compares the bytes, copies the metadata and exchanges the two entries, which leaves
 * the duplicate in the private folder. clone_undo verifies that state, exchanges the entries again
 * and deletes the clone. Both recognise files by the identity text of an earlier check, and errors
 * carry a code: 4 for files that are not as expected, 3 for a volume that cannot share data, 1 for
 * the rest.
 */
#include "engine/duplicates/cli/Clone.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "base/Fd.h"
#include "engine/common/IsoTime.h"
#include "engine/duplicates/cli/Text.h"
#include "platform/Reflink.h"

namespace tovra::duplicates::clone {
namespace fs = std::filesystem;

namespace {

// clone_undo accepts only folders whose name starts with this, so a change here strands the
// folders left by earlier swaps.
constexpr std::string_view kPrefix = ".tovra-clone-";

using Unexpected = base::Unexpected<CloneError>;

Unexpected fail(std::string message, int code) {
    return base::unexpected(CloneError{std::move(message), code});
}

// The default argument reads errno at the call; callers holding an error_code pass its value, as
// errno need not match it.
Unexpected os_err(std::string_view what, int err = errno) {
    return fail(
        std::string(what) + ": " + std::strerror(err) + " (os error " + std::to_string(err) + ")",
        1);
}

base::Expected<struct stat, CloneError> regular(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return fail("missing: " + pathText(path), 4);
    if (!S_ISREG(st.st_mode))
        return fail("not a file: " + pathText(path), 4);
    return st;
}

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Opens the file a check just looked at, refusing a link or a different file in its place.
base::Expected<base::UniqueFd, CloneError> openChecked(const fs::path& path,
                                                       const struct stat& expected,
                                                       int flags = O_RDONLY) {
    // O_NONBLOCK keeps the open from hanging if a named pipe has taken the file's place, and
    // O_NOFOLLOW makes a link fail with ELOOP.
    base::UniqueFd fd(::open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    // A link or a vanished file falls through to the changed answer with code 4; other open errors
    // are reported as they are with code 1.
    if (!fd.valid() && errno != ELOOP && errno != ENOENT)
        return os_err("cannot open " + pathText(path));
    struct stat st {};
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !sameFile(st, expected)) {
        return fail("changed since the check", 4);
    }
    return fd;
}

base::Expected<base::UniqueFd, CloneError> openFolder(const fs::path& path) {
    base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid())
        return os_err("cannot open " + pathText(path));
    return fd;
}

// Prefix, low 32 bits of the time, low 16 bits of the process id and the attempt, in hex. At
// 1704067200 seconds, pid 4660 and attempt 0 the name is .tovra-clone-6592008012340.
std::string privateName(unsigned attempt) {
    std::int64_t secs = engine::nowSeconds();
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*s%08x%04x%x", static_cast<int>(kPrefix.size()),
                  kPrefix.data(), static_cast<unsigned>(secs & 0xffffffff),
                  static_cast<unsigned>(::getpid()) & 0xffffu, attempt);
    return buf;
}

// mkdirat fails when the name exists, even as a link, so a returned name is a folder this call
// made. Only a taken name is tried again, for 16 attempts in all; mode 0700 keeps other users out.
base::Expected<std::string, CloneError> private_dir(int parentFd) {
    for (unsigned attempt = 0; attempt < 16; ++attempt) {
        std::string name = privateName(attempt);
        if (::mkdirat(parentFd, name.c_str(), 0700) == 0)
            return name;
        if (errno != EEXIST) {
            int err = errno;
            return fail(std::string("cannot make a folder next to the copy: ") +
                            std::strerror(err) + " (os error " + std::to_string(err) + ")",
                        1);
        }
    }
    return fail("cannot make a folder next to the copy", 1);
}

// The file goes first because only an empty folder can be removed. Failures are ignored, so a
// clone that was never created does no harm. After a successful clone_swap the folder holds the
// user's duplicate, so this must not be called then.
void drop_clone(int folderFd, const std::string& file, int parentFd, const std::string& folder) {
    ::unlinkat(folderFd, file.c_str(), 0);
    ::unlinkat(parentFd, folder.c_str(), AT_REMOVEDIR);
}

// Byte-for-byte comparison from the start of both files.
base::Expected<bool, CloneError> sameContent(int a, int b) {
    std::vector<char> x(1 << 20), y(1 << 20);
    off_t offset = 0;
    for (;;) {
        ssize_t n = ::pread(a, x.data(), x.size(), offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return os_err("reading the clone");
        ssize_t got = 0;
        // A read may return fewer bytes than asked, so b is read until it matches the n bytes from
        // a; an early end means b is shorter.
        while (got < n) {
            ssize_t m = ::pread(b, y.data() + got, static_cast<std::size_t>(n - got), offset + got);
            if (m < 0 && errno == EINTR)
                continue;
            if (m < 0)
                return os_err("reading the copy");
            if (m == 0)
                return false;
            got += m;
        }
        // a has ended, so the files are equal only if b has no byte left at this offset. Two empty
        // files are equal.
        if (n == 0) {
            char extra;
            ssize_t m = ::pread(b, &extra, 1, offset);
            return m == 0;
        }
        if (std::memcmp(x.data(), y.data(), static_cast<std::size_t>(n)) != 0)
            return false;
        offset += n;
    }
}

// Gives the clone the duplicate's metadata: attributes and ACLs, owner, mode, flags, dates.
base::Expected<void, CloneError> copyMetadata(int dupFd, int cloneFd, const struct stat& dup) {
    // Attributes the new file was created with go first, so that only the duplicate's remain.
    platform::removeAllXattrs(cloneFd);
    if (auto ec = platform::copyXattrs(dupFd, cloneFd)) {
        return os_err("copying extended attributes", ec.value());
    }
    // A change of owner may be refused to an ordinary user and is not an error here. It comes
    // before fchmod because it can clear the set-user-ID and set-group-ID bits.
    [[maybe_unused]] int owner = ::fchown(cloneFd, dup.st_uid, dup.st_gid);
    if (::fchmod(cloneFd, dup.st_mode & 07777) != 0)
        return os_err("copying permissions");
    // Linux keeps no hidden flag (names starting with "." are hidden) and no settable creation
    // time; of the remaining flags only "no dump" carries over.
    if (auto cloneFlags = platform::inodeFlags(cloneFd)) {
        unsigned flags = *cloneFlags & ~(FS_NODUMP_FL | FS_IMMUTABLE_FL | FS_APPEND_FL);
        flags |= platform::inodeFlags(dupFd).value_or(0) & FS_NODUMP_FL;
        (void)platform::setInodeFlags(cloneFd, flags);
    }
    // The stat was taken before sameContent read the duplicate, so that read does not show in the
    // access time.
    const struct timespec times[2] = {dup.st_atim, dup.st_mtim};
    if (::futimens(cloneFd, times) != 0)
        return os_err("copying dates");
    return {};
}

}  // namespace

// Device, inode and modification time in whole seconds, such as 2049:131:1704067200. A rename
// keeps all three, so clone_undo can still match the moved duplicate.
std::string identity(const struct stat& st) {
    return std::to_string(static_cast<std::uint64_t>(st.st_dev)) + ":" +
           std::to_string(static_cast<std::uint64_t>(st.st_ino)) + ":" +
           std::to_string(static_cast<std::int64_t>(st.st_mtim.tv_sec));
}

// Cuts at the first slash, which cannot occur inside an identity; without one the second part is
// empty.
Identities split_identities(std::string_view text) {
    auto slash = text.find('/');
    if (slash == std::string_view::npos)
        return {std::string(text), ""};
    return {std::string(text.substr(0, slash)), std::string(text.substr(slash + 1))};
}

bool same_clone_volume(const fs::path& a, const fs::path& b, platform::Reflinks& reflinks) {
    struct stat sa {};
    struct stat sb {};
    struct stat dir {};
    // Btrfs gives each subvolume its own device number, so files in two subvolumes are turned down
    // here.
    if (::lstat(a.c_str(), &sa) != 0 || ::lstat(b.c_str(), &sb) != 0 || sa.st_dev != sb.st_dev) {
        return false;
    }
    // The clone is created in b's folder, so that folder must be on the same device too. An empty
    // parent means a bare file name, hence the dot.
    fs::path parent = b.parent_path();
    base::UniqueFd folder(
        ::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return folder.valid() && ::fstat(folder.get(), &dir) == 0 && dir.st_dev == sb.st_dev &&
           reflinks.volumeCanClone(folder.get());
}

bool same_clone_volume(const fs::path& a, const fs::path& b) {
    return same_clone_volume(a, b, platform::systemReflinks());
}

base::Expected<fs::path, CloneError> clone_swap(const fs::path& kept, const fs::path& duplicate,
                                                std::string_view identityText,
                                                platform::Reflinks& reflinks) {
    // c_str() would end at the NUL and name a different file.
    if (kept.native().find('\0') != std::string::npos ||
        duplicate.native().find('\0') != std::string::npos) {
        return fail("bad path", 1);
    }
    auto keptStat = regular(kept);
    if (!keptStat)
        return base::unexpected(keptStat.error());
    auto dupStat = regular(duplicate);
    if (!dupStat)
        return base::unexpected(dupStat.error());
    Identities expected = split_identities(identityText);
    if (identity(*dupStat) != expected.duplicate)
        return fail("changed since the check", 4);
    // The kept copy is checked too: one rewritten since the verification must never become the
    // duplicate's content.
    if (!expected.kept.empty() && identity(*keptStat) != expected.kept) {
        return fail("kept copy changed since the check", 4);
    }
    // Two hard links to one file already share their data.
    if (sameFile(*keptStat, *dupStat))
        return fail("same file as the kept copy", 4);
    if (!same_clone_volume(kept, duplicate, reflinks)) {
        return fail(
            "not on the same volume as the kept copy, or the volume cannot share data (no "
            "reflinks)",
            3);
    }
    if (keptStat->st_size != dupStat->st_size)
        return fail("size differs from the kept copy", 4);

    fs::path parent = duplicate.parent_path();
    if (parent.empty())
        return fail("no parent folder", 1);
    std::string name = duplicate.filename().native();
    if (name.empty())
        return fail("no file name", 1);

    auto keptFd = openChecked(kept, *keptStat);
    if (!keptFd)
        return base::unexpected(keptFd.error());
    auto dupFd = openChecked(duplicate, *dupStat);
    if (!dupFd)
        return base::unexpected(dupFd.error());
    // An immutable or append-only file cannot be renamed, so the exchange would fail after
    // the clone was made locked in the same way; refuse before anything is created.
    if (platform::inodeFlags(dupFd->get()).value_or(0) & (FS_IMMUTABLE_FL | FS_APPEND_FL)) {
        return fail("immutable or append-only: " + pathText(duplicate), 4);
    }

    auto parentFd = openFolder(parent);
    if (!parentFd)
        return base::unexpected(parentFd.error());
    auto folder = private_dir(parentFd->get());
    if (!folder)
        return base::unexpected(folder.error());
    fs::path clonePath = parent / *folder / name;

    base::UniqueFd folderFd(::openat(parentFd->get(), folder->c_str(),
                                     O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folderFd.valid()) {
        // The error is built before the cleanup, which may overwrite errno.
        auto err = os_err("clone");
        ::unlinkat(parentFd->get(), folder->c_str(), AT_REMOVEDIR);
        return err;
    }
    // The clone takes the duplicate's name, which clone_undo later requires, and stays private at
    // 0600 until copyMetadata sets the mode.
    base::UniqueFd cloneFd(::openat(folderFd.get(), name.c_str(),
                                    O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    std::error_code cloned = cloneFd.valid() ? reflinks.clone(keptFd->get(), cloneFd.get())
                                             : std::error_code(errno, std::generic_category());
    if (cloned) {
        drop_clone(folderFd.get(), name, parentFd->get(), *folder);
        return os_err("clone", cloned.value());
    }

    // The steps that can fail after the clone exists run in one lambda, so that a single place
    // below removes the clone and its folder.
    auto swapped = [&]() -> base::Expected<void, CloneError> {
        struct stat cloneStat {};
        if (::fstat(cloneFd.get(), &cloneStat) != 0 || !S_ISREG(cloneStat.st_mode)) {
            return fail("not a file: " + pathText(clonePath), 4);
        }
        if (cloneStat.st_size != dupStat->st_size) {
            return fail("kept copy changed during the clone", 4);
        }
        // The clone is compared rather than the kept file, because the clone's bytes are the ones
        // that will stand at the duplicate's path.
        auto same = sameContent(cloneFd.get(), dupFd->get());
        if (!same)
            return base::unexpected(same.error());
        if (!*same)
            return fail("content differs from the kept copy", 4);
        if (auto meta = copyMetadata(dupFd->get(), cloneFd.get(), *dupStat); !meta)
            return meta;
        // The comparison can take a while, so the path is checked once more right before the
        // exchange.
        struct stat again {};
        if (::lstat(duplicate.c_str(), &again) != 0 || identity(again) != expected.duplicate) {
            return fail("changed during the clone", 4);
        }
        if (auto ec = platform::exchangeEntries(folderFd.get(), name.c_str(), parentFd->get(),
                                                name.c_str())) {
            return os_err("swap", ec.value());
        }
        return {};
    }();
    if (!swapped) {
        drop_clone(folderFd.get(), name, parentFd->get(), *folder);
        return base::unexpected(swapped.error());
    }
    // After the exchange this path holds the user's duplicate and not the clone; it is the moved
    // argument of clone_undo.
    return clonePath;
}

base::Expected<fs::path, CloneError> clone_swap(const fs::path& kept, const fs::path& duplicate,
                                                std::string_view identity) {
    return clone_swap(kept, duplicate, identity, platform::systemReflinks());
}

// original is the path where the clone now stands, and moved is the duplicate in its private
// folder. A refusal before the exchange leaves both files where they were.
base::Expected<void, CloneError> clone_undo(const fs::path& original, const fs::path& moved,
                                            std::string_view identityText) {
    if (original.native().find('\0') != std::string::npos ||
        moved.native().find('\0') != std::string::npos) {
        return fail("bad path", 1);
    }
    fs::path folder = moved.parent_path();
    if (folder.empty())
        return fail("no parent folder", 1);
    const std::string folderName = folder.filename().native();
    if (!isUtf8(folderName) || folderName.size() < kPrefix.size() ||
        !folderName.starts_with(kPrefix) ||
        !samePath(folder.parent_path(), original.parent_path())) {
        return fail("not a folder made by --clone-swap", 1);
    }
    auto movedStat = regular(moved);
    if (!movedStat)
        return base::unexpected(movedStat.error());
    std::string expected = split_identities(identityText).duplicate;
    if (identity(*movedStat) != expected)
        return fail("moved file changed", 4);
    auto originalStat = regular(original);
    if (!originalStat)
        return base::unexpected(originalStat.error());
    // Only the clone the swap left there may go: a file saved over it since, or another file
    // named by mistake, is the user's. The clone holds the moved file's bytes.
    if (moved.filename() != original.filename() || originalStat->st_size != movedStat->st_size)
        return fail("not the clone the swap left: " + pathText(original), 4);
    {
        auto movedFd = openChecked(moved, *movedStat);
        if (!movedFd)
            return base::unexpected(movedFd.error());
        auto originalFd = openChecked(original, *originalStat);
        if (!originalFd)
            return base::unexpected(originalFd.error());
        auto same = sameContent(originalFd->get(), movedFd->get());
        if (!same)
            return base::unexpected(same.error());
        if (!*same)
            return fail("not the clone the swap left: " + pathText(original), 4);
    }

    auto parentFd =
        openFolder(original.parent_path().empty() ? fs::path(".") : original.parent_path());
    if (!parentFd)
        return base::unexpected(parentFd.error());
    base::UniqueFd folderFd(::openat(parentFd->get(), folderName.c_str(),
                                     O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folderFd.valid())
        return os_err("swap");
    const std::string name = moved.filename().native();
    const std::string originalName = original.filename().native();
    if (auto ec = platform::exchangeEntries(folderFd.get(), name.c_str(), parentFd->get(),
                                            originalName.c_str())) {
        return os_err("swap", ec.value());
    }
    // What is now in the private folder is about to be deleted, so it must be the very file that
    // stood at original. Otherwise nothing is deleted.
    struct stat after {};
    if (::fstatat(folderFd.get(), name.c_str(), &after, AT_SYMLINK_NOFOLLOW) != 0 ||
        identity(after) == expected || !S_ISREG(after.st_mode) || !sameFile(after, *originalStat)) {
        return fail("swap back left an unexpected file", 1);
    }
    drop_clone(folderFd.get(), name, parentFd->get(), folderName);
    return {};
}

}  // namespace tovra::duplicates::clone
