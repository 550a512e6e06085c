/*
 * Builds the list of installed apps from five sources: AppImages, Steam games, the user's
 * launchers, Flatpaks and Debian packages. listInstalledApps makes one Scan, which holds the
 * launchers, usage signals and program lookups they share, and runs the sources one after another.
 * The order matters: appImages and steamGames mark launchers as claimed, and userEntries skips
 * those, so a game or AppImage is not listed twice. Each row carries the files, programs and names
 * that belong to the app, and protectIfCore or a source's own check marks what must not be
 * removed.
 */
#include "engine/runner/uninstall/AppCatalog.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <map>
#include <set>
#include <sstream>

#include "engine/runner/selfuninstall/UninstallTovra.h"
#include "engine/runner/system/SystemPrograms.h"
#include "engine/runner/uninstall/CatalogFiles.h"
#include "engine/runner/uninstall/LastUsed.h"
#include "engine/runner/uninstall/LauncherFiles.h"

namespace tovra::engine {
namespace fs = std::filesystem;
namespace {

// Programs by the word an entry's Exec starts with: looked up once however many launchers
// name the same one.
class ProgramFinder {
  public:
    // Both strings are empty when the word leads to no program.
    struct Found {
        std::string named, real;  // as found on the path, and with every link resolved
    };
    // The returned reference stays good while the finder lives, because later insertions do not
    // move a std::map's elements. A word with no program is cached as well, so it is not searched
    // for again.
    const Found& find(const std::string& exec) {
        const std::string word = execProgram(exec);
        auto it = cache_.find(word);
        if (it != cache_.end())
            return it->second;
        Found found;
        found.named = findProgram(word);
        if (!found.named.empty()) {
            std::error_code ec;
            const fs::path real = fs::canonical(found.named, ec);
            // A path that cannot be resolved falls back to the name as found, so real is empty
            // only when named is.
            found.real = ec ? found.named : real.string();
        }
        return cache_.emplace(word, std::move(found)).first->second;
    }

  private:
    std::map<std::string, Found> cache_;
};

// Where a launcher's program is part of the app: an AppImage in a folder AppImages are kept in,
// or a folder of the app's own directly below ~/Applications, ~/.local/opt or ~/opt (named
// after it). A program in a shared
// folder such as ~/.local/bin, an interpreter, or a file among the user's documents stays.
std::string ownInstallPlace(const std::string& program, const std::vector<std::string>& appNames,
                            const AppFolders& f, const std::vector<fs::path>& documents) {
    // An empty result means the program stays when its launcher goes. Relative paths, launcher
    // programs and anything outside the home are turned away first.
    if (program.empty() || program[0] != '/' ||
        isLauncherProgram(fs::path(program).filename().string()) || !insideFolder(program, f.home))
        return "";
    // Comes before the checks for install places, so a program below a documents folder is kept
    // even if it is an AppImage.
    for (const fs::path& d : documents)
        if (insideFolder(program, d))
            return "";
    // The program itself may be a symbolic link, but folders, devices and missing files are
    // refused.
    const struct stat st = lstatOf(program);
    if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
        return "";
    // The file alone is returned, not its folder, which may hold other AppImages.
    if (lowerText(fs::path(program).extension().string()) == ".appimage")
        return appImagePlace(fs::path(program).parent_path(), f) ? program : "";
    for (const fs::path& root : {f.home / "Applications", f.home / ".local/opt", f.home / "opt"}) {
        if (!insideFolder(program, root))
            continue;
        // For ~/opt/Foo/bin/foo the relative path is Foo/bin/foo, so the candidate is ~/opt/Foo. A
        // single part, as for ~/opt/foo, means the program has no folder of its own, and returning
        // the root would take every other app there with it.
        const fs::path rel = fs::path(program).lexically_normal().lexically_relative(root);
        if (rel.begin() == rel.end() || std::next(rel.begin()) == rel.end())
            return "";  // right in the shared folder
        const fs::path folder = root / *rel.begin();
        const std::string folderName = plainName(folder.filename().string());
        // The folder's status is read without following links, so a linked folder is refused. An
        // empty plain name is refused too, as it would equal any app name that also reduces to
        // nothing.
        if (!S_ISDIR(lstatOf(folder).st_mode) || folderName.empty())
            return "";
        // The folder must bear one of the app's names after both went through plainName; a program
        // that merely lives in some other app's folder does not claim it.
        for (const std::string& n : appNames)
            if (plainName(n) == folderName)
                return folder.string();
        return "";
    }
    return "";
}

// Counts space taken on disk, not file length: st_blocks is in units of 512 bytes, so 8 blocks are
// 4096. Links are counted as themselves and not followed. For a plain file the walk fails at once
// and its own blocks are the result; an error on the way ends the walk with the sum so far.
std::int64_t bytesBelow(const fs::path& top) {
    std::int64_t bytes = lstatOf(top).st_blocks * std::int64_t{512};
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(top, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        bytes += lstatOf(it->path()).st_blocks * std::int64_t{512};
    return bytes;
}

// Desktop programs without which the session itself breaks.
const std::set<std::string>& coreDesktop() {
    // Holds desktop ids and package names together, since protectIfCore looks up both. The match
    // is exact and case-sensitive, so a program whose id and package name differ needs an entry
    // for each form that can occur.
    static const std::set<std::string> core = {"nautilus",
                                               "org.gnome.Nautilus",
                                               "gnome-shell",
                                               "gnome-control-center",
                                               "org.gnome.Settings",
                                               "gnome-terminal",
                                               "org.gnome.Terminal",
                                               "gnome-session",
                                               "org.gnome.Console",
                                               "gnome-console",
                                               "dolphin",
                                               "org.kde.dolphin",
                                               "konsole",
                                               "org.kde.konsole",
                                               "systemsettings",
                                               "plasma-workspace",
                                               "plasma-desktop",
                                               "xfce4-session",
                                               "xfce4-panel",
                                               "xfce4-terminal",
                                               "xfce4-settings",
                                               "thunar",
                                               "nemo",
                                               "cinnamon",
                                               "mate-panel",
                                               "caja",
                                               "lxqt-panel",
                                               "pcmanfm",
                                               "xterm",
                                               "software-properties-gtk",
                                               "gnome-software",
                                               "org.gnome.Software",
                                               "plasma-discover",
                                               "update-manager",
                                               "synaptic",
                                               "openbox"};
    return core;
}

// The prefix ends in a dot, so "app.corvane.tovra.x" matches and "app.corvane.tovrax" does not.
bool isTovra(const std::string& id) {
    return id == "tovra" || id == "app.corvane.tovra" || id.rfind("app.corvane.tovra.", 0) == 0;
}

// Sets the protection and its note but does not clear them; an app that matches nothing is left as
// it was. Tovra is tested first so that its note, which tells where to remove it, is the one
// shown.
void protectIfCore(InstalledApp& a, const std::string& package = "") {
    if (isTovra(a.id) || package == "tovra") {
        a.isProtected = true;
        a.note = "Tovra itself: remove it from Settings, Uninstall Tovra";
    } else if (coreDesktop().count(a.id) || (!package.empty() && coreDesktop().count(package))) {
        a.isProtected = true;
        a.note = "Part of the desktop; removing it could break your session";
    }
}

// What one listing reads once and every source shares.
struct Scan {
    Scan(const AppFolders& folders, CatalogueOptions options)
        : f(folders),
          options(options),
          launchers(userLaunchers(folders)),
          documents(documentFolders(folders)),
          used(folders) {}
    // A reference, so the folders given to the constructor must outlive the scan.
    const AppFolders& f;
    CatalogueOptions options;
    std::vector<LauncherEntry> launchers;
    std::vector<fs::path> documents;
    ProgramFinder programs;
    LastUsedSignals used;
    // Holds the paths of launcher files. appImages and steamGames fill it and userEntries reads
    // it, so those two have to run first.
    std::set<std::string> claimed;  // launchers that belong to an app of another source

    // The latest of the desktop's signals for an app known by these desktop ids, names and
    // programs.
    std::string lastUsed(const std::vector<std::string>& ids, const std::vector<std::string>& names,
                         const std::vector<std::string>& programs) const {
        // Zero stands for no signal, and any later time replaces it. Ids are tried as app names as
        // well, and programs both by file name and as running programs.
        std::time_t t = 0;
        for (const std::string& id : ids)
            t = std::max({t, used.byDesktopId(id), used.byAppName(id)});
        for (const std::string& n : names)
            t = std::max(t, used.byAppName(n));
        for (const std::string& p : programs)
            t = std::max(
                {t, used.byAppName(fs::path(p).filename().string()), used.byRunningProgram(p)});
        return lastUsedText(t);
    }
};

// ---- AppImages ----

std::vector<InstalledApp> appImages(Scan& s) {
    std::vector<InstalledApp> out;
    std::error_code ec;
    for (auto it = fs::directory_iterator(s.f.home / "Applications", ec);
         !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const fs::path p = it->path();
        const struct stat st = lstatOf(p);
        // The status is that of the entry itself, so a symbolic link to an AppImage is passed
        // over. The extension is compared in lower case to accept "Foo.AppImage" and
        // "foo.appimage" alike.
        if (!S_ISREG(st.st_mode) || lowerText(p.extension().string()) != ".appimage")
            continue;
        InstalledApp a;
        a.path = p.string();
        // The file name without its extension serves as id, and as name until a launcher offers a
        // better one.
        a.id = p.stem().string();
        a.name = a.id;
        a.source = "appimage";
        a.bytes = static_cast<std::int64_t>(st.st_blocks) * 512;
        a.sizeKnown = true;
        a.appFiles = {p.string()};
        a.executables = {p.string()};
        a.ownPrograms = {p.string()};
        std::vector<std::string> ids;
        // A launcher belongs to the AppImage when its program is exactly this path. There may be
        // several: each adds its file, size and names and is claimed, and the last one gives the
        // shown name.
        for (const LauncherEntry& e : s.launchers)
            if (execProgram(e.exec) == p.string()) {
                a.name = e.name;
                a.appFiles.push_back(e.file.string());
                a.bytes += lstatOf(e.file).st_blocks * std::int64_t{512};
                s.claimed.insert(e.file.string());
                ids.push_back(e.id);
                for (const std::string& n : namesFor(e.id, &e))
                    a.names.push_back(n);
            }
        // The file's own name is added last and so is present even without a launcher.
        a.names.push_back(a.id);
        a.usedNames = a.names;
        a.lastUsed = s.lastUsed(ids, {a.name}, {a.path});
        out.push_back(std::move(a));
    }
    // Folders are read in no fixed order; sorting by path gives the same list each time.
    std::sort(out.begin(), out.end(), [](auto& x, auto& y) { return x.path < y.path; });
    return out;
}

// ---- Steam ----

}  // namespace

// Reads a Steam manifest as a flat map. A line counts when it holds exactly two quoted strings,
// such as "appid" "620"; a lone section title or a brace is skipped. The first value of a key
// wins, so a nested block further down cannot replace a top-level value.
std::map<std::string, std::string> acfValues(const fs::path& file) {
    std::map<std::string, std::string> out;
    std::istringstream in(listedText(file));
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> quoted;
        for (std::size_t i = 0; i < line.size(); ++i)
            if (line[i] == '"') {
                const auto end = line.find('"', i + 1);
                // An opening quote with no partner ends the line; the strings found before it
                // still count.
                if (end == std::string::npos)
                    break;
                quoted.push_back(line.substr(i + 1, end - i - 1));
                // Puts i on the closing quote, which the loop then steps over; otherwise it would
                // be taken for the next opening one.
                i = end;
            }
        if (quoted.size() == 2 && !out.count(quoted[0]))
            out[quoted[0]] = quoted[1];
    }
    return out;
}

namespace {

// Whether `exec` starts Steam game `appId` (and not one whose id merely begins with it).
bool runsSteamGame(const std::string& exec, const std::string& appId) {
    const std::string key = "steam://rungameid/" + appId;
    const auto at = exec.find(key);
    return at != std::string::npos &&
           (at + key.size() == exec.size() ||
            !std::isdigit(static_cast<unsigned char>(exec[at + key.size()])));
}

std::vector<InstalledApp> steamGames(Scan& s) {
    std::vector<InstalledApp> out;
    // Both places are often the same folder reached through a link. Storing resolved paths in a
    // set keeps each library, and so each game, to one visit.
    std::set<std::string> libraries;
    for (const fs::path& p :
         {s.f.dataHome / "Steam/steamapps", s.f.home / ".steam/steam/steamapps"}) {
        std::error_code ec;
        const fs::path real = fs::canonical(p, ec);
        if (!ec && fs::is_directory(real, ec))
            libraries.insert(real.string());
    }
    for (const std::string& lib : libraries)
        for (const fs::path& manifest : entriesIn(lib, ".acf")) {
            const auto v = acfValues(manifest);
            const std::string appId = v.count("appid") ? v.at("appid") : "";
            // The installdir is joined to the library's "common" folder and listed among the app's
            // files. It must be one plain folder name: "." would mean all games at once, and ".."
            // or a slash could lead outside.
            if (appId.empty() || !v.count("installdir") || v.at("installdir").empty() ||
                v.at("installdir").find('/') != std::string::npos || v.at("installdir") == ".." ||
                v.at("installdir") == ".")
                continue;
            InstalledApp a;
            a.id = "steam_" + appId;
            a.name = v.count("name") ? v.at("name") : a.id;
            a.source = "steam";
            a.path = manifest.string();
            const fs::path game = fs::path(lib) / "common" / v.at("installdir");
            a.appFiles = {game.string(), manifest.string()};
            // These per-game folders are named by the app id and are listed only where they exist.
            for (const char* extra : {"compatdata", "shadercache"})
                if (fs::exists(fs::path(lib) / extra / appId))
                    a.appFiles.push_back((fs::path(lib) / extra / appId).string());
            // A launcher, when there is one, replaces the manifest as the row's path; the manifest
            // remains among the files. Claiming it keeps userEntries from seeing it as a separate
            // app.
            for (const LauncherEntry& e : s.launchers)
                if (runsSteamGame(e.exec, appId)) {
                    a.path = e.file.string();
                    a.appFiles.push_back(e.file.string());
                    s.claimed.insert(e.file.string());
                }
            // The size comes from the manifest, so the game folder is not walked. Without that key
            // the size stays marked as unknown.
            if (v.count("SizeOnDisk")) {
                a.bytes = std::atoll(v.at("SizeOnDisk").c_str());
                a.sizeKnown = true;
            }
            if (v.count("LastPlayed"))
                a.lastUsed =
                    lastUsedText(static_cast<std::time_t>(std::atoll(v.at("LastPlayed").c_str())));
            a.executableFolders = {game.string()};
            a.usedNames = {v.at("installdir")};
            // Steam's own runtimes and compatibility tools run the games.
            if (a.name.rfind("Proton", 0) == 0 || a.name.rfind("Steam Linux Runtime", 0) == 0 ||
                appId == "228980") {
                a.isProtected = true;
                a.note = "Steam needs it to run games";
            }
            out.push_back(std::move(a));
        }
    return out;
}

// ---- Flatpak ----

// A Flatpak app keeps its files in ~/.var/app/<id>: folders of the same name elsewhere in the
// home are another installation's, so its own names are none.
std::vector<InstalledApp> flatpaks(Scan& s) {
    std::vector<InstalledApp> out;
    // The same app id may be installed in both places; each gives a row of its own, told apart by
    // the installation field.
    const std::pair<const char*, fs::path> installations[] = {
        {"user", s.f.dataHome / "flatpak"}, {"system", s.f.root / "var/lib/flatpak"}};
    for (const auto& [where, dir] : installations) {
        std::error_code ec;
        for (auto it = fs::directory_iterator(dir / "app", ec);
             !ec && it != fs::directory_iterator(); it.increment(ec)) {
            const std::string id = it->path().filename().string();
            // The app folder alone proves nothing: without an active deployment under "current"
            // the entry is passed over.
            if (!fs::exists(it->path() / "current/active", ec))
                continue;
            InstalledApp a;
            a.id = id;
            a.source = "flatpak";
            a.installation = where;
            a.package = id;
            const fs::path entry = dir / "exports/share/applications" / (id + ".desktop");
            // An app that exports no launcher is represented by its folder instead.
            a.path = fs::exists(entry, ec) ? entry.string() : it->path().string();
            const LauncherEntry e = readLauncher(entry);
            a.name = e.name;
            a.lastUsed = s.lastUsed({id}, {e.name}, {});
            a.usedNames = namesFor(id, &e);
            protectIfCore(a);
            out.push_back(std::move(a));
        }
    }
    return out;
}

// ---- packages ----

}  // namespace

// The package name is carried from its "Package: " line, 9 characters long with the space, to the
// Auto-Installed line that follows in the same block. A block with "Auto-Installed: 0" adds
// nothing.
std::set<std::string> autoInstalled(const fs::path& root) {
    std::set<std::string> autos;
    std::istringstream in(listedText(root / "var/lib/apt/extended_states"));
    std::string package;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("Package: ", 0) == 0)
            package = line.substr(9);
        else if (line == "Auto-Installed: 1")
            autos.insert(package);
    }
    return autos;
}

namespace {

// Works in three stages: find which package owns each visible system launcher, ask dpkg-query once
// for the facts of all those packages, then build one row per package. Without dpkg-query or
// visible launchers it returns early with nothing.
std::vector<InstalledApp> packages(Scan& s) {
    const AppFolders& f = s.f;
    std::vector<InstalledApp> out;
    const std::string dpkg = systemProgram("dpkg-query");
    if (dpkg.empty())
        return out;
    // Keyed by launcher path. The rows below look their entries up here with at(), which cannot
    // fail because each path in filesOf came from this map.
    std::map<std::string, LauncherEntry> byFile;
    for (const fs::path& p : entriesIn(f.root / "usr/share/applications")) {
        LauncherEntry e = readLauncher(p);
        if (visible(e))
            byFile.emplace(p.string(), std::move(e));
    }
    if (byFile.empty())
        return out;
    const auto limit = timeLimit("TOVRA_TIMEOUT_PKG_LIST_SEC", 30);
    const std::set<std::string> autos = autoInstalled(f.root);
    std::map<std::string, std::vector<std::string>> filesOf;  // package -> entries
    // Cuts an architecture off the name, so "foo:amd64" becomes "foo" as in the apt data. Packages
    // installed as dependencies are dropped here unless asked for, yet their launchers still count
    // as resolved and are not searched for again.
    auto take = [&](std::string pkg, const std::string& file) {
        pkg = pkg.substr(0, pkg.find(':'));
        if (s.options.withDependencies || !autos.count(pkg))
            filesOf[pkg].push_back(file);
    };
    // The package an entry is named after (or its program, or the name before a dash) is looked
    // at first; only the entries left send us through every package's file list, and only until
    // each has its owner. (dpkg-query -S would read and parse all of them every time.)
    const fs::path dpkgInfo = f.root / "var/lib/dpkg/info";
    std::map<std::string, std::string> left;  // path as dpkg knows it -> entry file
    for (const auto& [file, e] : byFile) {
        // The file lists name paths from the system's root, so the scan's root is taken off and a
        // leading slash put back.
        const std::string known = "/" + fs::relative(file, f.root).string();
        // For "org.gnome.Calculator" the second guess is "calculator". An id without a dot gives
        // the whole id in lower case, since npos + 1 is 0.
        std::vector<std::string> candidates = {e.id, lowerText(e.id.substr(e.id.rfind('.') + 1)),
                                               fs::path(execProgram(e.exec)).filename().string()};
        // Each dash gives a guess: "foo-bar-baz" adds "foo" and then "foo-bar".
        for (std::size_t dash = e.id.find('-'); dash != std::string::npos;
             dash = e.id.find('-', dash + 1))
            candidates.push_back(e.id.substr(0, dash));
        bool found = false;
        for (const std::string& c : candidates) {
            // A candidate becomes part of a file name, so one that is empty, holds a slash or
            // starts with a dot is skipped.
            if (c.empty() || c.find('/') != std::string::npos || c[0] == '.')
                continue;
            // A matching name is only a guess; the package is accepted once its list holds the
            // launcher's path as a whole line.
            std::istringstream list(listedText(dpkgInfo / (c + ".list")));
            for (std::string line; !found && std::getline(list, line);)
                found = line == known;
            if (found) {
                take(c, file);
                break;
            }
        }
        if (!found)
            left[known] = file;
    }
    std::error_code ec;
    // Reads the remaining lists until each launcher has an owner. A path is erased at its first
    // hit, so one launcher is not given to two packages.
    for (auto it = fs::directory_iterator(dpkgInfo, ec);
         !left.empty() && !ec && it != fs::directory_iterator(); it.increment(ec)) {
        if (it->path().extension() != ".list")
            continue;
        std::istringstream list(listedText(it->path()));
        for (std::string line; !left.empty() && std::getline(list, line);)
            if (auto hit = left.find(line); hit != left.end()) {
                // The stem of "foo:amd64.list" is "foo:amd64"; take removes the architecture.
                take(it->path().stem().string(), hit->second);
                left.erase(hit);
            }
    }
    if (filesOf.empty())
        return out;
    // The doubled backslashes pass \t and \n on as written, for dpkg-query to expand itself. The
    // "--" keeps package names from being read as options.
    std::vector<std::string> query = {
        dpkg, "-W", "-f", "${Package}\\t${Priority}\\t${Essential}\\t${Installed-Size}\\n", "--"};
    for (const auto& [pkg, files] : filesOf)
        query.push_back(pkg);
    std::map<std::string, std::vector<std::string>> facts;
    std::istringstream info(runProgram(query, limit).out);
    for (std::string line; std::getline(info, line);) {
        std::vector<std::string> fields;
        std::istringstream parts(line);
        for (std::string field; std::getline(parts, field, '\t');)
            fields.push_back(field);
        // A blank field between two tabs still counts, so a package with no Essential value keeps
        // its four fields. Lines of another shape are ignored.
        if (fields.size() == 4)
            facts[fields[0]] = fields;
    }
    // A package has an entry in filesOf only once a file was added, so files.front() exists.
    for (auto& [pkg, files] : filesOf) {
        // One row per package, since removing it takes all its entries: the entry named after
        // the package when there is one.
        std::stable_partition(files.begin(), files.end(), [&, &p = pkg](const std::string& f) {
            // The last dotted part in lower case is compared too, so "org.gnome.Calculator" can
            // lead for a package called "calculator". The others keep their order.
            const std::string stem = fs::path(f).stem().string();
            return stem == p || lowerText(stem.substr(stem.rfind('.') + 1)) == p;
        });
        const LauncherEntry& e = byFile.at(files.front());
        InstalledApp a;
        a.path = files.front();
        a.id = e.id;
        a.name = e.name;
        a.source = "deb";
        a.package = pkg;
        a.needsAdmin = true;
        a.otherEntries.assign(files.begin() + 1, files.end());
        if (facts.count(pkg)) {
            // Installed-Size is in units of 1024 bytes: "2048" gives 2097152.
            a.bytes = std::atoll(facts[pkg][3].c_str()) * 1024;
            a.sizeKnown = !facts[pkg][3].empty();
            const std::string& priority = facts[pkg][1];
            if (priority == "required" || priority == "important" || facts[pkg][2] == "yes") {
                a.isProtected = true;
                a.note = "The system needs this package (priority " +
                         (facts[pkg][2] == "yes" ? std::string("essential") : priority) + ")";
            }
        }
        const ProgramFinder::Found& prog = s.programs.find(e.exec);
        if (!prog.real.empty())
            a.executables = a.ownPrograms = {prog.real};
        // The package takes its programs with it, and with them the names they use.
        a.names = usedNamesFor(e.id, &e);
        a.names.push_back(pkg);
        a.usedNames = a.names;
        // Names used by the package's other launchers go into usedNames alone; names keeps to the
        // launcher that leads the row.
        for (const std::string& sibling : a.otherEntries) {
            const LauncherEntry& other = byFile.at(sibling);
            for (const std::string& n : usedNamesFor(other.id, &other))
                a.usedNames.push_back(n);
        }
        a.lastUsed = s.lastUsed({e.id}, {e.name, pkg}, a.ownPrograms);
        // Skipped for a package already protected, so the note about its priority is not replaced.
        if (!a.isProtected)
            protectIfCore(a, pkg);
        out.push_back(std::move(a));
    }
    return out;
}

// ---- the user's own desktop entries ----

std::vector<InstalledApp> userEntries(Scan& s) {
    std::vector<InstalledApp> out;
    for (const LauncherEntry& e : s.launchers) {
        // Passes over launchers that appImages or steamGames already made part of a row, and those
        // not meant to be shown.
        if (s.claimed.count(e.file.string()) || !visible(e))
            continue;
        // Steam's game launchers whose game is gone, or another installation's: not an app.
        if (e.exec.find("steam://rungameid/") != std::string::npos)
            continue;
        InstalledApp a;
        a.path = e.file.string();
        a.id = e.id;
        a.name = e.name;
        a.source = "app";
        // Starts with the launcher file's own size; the program's is added below only if it
        // belongs to the app.
        a.bytes = lstatOf(e.file).st_blocks * std::int64_t{512};
        a.sizeKnown = true;
        a.appFiles = {a.path};
        a.names = namesFor(e.id, &e);
        a.usedNames = usedNamesFor(e.id, &e);
        const ProgramFinder::Found& prog = s.programs.find(e.exec);
        if (!prog.real.empty())
            a.executables = {prog.real};
        // The program goes with its launcher only from a place of the app's own; it is then
        // a file of the app in its own right, shown as such.
        std::vector<std::string> known = a.names;
        // These extra names help to recognise the app's install folder. They go into a copy, so
        // a.names does not gain them.
        known.push_back(e.name);
        if (!prog.named.empty())
            known.push_back(fs::path(prog.named).stem().string());
        // Judges the path as found, not the resolved one, because that is the place the launcher
        // points to.
        if (const std::string own = ownInstallPlace(prog.named, known, s.f, s.documents);
            !own.empty()) {
            a.appFiles.push_back(own);
            a.ownPrograms = {prog.real};
            a.names.push_back(fs::path(prog.named).filename().string());
            // ownInstallPlace returns either the program itself, for an AppImage, or the app's
            // folder. A folder is measured with all its content and its executables are covered as
            // a group; a single file adds just its own blocks.
            if (own != prog.named) {
                a.executableFolders = {own};
                a.bytes += bytesBelow(own);
            } else {
                a.bytes += lstatOf(own).st_blocks * std::int64_t{512};
            }
        }
        a.lastUsed =
            s.lastUsed({e.id}, {e.name},
                       prog.real.empty() ? std::vector<std::string>{} : std::vector{prog.real});
        protectIfCore(a);
        // Tovra's own entry stands for its whole install, which shares its folders with others.
        if (isTovra(a.id) && !prog.named.empty()) {
            const fs::path prefix = tovraPrefixOf(prog.named);
            // A prefix equal to the program itself gives no install to measure, and the size
            // worked out above stands.
            if (prefix != fs::path(prog.named)) {
                std::int64_t bytes = 0;
                bool entryCounted = false;
                for (const fs::path& f : tovraProgramFiles(prefix)) {
                    struct stat st {};
                    // Files that this install does not have are skipped.
                    if (::lstat(f.c_str(), &st) != 0)
                        continue;
                    bytes += bytesBelow(f);
                    // Remembers whether the launcher is among the program files, so that its size
                    // is added once and not twice.
                    entryCounted = entryCounted || f == e.file;
                }
                // Replaces the earlier size instead of adding to it, since the program files are
                // measured afresh here.
                a.bytes =
                    bytes + (entryCounted ? 0 : lstatOf(e.file).st_blocks * std::int64_t{512});
            }
        }
        out.push_back(std::move(a));
    }
    return out;
}

}  // namespace

// The order of the sources is also the order of the rows. The first two must stay ahead of
// userEntries, which relies on the launchers they claimed; flatpaks and packages do not look at
// the claims.
std::vector<InstalledApp> listInstalledApps(const AppFolders& f, CatalogueOptions options) {
    Scan s(f, options);
    std::vector<InstalledApp> all;
    for (auto* part : {&appImages, &steamGames, &userEntries, &flatpaks, &packages})
        for (InstalledApp& a : part(s))
            all.push_back(std::move(a));
    return all;
}

}  // namespace tovra::engine
