// Compacting the browsers' and mail programs' databases, and the activity log.

#include "engine/runner/optimize/TaskFamilies.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>

#include "engine/privacy/defs/Definitions.h"
#include "engine/runner/TextOutput.h"
#include "engine/runner/optimize/TaskKit.h"
#include "engine/runner/system/RunningPrograms.h"

namespace tovra::engine::optimize {
namespace fs = std::filesystem;

namespace {

// ---- sqlite_vacuum and coreduet_cleanup ----

struct DatabaseSet {
    std::string program;                   // shown when it is open
    std::vector<std::string> executables;  // names its programs run as (runningName)
    // Sorted, and not empty in the sets browserDatabases returns, since it drops a program without
    // files.
    std::vector<fs::path> files;
};

// The databases worth compacting in each kind of profile, by the cleaner that knows the program.
struct ProfileKind {
    // Compared with the cleaner's ID in the loaded definitions; a kind without a match there is
    // passed over.
    const char* cleaner;
    std::vector<std::string> files;
};

// The Chromium-based browsers share one list. A profile need not have every name, since
// browserDatabases tests for each file.
const std::vector<ProfileKind>& profileKinds() {
    static const std::vector<std::string> mozilla = {"places.sqlite",      "cookies.sqlite",
                                                     "formhistory.sqlite", "favicons.sqlite",
                                                     "permissions.sqlite", "content-prefs.sqlite"};
    static const std::vector<std::string> chromium = {"History", "Cookies", "Favicons", "Web Data",
                                                      "Top Sites"};
    static const std::vector<ProfileKind> kinds = {
        {"firefox", mozilla},
        {"thunderbird", {"global-messages-db.sqlite", "places.sqlite", "cookies.sqlite"}},
        {"chromium", chromium},
        {"google_chrome", chromium},
        {"brave", chromium},
        {"vivaldi", chromium},
        {"microsoft_edge", chromium},
    };
    return kinds;
}

std::vector<DatabaseSet> browserDatabases(const OptimizeEnv& env) {
    privacy::defs::Env defs;
    defs.Home = env.home.string();
    // Answers the three XDG folders from env, so profile paths follow the caller's settings and
    // not the process environment; other names give an empty string.
    defs.Getenv = [&env](const std::string& name) {
        const fs::path& p = name == "XDG_CONFIG_HOME"  ? env.configHome
                            : name == "XDG_CACHE_HOME" ? env.cacheHome
                            : name == "XDG_DATA_HOME"  ? env.dataHome
                                                       : fs::path();
        return p.string();
    };
    const auto cleaners = privacy::defs::Load(defs, env.cleanerFolders);
    std::vector<DatabaseSet> sets;
    // Definitions that fail to load look the same as no databases, so the tasks then report
    // themselves unavailable rather than failed.
    if (!cleaners)
        return sets;
    for (const ProfileKind& kind : profileKinds()) {
        const auto c = std::find_if(cleaners->begin(), cleaners->end(),
                                    [&](const auto& c) { return c.ID == kind.cleaner; });
        if (c == cleaners->end())
            continue;
        DatabaseSet set{c->Label, {}, {}};
        // Only rules of type exe are kept, because programOpen compares executable names.
        for (const auto& rule : c->RunningRules)
            if (rule.Type == "exe")
                set.executables.push_back(rule.Value);
        // The files of all profiles go into one set, because the program is treated as open or
        // closed as a whole.
        for (const std::string& profile : c->Paths(defs, "$$profile$$")) {
            if (!isDir(profile))
                continue;
            for (const std::string& n : kind.files)
                if (isFile(fs::path(profile) / n))
                    set.files.push_back(fs::path(profile) / n);
        }
        std::sort(set.files.begin(), set.files.end());
        if (!set.files.empty())
            sets.push_back(std::move(set));
    }
    return sets;
}

// The process side goes through runningName before the comparison, so the values in executables
// must already have that form.
bool programOpen(const DatabaseSet& s) {
    return !ownProcessesRunning([&](const std::string& exe) {
                return std::find(s.executables.begin(), s.executables.end(), runningName(exe)) !=
                       s.executables.end();
            }).empty();
}

// VACUUM of one database file of the user's own, never through a link; the bytes it gave back.
std::optional<std::int64_t> vacuum(const fs::path& file, std::string& error) {
    // lstat does not follow a link, so a link fails the regular-file test, and
    // SQLITE_OPEN_NOFOLLOW refuses one again at the open. Without SQLITE_OPEN_CREATE, a file that
    // has gone in between is not created anew.
    struct stat before {};
    if (::lstat(file.c_str(), &before) != 0 || !S_ISREG(before.st_mode) ||
        before.st_uid != ::getuid()) {
        error = file.string() + " is not a file of yours";
        return std::nullopt;
    }
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, nullptr) !=
        SQLITE_OK) {
        // SQLite can hand back a handle even when opening fails; it holds the message, so it is
        // read first and closed after. Closing a null handle does nothing.
        error = file.string() + ": " + (db ? sqlite3_errmsg(db) : "cannot open");
        sqlite3_close(db);
        return std::nullopt;
    }
    // Waits up to two seconds for another connection's lock before VACUUM gives up as busy.
    sqlite3_busy_timeout(db, 2000);
    char* message = nullptr;
    const int rc = sqlite3_exec(db, "VACUUM", nullptr, nullptr, &message);
    if (rc != SQLITE_OK)
        error = file.string() + ": " + (message ? message : "VACUUM failed");
    // The message was copied into error above and can now be freed; a null one is accepted too.
    sqlite3_free(message);
    sqlite3_close(db);
    if (rc != SQLITE_OK)
        return std::nullopt;
    // Measured after the close, because the last connection to close writes a write-ahead log back
    // into the file. Going from 1000 to 600 bytes gives 400; a file that grew gives 0.
    struct stat after {};
    ::lstat(file.c_str(), &after);
    return std::max<std::int64_t>(0, before.st_size - after.st_size);
}

}  // namespace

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
    // Skipped only when the program of each set is open. If one of two is closed, the task still
    // has work, and the text names the open one.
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
        // Tested again at the time of the run, since a program may have been started after the
        // check.
        if (programOpen(s)) {
            ++leftOpen;
            continue;
        }
        for (const fs::path& f : s.files) {
            if (env.interrupted())
                break;
            // A failure is noted in error and the loop goes on to the next file; after several
            // failures the last one is reported.
            if (auto b = vacuum(f, error)) {
                saved += *b;
                ++done;
            }
        }
    }
    if (done == 0 && leftOpen > 0)
        return {"skipped", "app is open"};
    // One failed file makes the whole task failed, even though other files may have been
    // compacted.
    if (!error.empty())
        return failedWith(error);
    return applied("compacted " + plural(done, "database", "databases") + ", " + sizeText(saved) +
                   " saved");
}

namespace {

fs::path activityLog(const OptimizeEnv& env) {
    return env.dataHome / "zeitgeist/activity.sqlite";
}

}  // namespace

TaskOutcome activityCheck(const OptimizeEnv& env) {
    if (!isFile(activityLog(env)))
        return unavailable("no activity log database (Zeitgeist) on this system");
    return applied("compacts the activity log database");
}

TaskOutcome activityRun(const OptimizeEnv& env) {
    if (!isFile(activityLog(env)))
        return unavailable("no activity log database (Zeitgeist) on this system");
    std::string error;
    // If another program holds the database locked for longer than the wait in vacuum, the task
    // fails with SQLite's message.
    auto saved = vacuum(activityLog(env), error);
    if (!saved)
        return failedWith(error);
    return applied("compacted the activity log, " + sizeText(*saved) + " saved");
}

}  // namespace tovra::engine::optimize
