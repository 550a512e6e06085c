/*
 * Moves an item into the Trash of its own file system, writing the record that names its origin
 * before renaming it. A path is made absolute, matched by device number to the home Trash or to
 * one at the top of its volume, and handed to moveInto, which tries names until one is free. The
 * move itself is passed in as a callable, so the path-based and descriptor-based entry points
 * share that loop. A record without its item can be left by an interrupted move, and both the
 * naming loop and the lookup of trashed items allow for it. Sizes of trashed folders go into a
 * cache as a last step, whose failure does not undo the move.
 */
#include "platform/Trash.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>  // renameat2
#include <cstring>
#include <ctime>
#include <set>
#include <utility>
#include <vector>

#include "base/AtomicFile.h"
#include "base/KillPoint.h"
#include "platform/CheckedMove.h"
#include "platform/Paths.h"

namespace tovra::platform {

namespace fs = std::filesystem;

namespace {

// Leaves `changed` false: these errors come from the system, not from an item that was swapped.
// The errno is passed in, so it is kept in the error as well as in the text.
base::Unexpected<TrashError> fail(std::string what, int err) {
    return base::unexpected(TrashError{what + ": " + std::strerror(err), false, err});
}

// Works on bytes, so a multi-byte character becomes several escapes. Spaces and newlines are
// escaped too, which keeps a path on one record line and a name in one directorysizes field: "a
// b%" gives "a%20b%25".
std::string percentEncode(const std::string& path) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // Unsigned, because a negative char shifted right would index outside `hex`.
    for (unsigned char c : path) {
        bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '_' || c == '.' || c == '~' || c == '/';
        if (keep) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// A folder we own and may write into: created 0700 when missing, refused when it is a link, not
// a folder or someone else's.
bool privateFolder(const fs::path& dir) {
    // An existing entry is no failure yet; the lstat below decides whether it will do.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        return false;
    }
    struct stat st {};
    return ::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid();
}

// The item as an absolute path whose folder is resolved but whose last component is kept, so a
// link is trashed itself, not its target.
base::Expected<fs::path, TrashError> absoluteItem(const fs::path& path) {
    std::error_code ec;
    fs::path abs = fs::absolute(path, ec);
    if (ec) {
        return base::unexpected(TrashError{"cannot resolve " + path.string()});
    }
    abs = abs.lexically_normal();
    // A trailing slash leaves an empty last component: "/home/u/dir/" becomes "/home/u/dir" here,
    // so that filename() below names the folder.
    if (!abs.has_filename()) {
        abs = abs.parent_path();
    }
    if (abs == abs.root_path()) {
        return base::unexpected(TrashError{"cannot move the root folder to the Trash"});
    }
    // canonical() needs the parent to exist. The item itself is not looked at here; locate() finds
    // out whether it is there.
    fs::path parent = fs::canonical(abs.parent_path(), ec);
    if (ec) {
        return fail("cannot resolve " + abs.parent_path().string(), ec.value());
    }
    return parent / abs.filename();
}

// Climbs from `folder`, which must lie on `dev`, until the parent is on another device or cannot
// be read. With a volume mounted at /media/usb, "/media/usb/a/b" climbs to "/media/usb" and stops,
// as /media has another device number.
fs::path mountTop(const fs::path& folder, dev_t dev) {
    fs::path top = folder;
    while (top.has_relative_path()) {
        struct stat st {};
        fs::path up = top.parent_path();
        if (::stat(up.c_str(), &st) != 0 || st.st_dev != dev) {
            break;
        }
        top = up;
    }
    return top;
}

// Local time in a fixed width of 19 characters with the largest unit first, so inTrashSince can
// compare dates as plain text.
std::string deletionDate() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &local);
    return buf;
}

struct TrashLocation {
    fs::path dir;
    fs::path top;  // empty for the home Trash: its records hold absolute paths
};

// Tries the home Trash, then the volume's shared one, then the user's own on that volume. The
// device numbers are arguments, so moveToTrashAt can supply those read through its open folder. It
// may create folders as it goes.
base::Expected<TrashLocation, TrashError> locateFor(const fs::path& item, const struct stat& itemSt,
                                                    dev_t parentDev) {
    // A mount point cannot be renamed into any Trash; refuse before making a Trash folder that
    // would only be left behind empty.
    if (parentDev != itemSt.st_dev)
        return fail(item.string() + " is a mount point and cannot be moved to the Trash", EBUSY);
    fs::path home = dataHome() / "Trash";
    if (auto made = base::ensurePrivateDirectory(home); !made) {
        return base::unexpected(
            TrashError{made.error().message(), false, made.error().code.value()});
    }
    struct stat homeSt {};
    // A rename works only within one file system, so the home Trash serves only items on its own
    // device.
    if (::stat(home.c_str(), &homeSt) == 0 && homeSt.st_dev == itemSt.st_dev) {
        return TrashLocation{home, {}};
    }
    // The mount point check above ensures that the parent is on the item's device, as mountTop
    // requires.
    fs::path top = mountTop(item.parent_path(), itemSt.st_dev);
    std::string uid = std::to_string(::getuid());
    fs::path shared = top / ".Trash";
    struct stat sharedSt {};
    // The sticky bit keeps other users from renaming or removing our folder inside the shared one.
    // The tests run in this order so that the uid folder is created only in a suitable parent; if
    // one fails, the per-user folder is tried next.
    if (::lstat(shared.c_str(), &sharedSt) == 0 && S_ISDIR(sharedSt.st_mode) &&
        (sharedSt.st_mode & S_ISVTX) != 0 && privateFolder(shared / uid)) {
        return TrashLocation{shared / uid, top};
    }
    fs::path own = top / (".Trash-" + uid);
    if (privateFolder(own)) {
        return TrashLocation{own, top};
    }
    return fail("no usable Trash folder on the volume of " + item.string(), EACCES);
}

base::Expected<TrashLocation, TrashError> locate(const fs::path& item) {
    struct stat itemSt {
    }, parentSt{};
    // The item is read with lstat, so a link counts with its own device and a dangling link can
    // still be trashed.
    if (::lstat(item.c_str(), &itemSt) != 0 || ::stat(item.parent_path().c_str(), &parentSt) != 0) {
        return fail("cannot read " + item.string(), errno);
    }
    return locateFor(item, itemSt, parentSt.st_dev);
}

// Where the item lies now, before the move, and the Trash chosen for it.
struct ItemInTrash {
    fs::path item;
    TrashLocation trash;
};

base::Expected<ItemInTrash, TrashError> resolve(const fs::path& path) {
    auto item = absoluteItem(path);
    if (!item) {
        return base::unexpected(item.error());
    }
    auto where = locate(*item);
    if (!where) {
        return base::unexpected(where.error());
    }
    return ItemInTrash{std::move(*item), std::move(*where)};
}

}  // namespace

// Runs the same steps as moveToTrash up to the move, so it can also create the Trash folder, and
// it fails when the item does not exist.
base::Expected<fs::path, TrashError> trashDirFor(const fs::path& path) {
    auto resolved = resolve(path);
    if (!resolved) {
        return base::unexpected(resolved.error());
    }
    return resolved->trash.dir;
}

// Undoes percentEncode and takes hex digits of either case. "a%2Fb%4" gives "a/b%4": 2 * 16 + 15
// is 47, the slash, while the last escape lacks a digit and is copied as it stands.
std::string percentDecoded(std::string_view text) {
    std::string out;
    auto hex = [](char c) {
        return c >= '0' && c <= '9'   ? c - '0'
               : c >= 'a' && c <= 'f' ? c - 'a' + 10
               : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                      : -1;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 &&
            hex(text[i + 2]) >= 0) {
            out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

namespace {

// The disk space a folder and everything in it take, as `du -B1` counts it: blocks, each file
// once however many names it has, never across a mount.
std::int64_t folderBytes(int dirFd, dev_t dev, std::set<std::pair<dev_t, ino_t>>& seen) {
    std::int64_t total = 0;
    // The stream takes over `dirFd`, and closedir closes it; only when fdopendir fails must it be
    // closed by hand. Either way the caller must not use it again.
    DIR* dir = ::fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        // A folder that cannot be read adds nothing, so the total may fall short but the count
        // goes on.
        return 0;
    }
    while (const dirent* e = ::readdir(dir)) {
        const std::string_view name = e->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat st {};
        if (::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || st.st_dev != dev)
            continue;
        // Only files with several names need remembering. Folders are left out of this test
        // because their link count can exceed one without their having a second name.
        if (st.st_nlink > 1 && !S_ISDIR(st.st_mode) && !seen.insert({st.st_dev, st.st_ino}).second)
            continue;
        // st_blocks counts units of 512 bytes whatever the file system's block size: a 10-byte
        // file holding 8 of them takes 4096.
        total += static_cast<std::int64_t>(st.st_blocks) * 512;
        if (S_ISDIR(st.st_mode)) {
            // Opened relative to the folder being read and without following links, so an entry
            // replaced by a link since the fstatat is not entered. Each level of the recursion
            // holds a descriptor open.
            const int sub =
                ::openat(::dirfd(dir), e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub >= 0)
                total += folderBytes(sub, dev, seen);
        }
    }
    ::closedir(dir);
    return total;
}

// The directorysizes cache of a Trash, rewritten whole (it is small) and atomically: the lines
// `keep` accepts by their decoded name, and `add` at the end.
void rewriteDirectorySizes(const fs::path& trashDir,
                           const std::function<bool(const std::string& name)>& keep,
                           const std::string& add = "") {
    const fs::path file = trashDir / "directorysizes";
    auto text = base::readRegularFile(file, 16 * 1024 * 1024);
    // Without a readable cache there is nothing to drop, so no file is made; with a line to add, a
    // new cache starts from that line.
    if (!text && add.empty())
        return;
    std::string out;
    bool dropped = false;
    if (text)
        for (std::size_t start = 0; start < text->size();) {
            std::size_t end = text->find('\n', start);
            if (end == std::string::npos)
                end = text->size();
            const std::string_view line(text->data() + start, end - start);
            start = end + 1;
            // A line is size, time and name, split by spaces: in "8192 17 my%20dir" the second
            // space is at 7 and the name starts at 8. Without any space the inner find gives npos,
            // the + 1 wraps to 0 and the outer find gives npos as well, so the line is skipped.
            const auto second = line.find(' ', line.find(' ') + 1);
            if (line.empty() || second == std::string_view::npos)
                continue;
            if (keep(percentDecoded(line.substr(second + 1))))
                out.append(line).push_back('\n');
            else
                dropped = true;
        }
    // Skips the write when no line was refused by `keep`; malformed lines alone do not cause one.
    if (add.empty() && !dropped)
        return;
    (void)base::writeFileAtomically(file, out + add, 0600);
}

// The Path= of a .trashinfo record, still percent-encoded; empty when it has none.
std::string recordedPath(const std::string& record) {
    for (std::size_t start = 0; start < record.size();) {
        std::size_t end = record.find('\n', start);
        if (end == std::string::npos)
            end = record.size();
        const std::string_view line(record.data() + start, end - start);
        if (line.starts_with("Path="))
            return std::string(line.substr(5));
        // After a last line without a newline this lies past the end, which ends the loop.
        start = end + 1;
    }
    return {};
}

// A record of ours for this very item whose move never happened (the mover was killed between
// the two): the record may be used again, so the item is not in the Trash twice, once as a ghost.
bool ownStrandedRecord(const fs::path& infoPath, const fs::path& target,
                       const std::string& recorded) {
    // Only ENOENT proves that the item is not there; after another error the name is treated as
    // taken.
    struct stat st {};
    if (::lstat(target.c_str(), &st) == 0 || errno != ENOENT)
        return false;
    if (::lstat(infoPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid())
        return false;
    auto text = base::readRegularFile(infoPath, 64 * 1024);
    // recordedPath returns the escaped form, so `recorded` is escaped before the comparison.
    return text && recordedPath(*text) == percentEncode(recorded);
}

// A folder moved in gets its size in the Trash's directorysizes, so a file manager need not
// walk it to show the Trash's size.
void noteFolderSize(const fs::path& trashDir, const std::string& name, const fs::path& infoPath) {
    // Returns nothing because the cache is optional: when a step fails, the item stays in the
    // Trash without a size line.
    const fs::path item = trashDir / "files" / name;
    struct stat st {
    }, infoSt{};
    if (::lstat(item.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
        ::stat(infoPath.c_str(), &infoSt) != 0)
        return;
    const int fd = ::open(item.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    std::set<std::pair<dev_t, ino_t>> seen;
    // folderBytes counts only the contents, so the folder's own blocks are added here.
    const std::int64_t bytes =
        static_cast<std::int64_t>(st.st_blocks) * 512 + folderBytes(fd, st.st_dev, seen);
    // Refusing the old line of this name keeps one line per name. The time is that of the record,
    // so this must run after the record has been written.
    rewriteDirectorySizes(
        trashDir, [&](const std::string& n) { return n != name; },
        std::to_string(bytes) + " " + std::to_string(infoSt.st_mtime) + " " + percentEncode(name) +
            "\n");
}

// Reserves a name with an exclusive .trashinfo record, then renames the item into files/.
template <typename Move>
base::Expected<fs::path, TrashError> moveInto(const fs::path& item, const TrashLocation& where,
                                              Move&& moveTo) {
    // Returns the item's new path. `moveTo` gets the target and must not replace an existing file,
    // since a record reserves a name only among programs that use records.
    fs::path files = where.dir / "files";
    fs::path info = where.dir / "info";
    if (!privateFolder(files) || !privateFolder(info)) {
        return fail("cannot prepare the Trash folder " + where.dir.string(),
                    errno ? errno : EACCES);
    }
    // On another volume the path is relative to its top, so it holds wherever the volume is
    // mounted: "/media/usb/a/x" is recorded as "a/x".
    std::string recorded =
        where.top.empty() ? item.string() : item.lexically_relative(where.top).string();
    std::string record =
        "[Trash Info]\nPath=" + percentEncode(recorded) + "\nDeletionDate=" + deletionDate() + "\n";

    std::string base = item.filename().string();
    // The candidates for "a.txt" are "a.txt", "a.txt.2", "a.txt.3" and so on up to "a.txt.9999".
    for (int n = 1; n < 10000; ++n) {
        std::string name = n == 1 ? base : base + "." + std::to_string(n);
        fs::path infoPath = info / (name + ".trashinfo");
        // The record is created exclusively first: it reserves the name against other trashers.
        fs::path target = files / name;
        int fd =
            ::open(infoPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        bool written = true;
        if (fd < 0) {
            if (errno != EEXIST)
                return fail("cannot write " + infoPath.string(), errno);
            if (!ownStrandedRecord(infoPath, target, recorded))
                continue;
            // Dated anew, so the record tells when the item really went.
            written = base::writeFileAtomically(infoPath, record, 0600).hasValue();
        } else {
            // The whole record must be written and flushed before the item moves, so that what
            // lands in the Trash can be traced to its origin.
            written =
                ::write(fd, record.data(), record.size()) == static_cast<ssize_t>(record.size()) &&
                ::fsync(fd) == 0;
            ::close(fd);
        }
        if (!written) {
            int err = errno;
            ::unlink(infoPath.c_str());
            return fail("cannot write " + infoPath.string(), err);
        }
        // Stopping here leaves a record without its item, the state ownStrandedRecord recognises
        // on the next try.
        base::killPoint("trash-rename");
        // The rename never replaces: a file that took the name meanwhile makes it try the next.
        const CheckedMove moved = moveTo(target);
        // The record stays when something now lies at the target and is removed when nothing was
        // moved there.
        switch (moved.outcome) {
            case CheckedMove::Outcome::moved:
                noteFolderSize(where.dir, name, infoPath);
                return target;
            case CheckedMove::Outcome::stranded:
                // Not what was meant, but its record stays: it can be put back from the Trash.
                return base::unexpected(TrashError{item.string() +
                                                       " changed while it was moved; what held "
                                                       "its name is in the Trash as " +
                                                       target.string(),
                                                   true});
            case CheckedMove::Outcome::changed:
                ::unlink(infoPath.c_str());
                return base::unexpected(TrashError{
                    item.string() + " changed before it could be moved; left in place", true});
            case CheckedMove::Outcome::gone:
            case CheckedMove::Outcome::failed:
                ::unlink(infoPath.c_str());
                // A file without a record already holds this name in files/, so the next number is
                // tried.
                if (moved.error == EEXIST)
                    continue;
                return fail("cannot move " + item.string() + " to the Trash", moved.error);
        }
    }
    return fail("no free name in the Trash for " + item.string(), EEXIST);
}

}  // namespace

// A name with a slash is dropped, as it cannot be an entry of files/. An entry that cannot be
// checked for a reason other than ENOENT keeps its line.
void forgetGoneDirectorySizes(const fs::path& trashDir) {
    rewriteDirectorySizes(trashDir, [&](const std::string& name) {
        struct stat st {};
        return name.find('/') == std::string::npos &&
               (::lstat((trashDir / "files" / name).c_str(), &st) == 0 || errno != ENOENT);
    });
}

// Cannot use resolve(), because the item has normally left its place, and unlike it creates no
// folders. A path ending in a slash gives false.
bool inTrashSince(const fs::path& originalPath, const std::string& notBefore) {
    std::error_code ec;
    const fs::path item = fs::absolute(originalPath, ec).lexically_normal();
    if (ec || !item.has_filename())
        return false;
    // The nearest folder still there says which volume, and so which Trash, the item went to.
    fs::path near = item.parent_path();
    struct stat st {};
    // Ends with `st` describing `near`, and its device picks the Trash below.
    while (::stat(near.c_str(), &st) != 0 && near.has_relative_path())
        near = near.parent_path();
    std::vector<TrashLocation> trashes;
    const fs::path home = dataHome() / "Trash";
    struct stat homeSt {};
    if (::stat(home.c_str(), &homeSt) == 0 && homeSt.st_dev == st.st_dev) {
        trashes.push_back({home, {}});
    } else {
        // locateFor may have used either folder, so both are searched.
        const fs::path top = mountTop(near, st.st_dev);
        const std::string uid = std::to_string(::getuid());
        trashes.push_back({top / ".Trash" / uid, top});
        trashes.push_back({top / (".Trash-" + uid), top});
    }
    const std::string base = item.filename().string();
    for (const TrashLocation& t : trashes) {
        // Built as moveInto builds its record, so the escaped texts can be compared directly.
        const std::string wanted =
            percentEncode(t.top.empty() ? item.string() : item.lexically_relative(t.top).string());
        // With `ec`, a Trash that does not exist gives an empty range instead of an exception.
        for (const auto& e : fs::directory_iterator(t.dir / "info", ec)) {
            const std::string name = e.path().filename().string();
            // Only a cheap filter that lets numbered names through. For "a" it also passes
            // "ab.trashinfo", which the Path comparison then rejects.
            if (!name.starts_with(base) || !name.ends_with(".trashinfo"))
                continue;
            auto text = base::readRegularFile(e.path(), 64 * 1024);
            if (!text || recordedPath(*text) != wanted)
                continue;
            const auto date = text->find("\nDeletionDate=");
            // 14 is the length of "\nDeletionDate=" and 19 that of the date. Text order is time
            // order here, and a date equal to `notBefore` counts.
            if (date == std::string::npos || text->substr(date + 14, 19) < notBefore)
                continue;
            struct stat fst {};
            // Cutting the 10 characters of ".trashinfo" gives the name in files/:
            // "a.txt.2.trashinfo" belongs to "a.txt.2". A record whose file is missing does not
            // count.
            const fs::path file = t.dir / "files" / name.substr(0, name.size() - 10);
            if (::lstat(file.c_str(), &fst) == 0)
                return true;
        }
    }
    return false;
}

base::Expected<fs::path, TrashError> moveToTrash(const fs::path& path) {
    auto resolved = resolve(path);
    if (!resolved) {
        return base::unexpected(resolved.error());
    }
    const fs::path& item = resolved->item;
    // The check accepts whatever was moved, since the caller gave only a path and no expectation.
    return moveInto(item, resolved->trash, [&](const fs::path& target) {
        return moveChecked(AT_FDCWD, item.string(), AT_FDCWD, target.string(),
                           [](const struct stat&) { return true; });
    });
}

base::Expected<fs::path, TrashError> moveToTrashAt(
    int parentFd, const std::string& name, const fs::path& originalPath,
    const std::function<bool(const struct stat&)>& expected) {
    // Only a single component is accepted; a slash would let the lookup leave `parentFd`.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
        return base::unexpected(TrashError{"invalid Trash item name"});
    }
    struct stat itemSt {
    }, parentSt{};
    if (::fstatat(parentFd, name.c_str(), &itemSt, AT_SYMLINK_NOFOLLOW) != 0 ||
        ::fstat(parentFd, &parentSt) != 0) {
        return fail("cannot read " + originalPath.string(), errno);
    }
    // The devices come from the descriptor, while `originalPath` serves for finding the volume's
    // top and for messages.
    auto where = locateFor(originalPath, itemSt, parentSt.st_dev);
    if (!where) {
        return base::unexpected(where.error());
    }
    // The source is `name` in `parentFd`; `originalPath` supplies the recorded path and the name
    // used in the Trash. An empty `expected` accepts whatever was moved.
    return moveInto(originalPath, *where, [&](const fs::path& target) {
        return moveChecked(
            parentFd, name, AT_FDCWD, target.string(),
            expected ? expected : [](const struct stat&) { return true; });
    });
}

}  // namespace tovra::platform
