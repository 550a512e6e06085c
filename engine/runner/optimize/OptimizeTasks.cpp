#include "engine/runner/optimize/OptimizeTasks.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <map>
#include <optional>
#include <pugixml.hpp>
#include <sstream>

#include "base/AtomicFile.h"
#include "base/Fd.h"
#include "engine/runner/TextOutput.h"
#include "engine/runner/apply/TreeWalk.h"
#include "engine/runner/system/RunningPrograms.h"
#include "engine/runner/system/SystemPrograms.h"
#include "engine/runner/uninstall/LauncherFiles.h"
#include "platform/Trash.h"

namespace tovra::engine {
namespace fs = std::filesystem;
namespace {

TaskOutcome applied(std::string d) {
    return {"applied", std::move(d)};
}
TaskOutcome unchanged(std::string d) {
    return {"unchanged", std::move(d)};
}
TaskOutcome unavailable(std::string d) {
    return {"unavailable", std::move(d)};
}
TaskOutcome failedWith(std::string d) {
    return {"failed", std::move(d)};
}

std::string plural(std::size_t n, const char* one, const char* many) {
    return countText(static_cast<std::int64_t>(n), one, many);
}

bool isDir(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(fs::symlink_status(p, ec));
}
bool isFile(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(fs::symlink_status(p, ec));
}
std::int64_t mtimeOf(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? static_cast<std::int64_t>(st.st_mtime) : -1;
}

std::vector<fs::path> filesIn(const fs::path& dir, std::string_view extension = "") {
    std::vector<fs::path> out;
    std::error_code ec;
    for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator();
         it.increment(ec))
        if (isFile(it->path()) && (extension.empty() || it->path().extension() == extension))
            out.push_back(it->path());
    std::sort(out.begin(), out.end());
    return out;
}

// ---- desktop entries ----

// Where the user's session finds the programs its launchers name: the login PATH (this run's
// PATH and the system's login default), ~/.local/bin, and the Flatpak and Snap export folders.
// A program found in none of them is gone for the session too.
std::vector<std::string> loginProgramFolders(const OptimizeEnv& env) {
    std::string path;
    if (const char* p = std::getenv("PATH"))
        path = p;
    std::string loginPath = "/usr/local/bin:/usr/bin:/bin:/usr/local/games:/usr/games";
    std::ifstream defs(env.root / "etc/login.defs");
    for (std::string line; std::getline(defs, line);) {
        std::istringstream words(line);
        std::string key, value;
        if (words >> key >> value && key == "ENV_PATH")
            loginPath = value.rfind("PATH=", 0) == 0 ? value.substr(5) : value;
    }
    path += ":" + loginPath + ":/usr/local/sbin:/usr/sbin:/sbin";
    std::vector<std::string> folders;
    std::istringstream in(path);
    for (std::string dir; std::getline(in, dir, ':');)
        if (!dir.empty() && dir[0] == '/')
            folders.push_back(dir);
    for (const fs::path& d : {env.home / ".local/bin", env.dataHome / "flatpak/exports/bin",
                              fs::path("/var/lib/flatpak/exports/bin"), fs::path("/snap/bin")})
        folders.push_back(d.string());
    return folders;
}

// An entry that names a program no longer on this system: its launcher does nothing. An Exec
// line that cannot be read names nothing for sure, so its entry is kept.
bool programMissing(const LauncherEntry& e, const std::vector<std::string>& folders) {
    auto missing = [&](const std::string& program) {
        return !program.empty() && !programIn(program, folders);
    };
    if (!e.tryExec.empty() && missing(execProgram(e.tryExec)))
        return true;
    return !e.exec.empty() && missing(execProgram(e.exec));
}

std::vector<fs::path> brokenEntries(const OptimizeEnv& env) {
    const auto folders = loginProgramFolders(env);
    std::vector<fs::path> out;
    for (const fs::path& dir : {env.dataHome / "applications", env.configHome / "autostart"})
        for (const fs::path& f : filesIn(dir, ".desktop")) {
            const LauncherEntry e = readLauncher(f);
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
        const std::int64_t bytes = ::lstat(f.c_str(), &st) == 0 ? st.st_size : 0;
        auto r = platform::moveToTrash(f);
        if (r) {
            ++moved;
            if (env.log)
                env.log->trashed(f.string(), bytes);
        } else {
            error = f.string() + ": " + r.error().message;
            if (env.log)
                env.log->note("FAILED", f.string(), r.error().message);
        }
    }
    if (!error.empty())
        return failedWith("moved " + plural(moved, "entry", "entries") + " to the Trash; " + error);
    return applied("moved " + plural(moved, "entry", "entries") + " to the Trash");
}

// ---- cache_refresh ----

struct CacheWork {
    std::vector<std::vector<std::string>> commands;
    std::vector<std::string> stale;
};

CacheWork cacheWork(const OptimizeEnv& env) {
    CacheWork w;
    const std::string fc = findProgram("fc-cache"),
                      desktop = findProgram("update-desktop-database"),
                      mime = findProgram("update-mime-database");
    std::vector<std::string> fontDirs;
    for (const fs::path& d : {env.dataHome / "fonts", env.home / ".fonts"})
        if (isDir(d))
            fontDirs.push_back(d.string());
    if (!fc.empty() && !fontDirs.empty()) {
        std::vector<std::string> argv = {fc};
        argv.insert(argv.end(), fontDirs.begin(), fontDirs.end());
        w.commands.push_back(argv);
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
        if (mtimeOf(mimeDir / "mime.cache") < mtimeOf(mimeDir / "packages"))
            w.stale.push_back("file types");
    }
    w.stale.erase(std::unique(w.stale.begin(), w.stale.end()), w.stale.end());
    return w;
}

TaskOutcome cacheRefreshCheck(const OptimizeEnv& env) {
    if (findProgram("fc-cache").empty() && findProgram("update-desktop-database").empty() &&
        findProgram("update-mime-database").empty())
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
    const CacheWork w = cacheWork(env);
    if (w.commands.empty())
        return unchanged("no fonts, applications or file types of your own to index");
    for (const auto& argv : w.commands) {
        const ProgramRun r = runProgram(argv, timeLimit("TOVRA_TIMEOUT_MEDIUM_PROBE_SEC", 15));
        if (!r.ok())
            return failedWith(fs::path(argv[0]).filename().string() + ": " + r.lastLine());
    }
    return applied("rebuilt " + plural(w.commands.size(), "cache", "caches"));
}

// ---- saved_state_cleanup ----

fs::path savedSessionDir(const OptimizeEnv& env) {
    return env.configHome / "gnome-session/saved-session";
}

std::vector<fs::path> orphanSessionFiles(const OptimizeEnv& env) {
    const auto folders = loginProgramFolders(env);
    std::vector<fs::path> out;
    for (const fs::path& f : filesIn(savedSessionDir(env), ".desktop"))
        if (programMissing(readLauncher(f), folders))
            out.push_back(f);
    return out;
}

TaskOutcome savedStateCheck(const OptimizeEnv& env) {
    if (!isDir(savedSessionDir(env)))
        return unavailable("no saved desktop session on this system");
    const auto orphans = orphanSessionFiles(env);
    if (orphans.empty())
        return unchanged("every saved session entry belongs to an installed program");
    return applied(plural(orphans.size(), "saved session entry", "saved session entries") +
                   " of programs no longer installed");
}

TaskOutcome savedStateRun(const OptimizeEnv& env) {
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
    return applied(plural(broken.size(), "entry starts", "entries start") +
                   " a program that is not installed");
}

TaskOutcome brokenConfigsRun(const OptimizeEnv& env) {
    const auto broken = brokenEntries(env);
    if (broken.empty())
        return unchanged("every launcher and autostart entry starts a program that exists");
    return trashAll(env, broken);
}

// ---- administrator work ----

TaskOutcome asAdmin(const OptimizeEnv& env, const std::vector<std::vector<std::string>>& commands,
                    const std::string& done) {
    AdminCommands* admin = env.admin ? env.admin() : nullptr;
    if (!admin)
        return {"skipped", "needs administrator"};
    for (const auto& argv : commands) {
        if (env.interrupted())
            return {"skipped", "stopped"};
        std::string error;
        if (!admin->run(argv, error))
            return failedWith(fs::path(argv[0]).filename().string() + ": " + error);
    }
    return applied(done);
}

bool resolvedRunning(const OptimizeEnv& env) {
    return isDir(env.root / "run/systemd/resolve");
}

TaskOutcome dnsCheck(const OptimizeEnv& env) {
    if (systemProgram("resolvectl").empty() || !resolvedRunning(env))
        return unavailable("systemd-resolved does not run here, so there is no DNS cache to clear");
    return applied("clears the DNS cache of systemd-resolved");
}
TaskOutcome dnsRun(const OptimizeEnv& env) {
    const std::string p = systemProgram("resolvectl");
    if (p.empty() || !resolvedRunning(env))
        return unavailable("systemd-resolved does not run here, so there is no DNS cache to clear");
    return asAdmin(env, {{p, "flush-caches"}}, "cleared the DNS cache");
}

TaskOutcome locateCheck(const OptimizeEnv&) {
    if (systemProgram("updatedb").empty())
        return unavailable("plocate or mlocate is not installed");
    return applied("rebuilds the file-name index of locate");
}
TaskOutcome locateRun(const OptimizeEnv& env) {
    const std::string p = systemProgram("updatedb");
    if (p.empty())
        return unavailable("plocate or mlocate is not installed");
    return asAdmin(env, {{p}}, "rebuilt the file-name index");
}

std::vector<std::vector<std::string>> periodicCommands(const OptimizeEnv& env) {
    std::vector<std::vector<std::string>> out;
    if (auto p = systemProgram("systemd-tmpfiles"); !p.empty())
        out.push_back({p, "--clean"});
    if (auto p = systemProgram("logrotate"); !p.empty() && isFile(env.root / "etc/logrotate.conf"))
        out.push_back({p, (env.root / "etc/logrotate.conf").string()});
    const bool trimTimer = isFile(env.root / "usr/lib/systemd/system/fstrim.timer") ||
                           isFile(env.root / "lib/systemd/system/fstrim.timer");
    if (auto p = systemProgram("fstrim"); !p.empty() && trimTimer)
        out.push_back({p, "--all"});
    return out;
}
std::string periodicWords(const std::vector<std::vector<std::string>>& commands) {
    std::string out;
    for (const auto& c : commands)
        out += (out.empty() ? "" : ", ") + fs::path(c[0]).filename().string();
    return out;
}
TaskOutcome periodicCheck(const OptimizeEnv& env) {
    const auto c = periodicCommands(env);
    if (c.empty())
        return unavailable("systemd-tmpfiles, logrotate and fstrim are not installed");
    return applied("runs " + periodicWords(c));
}
TaskOutcome periodicRun(const OptimizeEnv& env) {
    const auto c = periodicCommands(env);
    if (c.empty())
        return unavailable("systemd-tmpfiles, logrotate and fstrim are not installed");
    return asAdmin(env, c, "ran " + periodicWords(c));
}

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

// ---- sqlite_vacuum and coreduet_cleanup ----

struct DatabaseSet {
    std::string program;                   // shown when it is open
    std::vector<std::string> executables;  // names its programs run as (runningName)
    std::vector<fs::path> files;
};

std::vector<fs::path> profileFiles(const fs::path& base, const std::vector<std::string>& names,
                                   bool chromium) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (auto it = fs::directory_iterator(base, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        if (!isDir(it->path()))
            continue;
        const std::string profile = it->path().filename().string();
        if (chromium && profile != "Default" && profile.rfind("Profile ", 0) != 0)
            continue;
        for (const std::string& n : names)
            if (isFile(it->path() / n))
                out.push_back(it->path() / n);
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<DatabaseSet> browserDatabases(const OptimizeEnv& env) {
    const std::vector<std::string> mozilla = {"places.sqlite",      "cookies.sqlite",
                                              "formhistory.sqlite", "favicons.sqlite",
                                              "permissions.sqlite", "content-prefs.sqlite"};
    const std::vector<std::string> chromium = {"History", "Cookies", "Favicons", "Web Data",
                                               "Top Sites"};
    std::vector<DatabaseSet> sets = {
        {"Firefox",
         {"firefox", "firefox-esr", "firefox-bin"},
         profileFiles(env.home / ".mozilla/firefox", mozilla, false)},
        {"Thunderbird",
         {"thunderbird", "thunderbird-bin"},
         profileFiles(env.home / ".thunderbird",
                      {"global-messages-db.sqlite", "places.sqlite", "cookies.sqlite"}, false)},
        {"Chromium",
         {"chromium", "chromium-browser"},
         profileFiles(env.configHome / "chromium", chromium, true)},
        {"Google Chrome",
         {"chrome", "google-chrome"},
         profileFiles(env.configHome / "google-chrome", chromium, true)},
        {"Brave",
         {"brave", "brave-browser"},
         profileFiles(env.configHome / "BraveSoftware/Brave-Browser", chromium, true)},
    };
    std::erase_if(sets, [](const DatabaseSet& s) { return s.files.empty(); });
    return sets;
}

bool programOpen(const DatabaseSet& s) {
    return !ownProcessesRunning([&](const std::string& exe) {
                return std::find(s.executables.begin(), s.executables.end(), runningName(exe)) !=
                       s.executables.end();
            }).empty();
}

// VACUUM of one database file of the user's own, never through a link; the bytes it gave back.
std::optional<std::int64_t> vacuum(const fs::path& file, std::string& error) {
    struct stat before {};
    if (::lstat(file.c_str(), &before) != 0 || !S_ISREG(before.st_mode) ||
        before.st_uid != ::getuid()) {
        error = file.string() + " is not a file of yours";
        return std::nullopt;
    }
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, nullptr) !=
        SQLITE_OK) {
        error = file.string() + ": " + (db ? sqlite3_errmsg(db) : "cannot open");
        sqlite3_close(db);
        return std::nullopt;
    }
    sqlite3_busy_timeout(db, 2000);
    char* message = nullptr;
    const int rc = sqlite3_exec(db, "VACUUM", nullptr, nullptr, &message);
    if (rc != SQLITE_OK)
        error = file.string() + ": " + (message ? message : "VACUUM failed");
    sqlite3_free(message);
    sqlite3_close(db);
    if (rc != SQLITE_OK)
        return std::nullopt;
    struct stat after {};
    ::lstat(file.c_str(), &after);
    return std::max<std::int64_t>(0, before.st_size - after.st_size);
}

TaskOutcome sqliteCheck(const OptimizeEnv& env) {
    const auto sets = browserDatabases(env);
    if (sets.empty())
        return unavailable("no browser or mail databases found");
    std::size_t files = 0;
    std::string open;
    for (const auto& s : sets) {
        files += s.files.size();
        if (programOpen(s))
            open += (open.empty() ? "" : ", ") + s.program;
    }
    if (open.size() && std::all_of(sets.begin(), sets.end(), programOpen))
        return {"skipped", "app is open"};
    return applied(plural(files, "database", "databases") + " can be compacted" +
                   (open.empty() ? "" : " (" + open + " open: left for later)"));
}

TaskOutcome sqliteRun(const OptimizeEnv& env) {
    const auto sets = browserDatabases(env);
    if (sets.empty())
        return unavailable("no browser or mail databases found");
    std::int64_t saved = 0;
    std::size_t done = 0, leftOpen = 0;
    std::string error;
    for (const auto& s : sets) {
        if (programOpen(s)) {
            ++leftOpen;
            continue;
        }
        for (const fs::path& f : s.files) {
            if (env.interrupted())
                break;
            if (auto b = vacuum(f, error)) {
                saved += *b;
                ++done;
            }
        }
    }
    if (done == 0 && leftOpen > 0)
        return {"skipped", "app is open"};
    if (!error.empty())
        return failedWith(error);
    return applied("compacted " + plural(done, "database", "databases") + ", " + sizeText(saved) +
                   " saved");
}

fs::path activityLog(const OptimizeEnv& env) {
    return env.dataHome / "zeitgeist/activity.sqlite";
}
TaskOutcome activityCheck(const OptimizeEnv& env) {
    if (!isFile(activityLog(env)))
        return unavailable("no activity log database (Zeitgeist) on this system");
    return applied("compacts the activity log database");
}
TaskOutcome activityRun(const OptimizeEnv& env) {
    if (!isFile(activityLog(env)))
        return unavailable("no activity log database (Zeitgeist) on this system");
    std::string error;
    auto saved = vacuum(activityLog(env), error);
    if (!saved)
        return failedWith(error);
    return applied("compacted the activity log, " + sizeText(*saved) + " saved");
}

// ---- spotlight_orphan_rules_cleanup: Baloo's folder lists ----

const char* const kBalooKeys[] = {"folders[$e]", "exclude folders[$e]"};

std::string balooExpand(std::string p, const OptimizeEnv& env) {
    if (p.rfind("$HOME", 0) == 0)
        p = env.home.string() + p.substr(5);
    else if (p.rfind("~", 0) == 0)
        p = env.home.string() + p.substr(1);
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    return p;
}

// The Baloo settings with missing folders taken out of its two lists; `missing` gets them.
std::string balooWithoutMissing(const std::string& text, const OptimizeEnv& env,
                                std::vector<std::string>& missing) {
    std::string out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        const auto eq = line.find('=');
        const std::string key = eq == std::string::npos ? "" : line.substr(0, eq);
        if (std::find(std::begin(kBalooKeys), std::end(kBalooKeys), key) != std::end(kBalooKeys)) {
            std::string kept;
            std::istringstream list(line.substr(eq + 1));
            for (std::string entry; std::getline(list, entry, ',');) {
                if (entry.empty())
                    continue;
                if (!isDir(balooExpand(entry, env))) {
                    missing.push_back(entry);
                    continue;
                }
                kept += (kept.empty() ? "" : ",") + entry;
            }
            line = key + "=" + kept;
        }
        out += line + "\n";
    }
    return out;
}

fs::path balooFile(const OptimizeEnv& env) {
    return env.configHome / "baloofilerc";
}

TaskOutcome searchRulesCheck(const OptimizeEnv& env) {
    auto text = base::readRegularFile(balooFile(env), 1 << 20);
    if (!text)
        return unavailable("no desktop search settings (Baloo) on this system");
    std::vector<std::string> missing;
    balooWithoutMissing(text.value(), env, missing);
    if (missing.empty())
        return unchanged("every folder the search index names exists");
    return applied(plural(missing.size(), "folder", "folders") +
                   " in the search index settings no longer exist");
}

TaskOutcome searchRulesRun(const OptimizeEnv& env) {
    auto text = base::readRegularFile(balooFile(env), 1 << 20);
    if (!text)
        return unavailable("no desktop search settings (Baloo) on this system");
    std::vector<std::string> missing;
    const std::string fixed = balooWithoutMissing(text.value(), env, missing);
    if (missing.empty())
        return unchanged("every folder the search index names exists");
    if (auto w = base::writeFileAtomically(balooFile(env), fixed, 0600); !w)
        return failedWith(w.error().message());
    return applied("took " + plural(missing.size(), "missing folder", "missing folders") +
                   " out of the search index settings");
}

// ---- shared_file_list_repair ----

std::string uriPath(const std::string& uri) {
    if (uri.rfind("file://", 0) != 0)
        return "";
    std::string out;
    for (std::size_t i = 7; i < uri.size(); ++i) {
        if (uri[i] == '%' && i + 2 < uri.size() && std::isxdigit(uri[i + 1]) &&
            std::isxdigit(uri[i + 2])) {
            out += static_cast<char>(std::stoi(uri.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += uri[i];
        }
    }
    return out.empty() || out[0] != '/' ? "" : out;
}

bool gone(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::lstat(path.c_str(), &st) != 0 && errno == ENOENT;
}

struct ListRepair {
    std::size_t missing = 0;
    std::optional<std::string> recent, bookmarks;  // the new contents, when they change
};

ListRepair listRepair(const OptimizeEnv& env) {
    ListRepair r;
    pugi::xml_document doc;
    if (doc.load_file((env.dataHome / "recently-used.xbel").c_str())) {
        std::size_t before = r.missing;
        for (pugi::xml_node root = doc.child("xbel"), b = root.child("bookmark"); b;) {
            pugi::xml_node next = b.next_sibling("bookmark");
            if (gone(uriPath(b.attribute("href").value()))) {
                root.remove_child(b);
                ++r.missing;
            }
            b = next;
        }
        if (r.missing > before) {
            std::ostringstream out;
            doc.save(out, "  ");
            r.recent = out.str();
        }
    }
    if (auto text = base::readRegularFile(env.configHome / "gtk-3.0/bookmarks", 1 << 20)) {
        std::string kept;
        bool changed = false;
        std::istringstream in(text.value());
        for (std::string line; std::getline(in, line);) {
            if (gone(uriPath(line.substr(0, line.find(' '))))) {
                ++r.missing;
                changed = true;
                continue;
            }
            kept += line + "\n";
        }
        if (changed)
            r.bookmarks = kept;
    }
    return r;
}

TaskOutcome fileListCheck(const OptimizeEnv& env) {
    if (!isFile(env.dataHome / "recently-used.xbel") &&
        !isFile(env.configHome / "gtk-3.0/bookmarks"))
        return unavailable("no recent-files list or bookmarks on this system");
    const ListRepair r = listRepair(env);
    if (r.missing == 0)
        return unchanged("every recent file and bookmark still exists");
    return applied(plural(r.missing, "entry names", "entries name") + " a file that is gone");
}

TaskOutcome fileListRun(const OptimizeEnv& env) {
    const ListRepair r = listRepair(env);
    if (r.missing == 0)
        return unchanged("every recent file and bookmark still exists");
    if (r.recent)
        if (auto w =
                base::writeFileAtomically(env.dataHome / "recently-used.xbel", *r.recent, 0600);
            !w)
            return failedWith(w.error().message());
    if (r.bookmarks)
        if (auto w =
                base::writeFileAtomically(env.configHome / "gtk-3.0/bookmarks", *r.bookmarks, 0644);
            !w)
            return failedWith(w.error().message());
    return applied("took out " + plural(r.missing, "entry", "entries") + " naming missing files");
}

// ---- reports ----

TaskOutcome diskVerify(const OptimizeEnv& env) {
    std::size_t checked = 0;
    std::vector<std::string> withErrors;
    std::error_code ec;
    for (auto it = fs::directory_iterator(env.root / "sys/fs/ext4", ec);
         !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::ifstream in(it->path() / "errors_count");
        long long n = 0;
        if (!(in >> n))
            continue;
        ++checked;
        if (n > 0)
            withErrors.push_back(it->path().filename().string() + " (" + std::to_string(n) + ")");
    }
    if (checked == 0)
        return unavailable("no file system here keeps error counters that can be read");
    if (!withErrors.empty()) {
        std::string list;
        for (const auto& w : withErrors)
            list += (list.empty() ? "" : ", ") + w;
        return {"attention", "file system errors recorded on " + list};
    }
    return unchanged("no errors recorded on " + plural(checked, "file system", "file systems"));
}

std::vector<LauncherEntry> autostartEntries(const OptimizeEnv& env) {
    std::map<std::string, LauncherEntry> byName;
    for (const fs::path& f : filesIn(env.root / "etc/xdg/autostart", ".desktop"))
        byName[f.filename().string()] = readLauncher(f);
    // The user's entry of the same name replaces the system's (Hidden=true turns it off).
    for (const fs::path& f : filesIn(env.configHome / "autostart", ".desktop"))
        byName[f.filename().string()] = readLauncher(f);
    std::vector<LauncherEntry> out;
    for (auto& [name, e] : byName)
        if (!e.hidden)
            out.push_back(e);
    return out;
}

TaskOutcome loginItems(const OptimizeEnv& env) {
    const auto entries = autostartEntries(env);
    const auto folders = loginProgramFolders(env);
    std::vector<std::string> broken;
    for (const auto& e : entries)
        if (programMissing(e, folders))
            broken.push_back(e.file.filename().string());
    if (!broken.empty()) {
        std::string list;
        for (const auto& b : broken)
            list += (list.empty() ? "" : ", ") + b;
        return {"attention", "start a missing program at login: " + list};
    }
    return unchanged(plural(entries.size(), "program starts", "programs start") + " at login");
}

TaskOutcome userServices(const OptimizeEnv& env) {
    const auto folders = loginProgramFolders(env);
    const auto units = filesIn(env.configHome / "systemd/user", ".service");
    std::vector<std::string> broken;
    for (const fs::path& u : units) {
        std::ifstream in(u);
        for (std::string line; std::getline(in, line);)
            if (line.rfind("ExecStart=", 0) == 0) {
                std::string exec = line.substr(10);
                while (!exec.empty() &&
                       std::string_view("-@:+!").find(exec[0]) != std::string_view::npos)
                    exec.erase(0, 1);
                if (!programIn(execProgram(exec), folders))
                    broken.push_back(u.filename().string());
                break;
            }
    }
    if (!broken.empty()) {
        std::string list;
        for (const auto& b : broken)
            list += (list.empty() ? "" : ", ") + b;
        return {"attention", "user services whose program is missing: " + list};
    }
    return unchanged(units.empty() ? "no user services of your own"
                                   : plural(units.size(), "user service", "user services") +
                                         ", each with its program");
}

}  // namespace

const std::vector<OptimizeTask>& optimizeTasks() {
    // macOS's own chores (keeping .DS_Store files off network shares, quarantine records,
    // legacy overrides, network stack tuning, the notification database) have nothing to act
    // on here and are not offered.
    static const std::vector<OptimizeTask> tasks = {
        {"cache_refresh", "Refresh font, application and file-type caches", false,
         cacheRefreshCheck, cacheRefreshRun},
        {"saved_state_cleanup", "Clear saved sessions of removed programs", false, savedStateCheck,
         savedStateRun},
        {"fix_broken_configs", "Remove launchers of programs that are gone", false,
         brokenConfigsCheck, brokenConfigsRun},
        {"network_optimization", "Clear the DNS cache", true, dnsCheck, dnsRun},
        {"sqlite_vacuum", "Compact browser and mail databases", false, sqliteCheck, sqliteRun},
        {"disk_permissions_repair", "Give root's files in your home folder back to you", true,
         permissionsCheck, permissionsRun},
        {"spotlight_index_optimize", "Rebuild the file-name index", true, locateCheck, locateRun},
        {"spotlight_orphan_rules_cleanup", "Tidy the search index settings", false,
         searchRulesCheck, searchRulesRun},
        {"periodic_maintenance", "Run the system's periodic clean-up", true, periodicCheck,
         periodicRun},
        {"shared_file_list_repair", "Repair recent files and bookmarks", false, fileListCheck,
         fileListRun},
        {"disk_verify", "Check file systems for errors", false, diskVerify, diskVerify},
        {"login_items_audit", "Review programs that start at login", false, loginItems, loginItems},
        {"launch_agents_cleanup", "Review your background services", false, userServices,
         userServices},
        {"coreduet_cleanup", "Compact the activity log", false, activityCheck, activityRun},
    };
    return tasks;
}

const OptimizeTask* findOptimizeTask(const std::string& id) {
    for (const OptimizeTask& t : optimizeTasks())
        if (id == t.id)
            return &t;
    return nullptr;
}

std::vector<Diagnosis> diagnoseMachine(const OptimizeEnv& env) {
    std::vector<Diagnosis> out;
    struct statvfs vfs {};
    if (::statvfs(env.home.c_str(), &vfs) == 0 && vfs.f_blocks > 0) {
        const auto free =
            static_cast<std::int64_t>(vfs.f_bavail) * static_cast<std::int64_t>(vfs.f_frsize);
        const double share = static_cast<double>(vfs.f_bavail) / static_cast<double>(vfs.f_blocks);
        if (share < 0.10 || free < 5'000'000'000LL)
            out.push_back({"diag_disk_low", "Only " + sizeText(free) + " free on the home volume"});
    }
    {
        std::ifstream in(env.root / "proc/meminfo");
        long long total = 0, available = -1;
        for (std::string key; in >> key;) {
            long long v = 0;
            in >> v;
            if (key == "MemTotal:")
                total = v;
            else if (key == "MemAvailable:")
                available = v;
            std::string unit;
            std::getline(in, unit);
        }
        if (total > 0 && available >= 0 && available * 10 < total)
            out.push_back({"diag_memory_pressure",
                           "Memory is nearly full: " + sizeText(available * 1024) + " available"});
    }
    if (const std::string systemctl = findProgram("systemctl"); !systemctl.empty()) {
        std::vector<std::string> failed;
        for (bool user : {false, true}) {
            std::vector<std::string> argv = {systemctl};
            if (user)
                argv.push_back("--user");
            argv.insert(argv.end(), {"list-units", "--failed", "--no-legend", "--plain"});
            const ProgramRun r = runProgram(argv, timeLimit("TOVRA_TIMEOUT_SHORT_QUERY_SEC", 5));
            if (!r.ok())
                continue;
            std::istringstream in(r.out);
            for (std::string line; std::getline(in, line);)
                if (auto unit = line.substr(0, line.find(' ')); !unit.empty())
                    failed.push_back(unit);
        }
        if (!failed.empty()) {
            std::string list;
            for (const auto& f : failed)
                list += (list.empty() ? "" : ", ") + f;
            out.push_back(
                {"diag_failed_units",
                 plural(failed.size(), "service has", "services have") + " failed: " + list});
        }
    }
    {
        std::ifstream in(env.root / "proc/uptime");
        double seconds = 0;
        if (in >> seconds && seconds > 30 * 86400.0)
            out.push_back(
                {"diag_uptime_long", "Running for " +
                                         std::to_string(static_cast<long long>(seconds / 86400)) +
                                         " days without a restart"});
    }
    if (out.empty())
        out.push_back({"diag_ok", "No problems found"});
    return out;
}

}  // namespace tovra::engine
