// The desktop tasks: the caches of fonts, launchers and file types, the saved sessions of removed
// programs, and launchers of programs that are gone.

#include "engine/runner/optimize/TaskFamilies.h"

#include <sys/stat.h>

#include <algorithm>

#include "engine/runner/optimize/TaskKit.h"
#include "engine/runner/system/SystemPrograms.h"
#include "engine/runner/uninstall/LauncherFiles.h"
#include "platform/Trash.h"

namespace tovra::engine::optimize {
namespace fs = std::filesystem;

namespace {

// Looks only in the user's own launcher and autostart folders, so entries installed for the whole
// system are left alone.
std::vector<fs::path> brokenEntries(const OptimizeEnv& env) {
    const auto folders = loginProgramFolders(env);
    std::vector<fs::path> out;
    for (const fs::path& dir : {env.dataHome / "applications", env.configHome / "autostart"})
        for (const fs::path& f : filesIn(dir, ".desktop")) {
            const LauncherEntry e = readLauncher(f);
            // Entries with hidden set stay, even when their program is missing.
            if (!e.hidden && programMissing(e, folders))
                out.push_back(f);
        }
    return out;
}

// Every file moved goes into the operations log with its path, so the user can find it again.
TaskOutcome trashAll(const OptimizeEnv& env, const std::vector<fs::path>& files) {
    std::size_t moved = 0;
    std::string error;
    for (const fs::path& f : files) {
        struct stat st {};
        // Read before the move, while the file is still at this path. A link counts with its own
        // size, and a failed lstat gives 0.
        const std::int64_t bytes = ::lstat(f.c_str(), &st) == 0 ? st.st_size : 0;
        auto r = platform::moveToTrash(f);
        if (r) {
            ++moved;
            if (env.log)
                env.log->trashed(f.string(), bytes);
        } else {
            // One failure does not stop the rest. Only the last reaches the outcome, but each is
            // written to the log when there is one.
            error = f.string() + ": " + r.error().message;
            if (env.log)
                env.log->note("FAILED", f.string(), r.error().message);
        }
    }
    // The count is kept in the failure text, so with two moved and one failed the user still
    // learns that two entries are in the Trash.
    if (!error.empty())
        return failedWith("moved " + plural(moved, "entry", "entries") + " to the Trash; " + error);
    return applied("moved " + plural(moved, "entry", "entries") + " to the Trash");
}

// ---- cache_refresh ----

struct CacheWork {
    // Every rebuild that can run here, whether or not its cache is out of date.
    std::vector<std::vector<std::string>> commands;
    // Words for the user; they decide the answer of the check but not what cacheRefreshRun does.
    std::vector<std::string> stale;
};

// A cache adds its command when both its program and something to index exist, and adds a word to
// stale when the source is newer than the cache.
CacheWork cacheWork(const OptimizeEnv& env) {
    CacheWork w;
    const std::string fc = systemProgram("fc-cache"),
                      desktop = systemProgram("update-desktop-database"),
                      mime = systemProgram("update-mime-database");
    std::vector<std::string> fontDirs;
    for (const fs::path& d : {env.dataHome / "fonts", env.home / ".fonts"})
        if (isDir(d))
            fontDirs.push_back(d.string());
    if (!fc.empty() && !fontDirs.empty()) {
        // One call of fc-cache takes all font folders, so two folders still count as one cache in
        // the final message.
        std::vector<std::string> argv = {fc};
        argv.insert(argv.end(), fontDirs.begin(), fontDirs.end());
        w.commands.push_back(argv);
        // The fonts are stale when this time is older than that of a font folder, which changes
        // when entries are added or removed directly in it.
        const std::int64_t cache = mtimeOf(env.cacheHome / "fontconfig");
        // An empty font folder never gets a cache, so it is never out of date.
        for (const std::string& d : fontDirs)
            if (cache < mtimeOf(d) && !fs::is_empty(d))
                w.stale.push_back("fonts");
    }
    const fs::path apps = env.dataHome / "applications";
    if (!desktop.empty() && !filesIn(apps, ".desktop").empty()) {
        w.commands.push_back({desktop, apps.string()});
        if (mtimeOf(apps / "mimeinfo.cache") < mtimeOf(apps))
            w.stale.push_back("applications");
    }
    const fs::path mimeDir = env.dataHome / "mime";
    if (!mime.empty() && isDir(mimeDir / "packages")) {
        w.commands.push_back({mime, mimeDir.string()});
        // Compared with packages, which holds the source files, and not with the mime folder
        // itself, which the rebuild writes into.
        if (mtimeOf(mimeDir / "mime.cache") < mtimeOf(mimeDir / "packages"))
            w.stale.push_back("file types");
    }
    // unique drops only equal neighbours, which is enough: only "fonts" can occur twice, and both
    // are added in one loop.
    w.stale.erase(std::unique(w.stale.begin(), w.stale.end()), w.stale.end());
    return w;
}

}  // namespace

TaskOutcome cacheRefreshCheck(const OptimizeEnv& env) {
    // Unavailable only when all three programs are missing; with some of them, cacheWork lists
    // what can still be done.
    if (systemProgram("fc-cache").empty() && systemProgram("update-desktop-database").empty() &&
        systemProgram("update-mime-database").empty())
        return unavailable(
            "fc-cache, update-desktop-database and update-mime-database are not "
            "installed");
    const CacheWork w = cacheWork(env);
    if (w.commands.empty())
        return unchanged("no fonts, applications or file types of your own to index");
    if (w.stale.empty())
        return unchanged("your font, application and file-type caches are up to date");
    std::string list;
    for (const std::string& s : w.stale)
        list += (list.empty() ? "" : ", ") + s;
    return applied("out of date: " + list);
}

TaskOutcome cacheRefreshRun(const OptimizeEnv& env) {
    // The stale list is not consulted here: when named with --only, the task rebuilds every cache
    // it can, current ones included.
    const CacheWork w = cacheWork(env);
    if (w.commands.empty())
        return unchanged("no fonts, applications or file types of your own to index");
    for (const auto& argv : w.commands) {
        const ProgramRun r = runProgram(argv, timeLimit("TOVRA_TIMEOUT_MEDIUM_PROBE_SEC", 15));
        // The first failing program ends the task; caches rebuilt before it stay rebuilt.
        if (!r.ok())
            return failedWith(fs::path(argv[0]).filename().string() + ": " + r.lastLine());
    }
    return applied("rebuilt " + plural(w.commands.size(), "cache", "caches"));
}

namespace {

// ---- saved_state_cleanup ----

fs::path savedSessionDir(const OptimizeEnv& env) {
    return env.configHome / "gnome-session/saved-session";
}

// Uses the same missing-program test as brokenEntries, but does not leave out hidden entries.
std::vector<fs::path> orphanSessionFiles(const OptimizeEnv& env) {
    const auto folders = loginProgramFolders(env);
    std::vector<fs::path> out;
    for (const fs::path& f : filesIn(savedSessionDir(env), ".desktop"))
        if (programMissing(readLauncher(f), folders))
            out.push_back(f);
    return out;
}

}  // namespace

TaskOutcome savedStateCheck(const OptimizeEnv& env) {
    // No folder means there is no saved session to judge; a folder without orphans is reported as
    // unchanged instead.
    if (!isDir(savedSessionDir(env)))
        return unavailable("no saved desktop session on this system");
    const auto orphans = orphanSessionFiles(env);
    if (orphans.empty())
        return unchanged("every saved session entry belongs to an installed program");
    return applied(plural(orphans.size(), "saved session entry", "saved session entries") +
                   " of programs no longer installed");
}

TaskOutcome savedStateRun(const OptimizeEnv& env) {
    // Looks again rather than reusing the check's list, so an entry whose program was installed in
    // between is kept.
    const auto orphans = orphanSessionFiles(env);
    if (orphans.empty())
        return unchanged("every saved session entry belongs to an installed program");
    return trashAll(env, orphans);
}

// ---- fix_broken_configs ----

TaskOutcome brokenConfigsCheck(const OptimizeEnv& env) {
    const auto broken = brokenEntries(env);
    if (broken.empty())
        return unchanged("every launcher and autostart entry starts a program that exists");
    // The verb is part of both forms, so it agrees with the count: one entry starts, three entries
    // start.
    return applied(plural(broken.size(), "entry starts", "entries start") +
                   " a program that is not installed");
}

TaskOutcome brokenConfigsRun(const OptimizeEnv& env) {
    // Made afresh for the same reason as in savedStateRun; the files then go to the Trash, where
    // the user can restore them.
    const auto broken = brokenEntries(env);
    if (broken.empty())
        return unchanged("every launcher and autostart entry starts a program that exists");
    return trashAll(env, broken);
}

}  // namespace tovra::engine::optimize
