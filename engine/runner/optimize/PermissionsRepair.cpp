// Giving root's files in the home folder back to the user.

#include "engine/runner/optimize/TaskFamilies.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>

#include "base/Fd.h"
#include "engine/runner/apply/TreeWalk.h"
#include "engine/runner/optimize/TaskKit.h"
#include "engine/runner/system/SystemPrograms.h"

namespace tovra::engine::optimize {
namespace fs = std::filesystem;

namespace {

// ---- disk_permissions_repair ----

struct RootOwned {
    std::vector<std::string> paths;
    bool partial = false;
};

// Files in the home folder that belong to root. The walk is the removals' own: it never
// follows a link and never enters another mount, a bind mount of a system folder included, so
// root is never asked to give away what only looks as if it lay in the home.
// A check looks for a moment only; a run takes its time.
RootOwned rootOwnedFiles(const OptimizeEnv& env, bool quick) {
    RootOwned found;
    const auto end = std::chrono::steady_clock::now() +
                     (quick ? timeLimit("TOVRA_TIMEOUT_QUICK_DETECT_SEC", 2)
                            : timeLimit("TOVRA_TIMEOUT_MEDIUM_PROBE_SEC", 15));
    const std::function<bool()> enough = [&] {
        if (found.paths.size() >= 10000 || std::chrono::steady_clock::now() > end)
            found.partial = true;
        return found.partial;
    };
    const base::UniqueFd home(
        ::open(env.home.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    TreeWalk walk(enough);
    if (!home.valid() || !walk.base(home.get()))
        return found;
    TreeWalk::Visitor v;
    // A link is left as it is: giving it away changes nothing anyone reads.
    v.entry = [&](const std::string& path, const struct stat& st) {
        if (st.st_uid == 0 && !S_ISLNK(st.st_mode) && !enough())
            found.paths.push_back(path);
    };
    // A folder of root's that the user cannot list is still one to give back.
    v.unreadable = [&](const std::string& path) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0 && st.st_uid == 0 && !enough())
            found.paths.push_back(path);
    };
    v.mountPoint = [](const std::string&) {};
    const std::string base = env.home.string();
    for (const std::string& name : sortedNames(home.get())) {
        if (walk.stopped() || enough())
            break;
        walk.walk(home.get(), base + (base.ends_with('/') ? "" : "/") + name, name, v);
    }
    return found;
}

bool homeBelongsToRoot(const OptimizeEnv& env) {
    struct stat st {};
    return ::stat(env.home.c_str(), &st) != 0 || st.st_uid == 0;
}

// The file at `path` below the home, reached one name at a time from the home's descriptor
// without following a link, so no link put on the way (now or while sudo waits for the
// password) can lead elsewhere. Only a file of root's on the home's file system with no second
// name is held: one that is also somewhere else is not the user's to get back.
base::UniqueFd openInHome(int homeFd, const struct stat& homeSt, const fs::path& home,
                          const std::string& path) {
    const fs::path rel = fs::path(path).lexically_relative(home);
    if (rel.empty() || *rel.begin() == "..")
        return base::UniqueFd();
    MountFence fence;
    if (!fence.reset(homeFd))
        return base::UniqueFd();
    base::UniqueFd at(::fcntl(homeFd, F_DUPFD_CLOEXEC, 0));
    struct stat st {};
    for (auto it = rel.begin(); it != rel.end() && at.valid(); ++it) {
        const bool last = std::next(it) == rel.end();
        const int flags = O_NOFOLLOW | O_CLOEXEC | (last ? O_PATH : O_PATH | O_DIRECTORY);
        at = base::UniqueFd(::openat(at.get(), it->c_str(), flags));
        // A mount met on the way, put there now or while sudo waits, ends the way.
        if (at.valid() && fence.stat(at.get(), "", st) != MountFence::Where::inside)
            return base::UniqueFd();
    }
    if (!at.valid() || st.st_uid != 0 || st.st_dev != homeSt.st_dev || S_ISLNK(st.st_mode) ||
        (!S_ISDIR(st.st_mode) && st.st_nlink != 1))
        return base::UniqueFd();
    return at;
}

}  // namespace

TaskOutcome permissionsCheck(const OptimizeEnv& env) {
    if (homeBelongsToRoot(env))
        return unavailable("the home folder belongs to root");
    const RootOwned r = rootOwnedFiles(env, true);
    if (r.paths.empty())
        return unchanged(r.partial ? "no file of root's found in the part of your home folder "
                                     "checked in time"
                                   : "every file in your home folder is yours");
    return applied(plural(r.paths.size(), "file", "files") + " in your home folder belong" +
                   (r.paths.size() == 1 ? "s" : "") + " to root");
}

// Root is given each file as a descriptor the engine holds, on chown's standard input, and
// changes the owner of /dev/stdin: the file it acts on is the one opened here, whatever the
// path leads to by then.
TaskOutcome permissionsRun(const OptimizeEnv& env) {
    if (homeBelongsToRoot(env))
        return unavailable("the home folder belongs to root");
    const base::UniqueFd home(::open(env.home.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat homeSt {};
    if (!home.valid() || ::fstat(home.get(), &homeSt) != 0)
        return failedWith("cannot read " + env.home.string());
    const RootOwned r = rootOwnedFiles(env, false);
    if (r.paths.empty())
        return unchanged("every file in your home folder is yours");
    const std::string chown = systemProgram("chown");
    if (chown.empty())
        return unavailable("the system's chown is not installed");
    AdminCommands* admin = env.admin ? env.admin() : nullptr;
    if (!admin)
        return {"skipped", "needs administrator"};
    const std::string owner = std::to_string(homeSt.st_uid) + ":" + std::to_string(homeSt.st_gid);
    std::size_t given = 0, left = 0;
    std::string error;
    for (const std::string& path : r.paths) {
        if (env.interrupted())
            return {"skipped", "stopped"};
        const base::UniqueFd file = openInHome(home.get(), homeSt, env.home, path);
        if (!file.valid()) {
            ++left;
            continue;
        }
        std::string why;
        struct stat after {};
        if (admin->runWithInput(file.get(), {chown, owner, "--", "/dev/stdin"}, why) &&
            ::fstat(file.get(), &after) == 0 && after.st_uid == homeSt.st_uid) {
            ++given;
            if (env.log)
                env.log->note("CHOWNED", path, owner);
        } else {
            error = path + ": " + (why.empty() ? "the owner did not change" : why);
        }
    }
    if (!error.empty())
        return failedWith("gave " + plural(given, "file", "files") + " back to you; " + error);
    if (given == 0 && left > 0)
        return unchanged("the files of root's found could not be reached safely");
    return applied("gave " + plural(given, "file", "files") + " back to you" +
                   (left > 0 ? "; " + plural(left, "file was", "files were") +
                                   " left: linked elsewhere or moved meanwhile"
                             : ""));
}

}  // namespace tovra::engine::optimize
