/*
 * Removes an install made in the user's home folder. runUninstallTovra reads the words into a
 * Choice, refuses what it must not touch, gathers command links and existing files into two lists,
 * then either prints them or acts on them: links go through the caller's CliLinks functions, files
 * go to the Trash. The refusals and the dry run come before the log is opened and before anything
 * is moved, so a new check belongs above that point.
 */
#include "engine/runner/selfuninstall/UninstallTovra.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>

#include "base/Fd.h"
#include "engine/common/ExitStatus.h"
#include "engine/runner/OpLog.h"
#include "engine/runner/system/SystemPrograms.h"
#include "platform/Paths.h"
#include "platform/Trash.h"

namespace tovra::engine {
namespace fs = std::filesystem;
namespace {

// What the words asked for. An empty `app` means --app was not given; a repeated --app replaces
// the earlier one, while --cli adds a folder each time.
struct Choice {
    fs::path app;
    std::vector<fs::path> cliDirs;
    bool settings = false, logs = false, caches = false, dryRun = false;
};

// lstat looks at the entry itself, so a link whose target is gone still counts as present.
bool entryExists(const fs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0;
}

// Compares whole components of the normalised text, not characters: /home/u2 is not inside
// /home/u, and a folder is not inside itself. Links are not resolved.
bool strictlyInside(const fs::path& child, const fs::path& parent) {
    const fs::path c = child.lexically_normal(), p = parent.lexically_normal();
    auto ci = c.begin();
    for (auto pi = p.begin(); pi != p.end(); ++pi, ++ci) {
        if (pi->empty())
            continue;
        if (ci == c.end() || *ci != *pi)
            return false;
    }
    return c != p;
}

}  // namespace

// /home/u/.local/bin/tovra-app gives /home/u/.local; a path of another shape is taken to be the
// prefix already.
fs::path tovraPrefixOf(const fs::path& app) {
    if (app.filename() == "tovra-app" && app.parent_path().filename() == "bin")
        return app.parent_path().parent_path();
    return app;
}

// The order here is the order of removal. Keep bin/tovra-app last: runUninstallTovra refuses when
// it is missing, so a run cut short before that entry can be started again.
std::vector<fs::path> tovraProgramFiles(const fs::path& prefix) {
    return {prefix / "share/applications/tovra.desktop",
            prefix / "share/icons/hicolor/scalable/apps/tovra.svg",
            prefix / "bin/TovraAskpass.sha256",
            prefix / "bin/TovraAskpass",
            prefix / "bin/tovra-app.sha256",
            prefix / "libexec/tovra",
            prefix / "share/tovra/engine",
            prefix / "share/tovra/app-icons",
            prefix / "bin/tovra-picture-decoder",
            prefix / "bin/tovra-menu",
            prefix / "bin/tovra-app"};
}

int runUninstallTovra(const std::vector<std::string>& args, const UninstallTovraContext& ctx) {
    auto refuse = [&](const std::string& line) {
        (void)base::writeAll(ctx.err, "tovra: " + line + "\n");
        return exit_status::refused;
    };
    Choice c;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // A final --app or --cli with no value falls through to the last refusal; `--app --logs`
        // takes --logs as the value and is refused as not absolute.
        if ((a == "--app" || a == "--cli") && i + 1 < args.size()) {
            const fs::path value = args[++i];
            if (!value.is_absolute())
                return refuse(a + " needs an absolute path: " + value.string());
            if (a == "--app")
                c.app = value;
            else
                c.cliDirs.push_back(value);
        } else if (a == "--settings") {
            c.settings = true;
        } else if (a == "--logs") {
            c.logs = true;
        } else if (a == "--caches") {
            c.caches = true;
        } else if (a == "--dry-run") {
            c.dryRun = true;
        } else {
            return refuse("settings uninstall-tovra does not take " + a +
                          "; run tovra settings --help");
        }
    }
    if (c.app.empty())
        return refuse("settings uninstall-tovra needs --app and the app's folder");
    const fs::path prefix = tovraPrefixOf(c.app.lexically_normal());
    const fs::path program = prefix / "bin/tovra-app";
    if (!entryExists(program))
        return refuse("no Tovra app at " + c.app.string());
    // A package's files are the package manager's: removing them by hand would leave it
    // believing they are there.
    if (const std::string dpkg = systemProgram("dpkg-query"); !dpkg.empty()) {
        // Links are resolved first, so a program reached through a link is looked up by its real
        // path; if that fails, the path as built is asked about.
        std::error_code ec;
        const fs::path real = fs::canonical(program, ec);
        if (runProgram({dpkg, "-S", "--", ec ? program.string() : real.string()},
                       timeLimit("TOVRA_TIMEOUT_SHORT_QUERY_SEC", 5))
                .ok())
            return refuse("Tovra was installed by the package manager; remove it with apt.");
    }
    const fs::path home = platform::homeDir();
    // The prefix must lie below the home folder: /home/u/.local passes, /usr/local and /home/u
    // itself do not.
    if (!strictlyInside(prefix, home))
        return refuse("Tovra in " + prefix.string() +
                      " was not installed in your home folder; remove it as the one who "
                      "installed it.");

    std::vector<fs::path> files;  // to the Trash
    std::vector<fs::path> links;  // folders holding our link
    // A folder whose tovra is not our link is left alone without a word. An empty `ours` leaves
    // the list empty; a caller that sets it must set `remove` too, which is called below without a
    // check.
    for (const fs::path& dir : c.cliDirs)
        if (ctx.links.ours && ctx.links.ours(dir))
            links.push_back(dir);
    for (const char* name : {"app.corvane.tovra.desktop", "app.corvane.tovra.menu.desktop"})
        files.push_back(platform::configHome() / "autostart" / name);
    if (c.settings)
        files.push_back(platform::appSupportDir());
    if (c.logs)
        files.push_back(platform::userLogDir());
    if (c.caches) {
        files.push_back(platform::appCacheDir());
        files.push_back(platform::stateHome() / "tovra");
    }
    for (const fs::path& f : tovraProgramFiles(prefix))
        files.push_back(f);
    // Absent entries are dropped here, so they are neither listed nor counted as failures.
    std::erase_if(files, [](const fs::path& f) { return !entryExists(f); });
    // An entry inside another one goes with it (the settings folder can hold the engine's).
    std::erase_if(files, [&](const fs::path& f) {
        return std::any_of(files.begin(), files.end(),
                           [&](const fs::path& other) { return strictlyInside(f, other); });
    });

    if (c.dryRun) {
        std::string text;
        for (const fs::path& dir : links)
            text += "Would remove: " + (dir / "tovra").string() + "\n";
        for (const fs::path& f : files)
            text += "Would remove: " + f.string() + "\n";
        return base::writeAll(ctx.out, text) ? exit_status::ok : exit_status::failure;
    }
    // The log folder itself may be on the way out; a log there would bring it back.
    std::optional<OpLog> log;
    if (!c.logs)
        log.emplace("uninstall-tovra", ctx.run);
    // One failure does not stop the rest; it decides the final status, and nothing already removed
    // is put back.
    bool failed = false;
    for (const fs::path& dir : links) {
        const fs::path link = dir / "tovra";
        if (ctx.links.remove(dir)) {
            (void)base::writeAll(ctx.out, "Removed: " + link.string() + "\n");
            if (log)
                log->removed(link.string(), 0);
        } else {
            failed = true;
        }
    }
    for (const fs::path& f : files) {
        // The log is told of a file before the move and again after it, so an entry with no
        // outcome marks where a run stopped.
        if (log)
            log->trashing(f.string(), 0);
        auto moved = platform::moveToTrash(f);
        if (moved) {
            (void)base::writeAll(ctx.out, "Moved to Trash: " + f.string() + "\n");
            if (log)
                log->trashed(f.string(), 0);
        } else {
            (void)base::writeAll(ctx.err, "tovra: cannot move " + f.string() +
                                              " to the Trash: " + moved.error().message + "\n");
            if (log)
                log->note("FAILED", f.string(), moved.error().message);
            failed = true;
        }
    }
    if (log)
        log->finish();
    if (failed) {
        (void)base::writeAll(ctx.err, "tovra: some of Tovra could not be removed\n");
        return exit_status::failure;
    }
    return exit_status::ok;
}

}  // namespace tovra::engine
