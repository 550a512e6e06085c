/*
 * Moves the requested paths to the Trash and reports the fate of each as an event. Paths are
 * ordered and measured first; then each is validated, noted in the audit, moved, and recorded with
 * its outcome. The move itself remembers the item's device and inode, reopens the parent folder
 * without following links and works through that descriptor, so an item or folder swapped in
 * between is noticed. Cached measurements above the moved items are dropped at the end, in one
 * call.
 */
#include "engine/analyze/TrashMode.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <filesystem>
#include <iostream>
#include <map>

#include "base/Utf8.h"
#include "engine/analyze/CacheInvalidation.h"
#include "engine/analyze/DeleteAudit.h"
#include "engine/analyze/FileRules.h"
#include "engine/analyze/FolderScan.h"
#include "engine/analyze/FolderSizing.h"
#include "engine/analyze/ProtectedPaths.h"
#include "engine/analyze/ScanCache.h"
#include "engine/common/ExitStatus.h"
#include "platform/Paths.h"
#include "platform/Trash.h"

namespace tovra::analyze {

namespace fs = std::filesystem;
using engine::Fields;

namespace {

bool contains(const std::string& s, const char* part) {
    return s.find(part) != std::string::npos;
}

// The folder an open descriptor really is, whatever links led to it.
std::optional<std::string> descriptorPath(int fd) {
    char buf[PATH_MAX];
    std::string link = "/proc/self/fd/" + std::to_string(fd);
    ssize_t n = ::readlink(link.c_str(), buf, sizeof buf - 1);
    // readlink writes no terminating zero, so the text is built from the returned length.
    if (n <= 0)
        return std::nullopt;
    return std::string(buf, static_cast<std::size_t>(n));
}

bool isUserIdName(const std::string& name) {
    return !name.empty() && name.find_first_not_of("0123456789") == std::string::npos;
}

// A Trash's own folders: the home Trash, a volume's .Trash-$uid, .Trash and .Trash/$uid, and
// their files, info and expunged folders. Moving one of them away takes every item's way back
// with it.
bool isTrashStructure(const std::string& path) {
    // For "/mnt/d/.Trash-1000/files" the name is "files" and its parent passes the root test,
    // since the 7 characters of ".Trash-" are followed by digits only. An item inside, such as
    // ".../files/a", is not structure and may be moved.
    const fs::path p = fs::path(path).lexically_normal();
    const std::string name = p.filename().string(), parent = p.parent_path().filename().string();
    const fs::path homeTrash = (platform::dataHome() / "Trash").lexically_normal();
    auto isTrashRoot = [&](const fs::path& folder) {
        const std::string n = folder.filename().string();
        const std::string up = folder.parent_path().filename().string();
        return folder == homeTrash || n == ".Trash" ||
               (n.starts_with(".Trash-") && isUserIdName(n.substr(7))) ||
               (up == ".Trash" && isUserIdName(n));
    };
    if (isTrashRoot(p))
        return true;
    return (name == "files" || name == "info" || name == "expunged") &&
           isTrashRoot(p.parent_path());
}

}  // namespace

// A single error is returned as it is; of several, the first three are joined with "; " and the
// rest are dropped. No errors give an empty text.
std::string multiDeleteErrorText(const std::vector<std::string>& errors) {
    if (errors.size() == 1)
        return errors.front();
    std::string out;
    for (std::size_t i = 0; i < errors.size() && i < 3; ++i) {
        if (i)
            out += "; ";
        out += errors[i];
    }
    return out;
}

// The order of the tests decides. The protected texts come before "timeout" because messages quote
// the path: "protected path cannot be deleted: /x/timeout" must still read as protected.
// runEventsTrash counts only "failed" as a failure and the other words as skips.
std::string trashSkipReason(const Error& error) {
    if (isNotExist(Err(error)))
        return "other";
    const std::string& m = error.message;
    if (contains(m, "protected path") || contains(m, "traversal") ||
        contains(m, "must be absolute") || contains(m, "null bytes") ||
        contains(m, "path is empty")) {
        return "protected";
    }
    if (contains(m, "timeout"))
        return "timeout";
    std::string l = base::asciiLower(m);
    if (isPermissionFailure(Err(error)) || contains(l, "permission") ||
        contains(l, "not permitted")) {
        return "no_permission";
    }
    return "failed";
}

// Gives 0 whenever no size can be found, which the caller reports as unknown. A link is measured
// as itself, not as its target.
std::int64_t trashMeasure(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return 0;
    if (!S_ISDIR(st.st_mode))
        return getActualFileSize(st);
    // A cached total of 0 is not taken as an answer; the folder is measured instead.
    if (auto cached = loadCacheFromDisk(path); cached && cached->TotalSize > 0) {
        return cached->TotalSize;
    }
    Sized s = getDirectorySizeFromDu(Context::background(), path);
    return s.bytes < 0 ? 0 : s.bytes;
}

Err validateTrashTarget(const std::string& path) {
    if (Err e = validatePath(path))
        return e;
    if (isProtectedAnalyzeDeletePath(path)) {
        return plainError("protected path cannot be deleted: " + path);
    }
    char buf[PATH_MAX];
    // The path is judged both as written and with its links resolved, so a link leading to a
    // protected place is refused too. If it cannot be resolved, for instance because nothing is
    // there, only the written form is judged.
    const bool real = ::realpath(path.c_str(), buf) != nullptr;
    if (real && isProtectedAnalyzeDeletePath(buf)) {
        return plainError("protected path cannot be deleted: " + path);
    }
    if (isTrashStructure(cleanPath(path)) || (real && isTrashStructure(buf)))
        return plainError("protected path cannot be deleted: " + path);
    return std::nullopt;
}

namespace {
std::function<void()>& trashCheckedHook() {
    // Allocated once and never destroyed, so no exit-time destructor can run before a late use.
    static auto* hook = new std::function<void()>;
    return *hook;
}
}  // namespace

namespace {
// Expects an absolute path. For "/home/u" it opens "/", then "home" relative to that, then "u"
// relative to "home"; "/" alone skips the loop and gives the root. The caller closes the returned
// descriptor, and a negative one means failure with errno set.
int openFolderNoFollow(const std::string& path) {
    int fd = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    for (std::size_t start = 1; fd >= 0 && start < path.size();) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        const std::string part = path.substr(start, end - start);
        start = end + 1;
        if (part.empty())
            continue;
        // O_NOFOLLOW guards only the last component of a path, which is why each component gets an
        // open of its own. O_PATH needs no read permission on the folder.
        const int next = ::openat(fd, part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // close may change errno, and the caller reports the one from openat.
        const int err = errno;
        ::close(fd);
        fd = next;
        errno = err;
    }
    return fd;
}
}  // namespace

void setTrashCheckedHookForTesting(std::function<void()> hook) {
    trashCheckedHook() = std::move(hook);
}

Err moveToTrash(const std::string& path) {
    if (Err e = validateTrashTarget(path))
        return e;
    std::string abs = cleanPath(path);
    // The cleaned path is the one used from here on, so it must pass the same checks as the path
    // given.
    if (Err e = validateTrashTarget(abs))
        return e;

    // The item as it was checked; the move below must find the very same one.
    struct stat checked {};
    if (::lstat(abs.c_str(), &checked) != 0)
        return systemError(errno, "lstat " + abs);
    std::string name = baseName(abs);
    if (name.empty() || name == "." || name == "/")
        return plainError("invalid Trash item name");
    // The folder as it was when the item was checked, every link in its path resolved then:
    // opened one component at a time without following links, a folder swapped for a link
    // meanwhile stops the move instead of leading it elsewhere.
    std::string parent = parentPath(abs);
    char resolved[PATH_MAX];
    if (!::realpath(parent.c_str(), resolved))
        return wrapError("failed to move to Trash", systemError(errno, "realpath " + parent));
    // Runs between the check and the reopening, where a test can swap the item or its folder.
    if (trashCheckedHook())
        trashCheckedHook()();
    int dirFd = openFolderNoFollow(resolved);
    if (dirFd < 0)
        return wrapError("failed to move to Trash", systemError(errno, "open " + parent));
    auto realParent = descriptorPath(dirFd);
    struct stat now {};
    Err result;
    // Each branch only sets `result`, so the descriptor is closed in one place below. `real`,
    // declared in the second condition, stays in scope for the branches after it.
    if (!realParent) {
        result = plainError("failed to move to Trash: cannot resolve " + parent);
    } else if (std::string real = joinPath(*realParent, name);
               real != abs && isProtectedAnalyzeDeletePath(real)) {
        // Reached when links in the parent make the real location differ from `abs`, which was
        // already checked.
        result = plainError("protected path cannot be deleted: " + path);
    } else if (::fstatat(dirFd, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) {
        result = systemError(errno, "lstat " + abs);
    } else if (now.st_dev != checked.st_dev || now.st_ino != checked.st_ino) {
        result = plainError("failed to move to Trash: " + abs + " changed while it was checked");
    } else {
        // The name is taken relative to the open folder, so renaming a folder above it cannot
        // redirect the move.
        auto moved = platform::moveToTrashAt(dirFd, name, real);
        if (!moved)
            result = plainError("failed to move to Trash: " + moved.error().message);
    }
    ::close(dirFd);
    return result;
}

Moved trashPathWithProgress(const std::string& path, std::atomic<std::int64_t>* counter) {
    struct stat st {};
    // Reports a missing item with its plain lstat error before any validation is tried.
    if (::lstat(path.c_str(), &st) != 0)
        return {0, systemError(errno, "lstat " + path)};
    if (Err e = moveToTrash(path))
        return {0, e};
    // `counter` may be null, and it rises only after a completed move.
    if (counter)
        ++*counter;
    return {1, std::nullopt};
}

int runEventsTrash(const Context& ctx, AnalyzeEvents& events,
                   const std::vector<std::string>& paths) {
    if (paths.empty()) {
        std::cerr << "--trash needs at least one path\n";
        return engine::exit_status::failure;
    }
    std::string home = homeFolder();
    events.start(false, home);
    // Read before anything moves, to be set against the free space at the end.
    auto freeBefore = freeBytes(home);

    std::vector<std::string> ordered = paths;
    // Deeper paths go first: "/a/b/c" has three slashes and "/a" one, so the child is handled
    // while it is still there instead of vanishing along with its folder. Paths of equal depth
    // keep the order given.
    std::stable_sort(
        ordered.begin(), ordered.end(), [](const std::string& a, const std::string& b) {
            return std::count(a.begin(), a.end(), '/') > std::count(b.begin(), b.end(), '/');
        });
    // Measured before the first move, since afterwards nothing is left at these paths. Paths that
    // fail validation get no entry.
    std::map<std::string, std::int64_t> sizes;
    for (const auto& p : ordered) {
        if (!validatePath(p))
            sizes[p] = trashMeasure(p);
    }
    DeleteAudit audit(sizes);
    audit.begin();

    std::vector<std::string> removed;
    std::int64_t freed = 0, items = 0, skipped = 0, failed = 0;
    bool stopped = false;
    for (const auto& p : ordered) {
        if (!stopped && ctx.ended())
            stopped = true;
        // Once stopped, the remaining paths are not touched, yet each still gets its own event and
        // counts as skipped.
        if (stopped) {
            Fields f = Fields::object();
            f["section"] = "analyze";
            f["path"] = p;
            f["reason"] = "other";
            f["detail"] = "not reached: stopped";
            events.emit("skipped", f);
            ++skipped;
            continue;
        }
        Err err = validatePath(p);
        if (!err) {
            // Noted before the move, so an interrupted one still leaves its intent. A path that
            // fails validation gets a record but no intent.
            audit.intent(p);
            err = trashPathWithProgress(p, nullptr).err;
        }
        audit.record(p, err);
        if (err) {
            std::string reason = trashSkipReason(*err);
            Fields f = Fields::object();
            f["section"] = "analyze";
            f["path"] = p;
            f["reason"] = reason;
            // A path listed twice ends up here the second time, with "not found" and the reason
            // "other".
            f["detail"] = isNotExist(err) ? "not found" : err->message;
            events.emit("skipped", f);
            (reason == "failed" ? failed : skipped) += 1;
            continue;
        }
        removed.push_back(p);
        std::int64_t size = sizes.count(p) ? sizes[p] : 0;
        Fields f = Fields::object();
        f["section"] = "analyze";
        f["path"] = p;
        // A size of 0 may mean it could not be measured, so the event carries null instead.
        f["bytes"] = size > 0 ? Fields(size) : Fields(nullptr);
        f["to"] = "trash";
        events.emit("removed", f);
        ++items;
        freed += size > 0 ? size : 0;
    }
    audit.end();
    // Asked for after `end`, so trouble in closing the audit can be included.
    if (std::string w = audit.warning(); !w.empty()) {
        Fields f = Fields::object();
        f["section"] = "analyze";
        f["message"] = w;
        events.emit("warning", f);
    }
    if (!removed.empty())
        invalidateCacheAncestry(removed);
    events.summary(freed, items, skipped, failed, freeBefore, freeBytes(home),
                   stopped || skipped + failed > 0, stopped);
    // Skipped or failed items do not change the exit status; they show in the events and the
    // summary. Only a stop does.
    return stopped ? engine::exit_status::interrupted : engine::exit_status::ok;
}

}  // namespace tovra::analyze
