// Which of an app's folders in the home are its leftovers, and which another app may use.

#include <sys/stat.h>

#include <algorithm>
#include <set>

#include "engine/runner/uninstall/AppCatalog.h"
#include "engine/runner/uninstall/LauncherFiles.h"

namespace tovra::engine {
namespace fs = std::filesystem;
namespace {

// Folder names too general to belong to one app: never a leftover, whatever an app is called.
const std::set<std::string>& sharedNames() {
    static const std::set<std::string> names = {"applications",
                                                "autostart",
                                                "fonts",
                                                "icons",
                                                "mime",
                                                "flatpak",
                                                "trash",
                                                "tovra",
                                                "systemd",
                                                "dconf",
                                                "gtk-2.0",
                                                "gtk-3.0",
                                                "gtk-4.0",
                                                "pulse",
                                                "user-dirs.dirs",
                                                "menus",
                                                "desktop-directories",
                                                "keyrings",
                                                "recently-used.xbel",
                                                "sounds",
                                                "themes",
                                                "fontconfig",
                                                "thumbnails",
                                                "local",
                                                "share",
                                                "cache",
                                                "config",
                                                "state",
                                                "bin",
                                                "lib",
                                                "var",
                                                "app",
                                                "steam",
                                                "java",
                                                "python",
                                                "env",
                                                "sh",
                                                "bash",
                                                "code",
                                                "ssh",
                                                "gnupg",
                                                "mozilla",
                                                "pki",
                                                "nvidia",
                                                "mesa_shader_cache",
                                                "wine",
                                                "snap",
                                                "docker",
                                                "cargo",
                                                "rustup",
                                                "npm",
                                                "gradle",
                                                "m2",
                                                "kde",
                                                "gnome",
                                                "dbus",
                                                "ibus",
                                                "fcitx",
                                                "xdg"};
    // This one set is shared by every call. Entries are in lower case because findLeftovers looks
    // names up after lowerText. An app called "Code" therefore does not claim ~/.config/code. The
    // set guards the folder scans; the autostart lookup by file name does not consult it.
    return names;
}

}  // namespace

// True for programs that start something else, so their own name says nothing about which app is
// behind them. The comparison minds upper and lower case and expects a bare file name:
// "/usr/bin/env" matches nothing.
bool isLauncherProgram(const std::string& basename) {
    static const std::set<std::string> exact = {"env",
                                                "sh",
                                                "bash",
                                                "dash",
                                                "zsh",
                                                "fish",
                                                "ksh",
                                                "csh",
                                                "tcsh",
                                                "node",
                                                "nodejs",
                                                "deno",
                                                "bun",
                                                "mono",
                                                "dotnet",
                                                "flatpak",
                                                "snap",
                                                "steam",
                                                "xdg-open",
                                                "gtk-launch",
                                                "kioclient",
                                                "kioclient5",
                                                "exo-open",
                                                "gio",
                                                "sudo",
                                                "pkexec",
                                                "xterm",
                                                "x-terminal-emulator",
                                                "gnome-terminal",
                                                "konsole",
                                                "xfce4-terminal",
                                                "electron",
                                                "appimage-run",
                                                "nohup",
                                                "nice",
                                                "taskset",
                                                "stdbuf",
                                                "bwrap",
                                                "firejail",
                                                "proton",
                                                "lutris",
                                                "Rscript",
                                                "julia",
                                                "tclsh",
                                                "wish",
                                                "guile",
                                                "sbcl",
                                                "emacs"};
    // Interpreters often carry a version in their name, so these match from the start:
    // "python3.12" and "php8.2" both count. A prefix takes in whatever begins with it, so a name
    // that needs an exact match belongs in the set above.
    static const char* const prefixes[] = {"python", "pypy", "perl", "ruby", "php",
                                           "lua",    "java", "wine", "mono"};
    if (exact.count(basename))
        return true;
    return std::any_of(std::begin(prefixes), std::end(prefixes),
                       [&](const char* p) { return basename.starts_with(p); });
}

// Builds the index that otherThan searches: a lower-cased folder name leads to whoever may use it,
// with a path as identity and a name as label. Installed apps go in first, then launchers none of
// them covers. One name may have several users, and otherThan has to see them all, since it passes
// over the asking app's own entries.
FolderUsers::FolderUsers(const std::vector<InstalledApp>& apps, const AppFolders& f) : folders_(f) {
    std::set<std::string> listed;
    for (const InstalledApp& a : apps) {
        // Paths an app already answers for are remembered, so that the launcher pass below does
        // not enter the same file again under its own path. With that second identity an app would
        // look like another user of its own folders.
        listed.insert(a.path);
        listed.insert(a.appFiles.begin(), a.appFiles.end());
        listed.insert(a.otherEntries.begin(), a.otherEntries.end());
        // The two lists can overlap; the set drops exact repeats before they reach the index.
        std::set<std::string> names(a.names.begin(), a.names.end());
        names.insert(a.usedNames.begin(), a.usedNames.end());
        for (const std::string& n : names)
            byName_.insert({lowerText(n), {a.path, a.name}});
        // The file name of a further entry counts as a name too, without its last extension:
        // "org.foo.Bar.desktop" gives "org.foo.bar". It is filed under the app's own path, so it
        // does not make a stranger of it.
        for (const std::string& e : a.otherEntries)
            byName_.insert({lowerText(fs::path(e).stem().string()), {a.path, a.name}});
    }
    // Launchers no listed app stands for: of packages pulled in automatically, hidden ones,
    // Snap's, other users' Flatpak installations.
    std::vector<LauncherEntry> entries = userLaunchers(f);
    // The system folders hang off f.root rather than "/", so another root moves them together.
    for (const fs::path& dir :
         {f.root / "usr/share/applications", f.root / "usr/local/share/applications",
          f.root / "var/lib/snapd/desktop/applications",
          f.root / "var/lib/flatpak/exports/share/applications",
          f.dataHome / "flatpak/exports/share/applications"})
        for (const fs::path& p : entriesIn(dir))
            entries.push_back(readLauncher(p));
    for (const LauncherEntry& e : entries) {
        if (listed.count(e.file.string()))
            continue;
        // A launcher without an app is known by its file alone. That path cannot equal the path of
        // a listed app, because those are all in listed, so otherThan treats it as another user
        // for any of them.
        for (const std::string& n : usedNamesFor(e.id, &e))
            byName_.insert({lowerText(n), {e.file.string(), e.name}});
    }
}

// Says who else may use a folder called name: first a user from the index whose identity is not
// app.path, then a system program of that name. An empty string means nobody, and only then does
// findLeftovers leave the folder's risk as it was.
std::string FolderUsers::otherThan(const InstalledApp& app, const std::string& name) const {
    const std::string key = lowerText(name);
    for (auto [it, end] = byName_.equal_range(key); it != end; ++it)
        if (it->second.identity != app.path)
            return it->second.label;
    // A program of the system by that name stays installed, unless it is this app's own.
    for (const char* dir : {"usr/local/bin", "usr/bin", "bin", "usr/games", "snap/bin"}) {
        // Unlike the index lookup, this uses the name in the case it was passed in, because file
        // names on Linux differ by case.
        const fs::path program = folders_.root / dir / name;
        if (lstatOf(program).st_mode == 0)
            continue;
        std::error_code ec;
        // Links are resolved before comparing: if /usr/bin/foo points to /opt/foo/foo, it is the
        // app's own when ownPrograms lists /opt/foo/foo. If resolving fails, real is empty and the
        // program counts as someone else's, unless the list holds an empty entry.
        const std::string real = fs::canonical(program, ec).string();
        if (std::find(app.ownPrograms.begin(), app.ownPrograms.end(), real) ==
            app.ownPrograms.end())
            return "the program " + ("/" + fs::path(dir).string() + "/" + name);
    }
    return "";
}

// Tells whether path, lying in base, is a place a dry run could have offered. apply asks this for
// each top of a group before handing the group to Removal, so a new place searched by
// findLeftovers has to be added here as well, or apply skips it as protected. Both paths are
// normalised as text, without resolving links.
bool offeredPlace(const std::string& base, const std::string& path, const AppFolders& f) {
    const fs::path b = fs::path(base).lexically_normal(), p = fs::path(path).lexically_normal();
    // path must be a direct child of base once normalised. Base /home/ana/.config with path
    // /home/ana/.config/../Documents has the parent /home/ana and is refused.
    if (p.parent_path() != b || !insideFolder(p, f.home))
        return false;
    // Document folders are ruled out before any allowed place is tried, so they stay out even if
    // one lies inside such a place.
    for (const fs::path& d : documentFolders(f))
        if (p == d.lexically_normal() || insideFolder(p, d))
            return false;
    // Directly in the home only dotted names may go: ~/.foo passes, ~/foo does not.
    if (b == f.home.lexically_normal())
        return p.filename().string().starts_with(".");
    if (lowerText(p.extension().string()) == ".appimage" && appImagePlace(b, f))
        return true;
    for (const fs::path& place : {f.configHome, f.cacheHome, f.stateHome, f.dataHome,
                                  f.home / ".var/app", f.configHome / "autostart",
                                  f.home / "Applications", f.home / ".local/opt", f.home / "opt"})
        if (b == place.lexically_normal())
            return true;
    // Launchers may sit in subfolders, so base can be at any depth below applications, whereas the
    // places above must match exactly.
    const fs::path launchers = (f.dataHome / "applications").lexically_normal();
    if (b == launchers || insideFolder(b, launchers))
        return true;
    // A Steam library: the manifests and the game, prefix and shader folders beside them.
    const std::string folder = b.filename().string();
    // The library is recognised by folder names alone, wherever it is in the home. A game at
    // steamapps/common/Game passes, as its base is "common" inside "steamapps";
    // steamapps/common/Game/data does not, as its base is "Game".
    return folder == "steamapps" ||
           (b.parent_path().filename() == "steamapps" &&
            (folder == "common" || folder == "compatdata" || folder == "shadercache"));
}

// Matches folder names with the app's names, first in the home's usual places, then in etc. Whole
// names are compared, ignoring case, so "foo" does not pick up "foo-data". Each hit goes through
// add, which turns it into a "review" row if somebody else may use it; dryRun shows such rows but
// records nothing for them.
std::vector<Leftover> findLeftovers(const InstalledApp& app, const FolderUsers& users,
                                    const AppFolders& f) {
    std::vector<Leftover> out;
    std::set<std::string> seen;
    std::set<std::string> wanted;
    // Very short names and shared ones would say too little about a folder's owner. If none is
    // left, the scans find nothing, while Flatpak data and autostart entries are still looked up
    // by exact name.
    for (const std::string& n : app.names)
        if (n.size() >= 3 && !sharedNames().count(lowerText(n)))
            wanted.insert(lowerText(n));
    auto add = [&](const fs::path& p, const char* kind, const char* risk, bool withData,
                   const std::string& name) {
        // The first hit on a path decides its kind and risk; later ones are ignored.
        if (!seen.insert(p.string()).second)
            return;
        Leftover l{p.string(), kind, risk, withData, ""};
        if (std::string(risk) == "review")
            l.note = "a system file: kept";
        else if (const std::string other = users.otherThan(app, name); !other.empty()) {
            // Another user outweighs the risk given by the place: "safe" and "personal" both
            // become "review", and the row no longer counts as the app's data.
            l.risk = "review";
            l.withData = false;
            l.note = "also used by " + other + ": kept";
        }
        out.push_back(std::move(l));
    };
    // Looks at the direct children of dir only. With dotted, a name must begin with a dot and is
    // compared without it, so ".foo" is matched as "foo". A folder that cannot be opened sets ec
    // and the loop does not start; an error midway ends the scan but keeps what was found.
    auto scan = [&](const fs::path& dir, const char* kind, const char* risk, bool withData,
                    bool dotted) {
        std::error_code ec;
        for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator();
             it.increment(ec)) {
            std::string name = it->path().filename().string();
            if (dotted) {
                if (name.size() < 2 || name[0] != '.')
                    continue;
                name = name.substr(1);
            }
            if (wanted.count(lowerText(name)))
                add(it->path(), kind, risk, withData, name);
        }
    };
    scan(f.configHome, "config", "safe", false, false);
    scan(f.cacheHome, "cache", "safe", false, false);
    scan(f.stateHome, "state", "safe", false, false);
    scan(f.dataHome, "data", "personal", true, false);
    scan(f.home, "data", "personal", true, true);
    if (app.source == "flatpak") {
        const fs::path data = f.home / ".var/app" / app.id;
        if (fs::exists(data))
            add(data, "data", "personal", true, app.id);
    }
    std::set<std::string> autostartNames(app.names.begin(), app.names.end());
    if (app.source == "flatpak")
        autostartNames.insert(app.id);
    for (const std::string& n : autostartNames) {
        const fs::path autostart = f.configHome / "autostart" / (n + ".desktop");
        // A name with a slash would lead out of the autostart folder, so it is turned away before
        // the disk is asked.
        if (n.find('/') == std::string::npos && fs::exists(autostart))
            add(autostart, "autostart", "safe", false, n);
    }
    // With the risk "review" given from the start, add marks each hit here as kept without asking
    // who else uses it.
    scan(f.root / "etc", "config", "review", false, false);
    // The app's own files are listed as the app.
    std::erase_if(out, [&](const Leftover& l) {
        return std::find(app.appFiles.begin(), app.appFiles.end(), l.path) != app.appFiles.end();
    });
    return out;
}

}  // namespace tovra::engine
