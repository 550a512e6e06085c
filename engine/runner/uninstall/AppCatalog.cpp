#include "engine/runner/uninstall/AppCatalog.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "engine/runner/system/SystemPrograms.h"

namespace tovra::engine {
namespace fs = std::filesystem;
namespace {

struct LauncherEntry {
    fs::path file;
    std::string id, name, exec, tryExec, wmClass, type = "Application";
    bool hidden = false, noDisplay = false;
};

LauncherEntry readLauncher(const fs::path& file) {
    LauncherEntry e;
    e.file = file;
    e.id = file.stem().string();
    std::ifstream in(file);
    bool main = false;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty() && line[0] == '[') {
            main = line == "[Desktop Entry]";
            continue;
        }
        const auto eq = line.find('=');
        if (!main || eq == std::string::npos)
            continue;
        std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        while (!key.empty() && key.back() == ' ')
            key.pop_back();
        while (!value.empty() && value.front() == ' ')
            value.erase(0, 1);
        if (key == "Name" && e.name.empty())
            e.name = value;
        else if (key == "Exec")
            e.exec = value;
        else if (key == "TryExec")
            e.tryExec = value;
        else if (key == "StartupWMClass")
            e.wmClass = value;
        else if (key == "Type")
            e.type = value;
        else if (key == "Hidden")
            e.hidden = value == "true";
        else if (key == "NoDisplay")
            e.noDisplay = value == "true";
    }
    if (e.name.empty())
        e.name = e.id;
    return e;
}

bool visible(const LauncherEntry& e) {
    return e.type == "Application" && !e.hidden && !e.noDisplay;
}

std::vector<fs::path> entriesIn(const fs::path& dir, std::string_view ext = ".desktop") {
    std::vector<fs::path> out;
    std::error_code ec;
    for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        std::error_code e2;
        if (fs::is_regular_file(it->symlink_status(e2)) && it->path().extension() == ext)
            out.push_back(it->path());
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::string isoTime(std::time_t t) {
    if (t <= 0)
        return "";
    std::tm tm{};
    ::gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

struct stat lstatOf(const fs::path& p) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0)
        st.st_mode = 0;
    return st;
}

bool insideFolder(const fs::path& p, const fs::path& folder) {
    const std::string a = p.lexically_normal().string(), b = folder.lexically_normal().string();
    return a.size() > b.size() && a.compare(0, b.size(), b) == 0 && a[b.size()] == '/';
}

std::string realProgram(const std::string& exec) {
    const std::string p = findProgram(execProgram(exec));
    if (p.empty())
        return "";
    std::error_code ec;
    const fs::path real = fs::canonical(p, ec);
    return ec ? p : real.string();
}

std::string lowerText(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// The names an app's own files are likely to carry.
std::vector<std::string> namesFor(const std::string& id, const LauncherEntry* e) {
    std::set<std::string> names = {id};
    if (const auto dot = id.rfind('.'); dot != std::string::npos && dot + 1 < id.size())
        names.insert(id.substr(dot + 1));
    if (e) {
        if (!e->wmClass.empty())
            names.insert(e->wmClass);
        if (const std::string prog = fs::path(execProgram(e->exec)).filename().string();
            !prog.empty() && prog != "env" && prog != "flatpak" && prog != "steam")
            names.insert(prog);
    }
    return {names.begin(), names.end()};
}

// Desktop programs without which the session itself breaks.
const std::set<std::string>& coreDesktop() {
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

bool isTovra(const std::string& id) {
    return id == "tovra" || id == "app.corvane.tovra" || id.rfind("app.corvane.tovra.", 0) == 0;
}

void protectIfCore(InstalledApp& a, const std::string& package = "") {
    if (isTovra(a.id) || package == "tovra") {
        a.isProtected = true;
        a.note = "Tovra itself: remove it from Settings, Uninstall Tovra";
    } else if (coreDesktop().count(a.id) || (!package.empty() && coreDesktop().count(package))) {
        a.isProtected = true;
        a.note = "Part of the desktop; removing it could break your session";
    }
}

// ---- AppImages ----

std::vector<InstalledApp> appImages(const AppFolders& f, std::set<std::string>& claimed) {
    std::vector<InstalledApp> out;
    std::error_code ec;
    std::map<std::string, const LauncherEntry*> launchers;
    std::vector<LauncherEntry> userEntries;
    for (const fs::path& p : entriesIn(f.dataHome / "applications"))
        userEntries.push_back(readLauncher(p));
    for (auto it = fs::directory_iterator(f.home / "Applications", ec);
         !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const fs::path p = it->path();
        const struct stat st = lstatOf(p);
        if (!S_ISREG(st.st_mode) || lowerText(p.extension().string()) != ".appimage")
            continue;
        InstalledApp a;
        a.path = p.string();
        a.id = p.stem().string();
        a.name = a.id;
        a.source = "appimage";
        a.bytes = static_cast<std::int64_t>(st.st_blocks) * 512;
        a.sizeKnown = true;
        a.lastUsed = isoTime(st.st_atime);
        a.appFiles = {p.string()};
        a.executables = {p.string()};
        for (const LauncherEntry& e : userEntries)
            if (execProgram(e.exec) == p.string()) {
                a.name = e.name;
                a.appFiles.push_back(e.file.string());
                claimed.insert(e.file.string());
                for (const std::string& n : namesFor(e.id, &e))
                    a.names.push_back(n);
            }
        a.names.push_back(a.id);
        out.push_back(std::move(a));
    }
    std::sort(out.begin(), out.end(), [](auto& x, auto& y) { return x.path < y.path; });
    return out;
}

// ---- Steam ----

std::map<std::string, std::string> acfValues(const fs::path& file) {
    std::map<std::string, std::string> out;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> quoted;
        for (std::size_t i = 0; i < line.size(); ++i)
            if (line[i] == '"') {
                const auto end = line.find('"', i + 1);
                if (end == std::string::npos)
                    break;
                quoted.push_back(line.substr(i + 1, end - i - 1));
                i = end;
            }
        if (quoted.size() == 2 && !out.count(quoted[0]))
            out[quoted[0]] = quoted[1];
    }
    return out;
}

std::vector<InstalledApp> steamGames(const AppFolders& f, std::set<std::string>& claimed) {
    std::vector<InstalledApp> out;
    std::set<std::string> libraries;
    for (const fs::path& p : {f.dataHome / "Steam/steamapps", f.home / ".steam/steam/steamapps"}) {
        std::error_code ec;
        const fs::path real = fs::canonical(p, ec);
        if (!ec && fs::is_directory(real, ec))
            libraries.insert(real.string());
    }
    std::vector<LauncherEntry> userEntries;
    for (const fs::path& p : entriesIn(f.dataHome / "applications"))
        userEntries.push_back(readLauncher(p));
    for (const std::string& lib : libraries)
        for (const fs::path& manifest : entriesIn(lib, ".acf")) {
            const auto v = acfValues(manifest);
            const std::string appId = v.count("appid") ? v.at("appid") : "";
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
            for (const char* extra : {"compatdata", "shadercache"})
                if (fs::exists(fs::path(lib) / extra / appId))
                    a.appFiles.push_back((fs::path(lib) / extra / appId).string());
            for (const LauncherEntry& e : userEntries)
                if (e.exec.find("steam://rungameid/" + appId) != std::string::npos &&
                    (e.exec.size() ==
                         e.exec.find("steam://rungameid/" + appId) + 18 + appId.size() ||
                     !std::isdigit(static_cast<unsigned char>(
                         e.exec[e.exec.find("steam://rungameid/" + appId) + 18 + appId.size()])))) {
                    a.path = e.file.string();
                    a.appFiles.push_back(e.file.string());
                    claimed.insert(e.file.string());
                }
            if (v.count("SizeOnDisk")) {
                a.bytes = std::atoll(v.at("SizeOnDisk").c_str());
                a.sizeKnown = true;
            }
            if (v.count("LastPlayed"))
                a.lastUsed =
                    isoTime(static_cast<std::time_t>(std::atoll(v.at("LastPlayed").c_str())));
            a.executableFolders = {game.string()};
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

std::vector<InstalledApp> flatpaks(const AppFolders& f) {
    std::vector<InstalledApp> out;
    const std::pair<const char*, fs::path> installations[] = {
        {"user", f.dataHome / "flatpak"}, {"system", f.root / "var/lib/flatpak"}};
    for (const auto& [where, dir] : installations) {
        std::error_code ec;
        for (auto it = fs::directory_iterator(dir / "app", ec);
             !ec && it != fs::directory_iterator(); it.increment(ec)) {
            const std::string id = it->path().filename().string();
            if (!fs::exists(it->path() / "current/active", ec))
                continue;
            InstalledApp a;
            a.id = id;
            a.source = "flatpak";
            a.installation = where;
            a.package = id;
            const fs::path entry = dir / "exports/share/applications" / (id + ".desktop");
            a.path = fs::exists(entry, ec) ? entry.string() : it->path().string();
            const LauncherEntry e = readLauncher(entry);
            a.name = e.name;
            a.lastUsed = isoTime(lstatOf(entry).st_atime);
            a.names = namesFor(id, nullptr);
            protectIfCore(a);
            out.push_back(std::move(a));
        }
    }
    return out;
}

// ---- packages ----

std::set<std::string> autoInstalled(const fs::path& root) {
    std::set<std::string> autos;
    std::ifstream in(root / "var/lib/apt/extended_states");
    std::string package;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("Package: ", 0) == 0)
            package = line.substr(9);
        else if (line == "Auto-Installed: 1")
            autos.insert(package);
    }
    return autos;
}

std::vector<InstalledApp> packages(const AppFolders& f) {
    std::vector<InstalledApp> out;
    const std::string dpkg = findProgram("dpkg-query");
    if (dpkg.empty())
        return out;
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
    auto take = [&](std::string pkg, const std::string& file) {
        pkg = pkg.substr(0, pkg.find(':'));
        if (!autos.count(pkg))
            filesOf[pkg].push_back(file);
    };
    // The package an entry is named after (or its program, or the name before a dash) is looked
    // at first; only the entries left send us through every package's file list, and only until
    // each has its owner. (dpkg-query -S would read and parse all of them every time.)
    const fs::path dpkgInfo = f.root / "var/lib/dpkg/info";
    std::map<std::string, std::string> left;  // path as dpkg knows it -> entry file
    for (const auto& [file, e] : byFile) {
        const std::string known = "/" + fs::relative(file, f.root).string();
        std::vector<std::string> candidates = {e.id, lowerText(e.id.substr(e.id.rfind('.') + 1)),
                                               fs::path(execProgram(e.exec)).filename().string()};
        for (std::size_t dash = e.id.find('-'); dash != std::string::npos;
             dash = e.id.find('-', dash + 1))
            candidates.push_back(e.id.substr(0, dash));
        bool found = false;
        for (const std::string& c : candidates) {
            if (c.empty() || c.find('/') != std::string::npos || c[0] == '.')
                continue;
            std::ifstream list(dpkgInfo / (c + ".list"));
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
    for (auto it = fs::directory_iterator(dpkgInfo, ec);
         !left.empty() && !ec && it != fs::directory_iterator(); it.increment(ec)) {
        if (it->path().extension() != ".list")
            continue;
        std::ifstream list(it->path());
        for (std::string line; !left.empty() && std::getline(list, line);)
            if (auto hit = left.find(line); hit != left.end()) {
                take(it->path().stem().string(), hit->second);
                left.erase(hit);
            }
    }
    if (filesOf.empty())
        return out;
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
        if (fields.size() == 4)
            facts[fields[0]] = fields;
    }
    for (auto& [pkg, files] : filesOf) {
        // One row per package, since removing it takes all its entries: the entry named after
        // the package when there is one.
        std::stable_partition(files.begin(), files.end(), [&, &p = pkg](const std::string& f) {
            const std::string stem = fs::path(f).stem().string();
            return stem == p || lowerText(stem.substr(stem.rfind('.') + 1)) == p;
        });
        files.resize(1);
    }
    for (const auto& [pkg, files] : filesOf)
        for (const std::string& file : files) {
            const LauncherEntry& e = byFile.at(file);
            InstalledApp a;
            a.path = file;
            a.id = e.id;
            a.name = e.name;
            a.source = "deb";
            a.package = pkg;
            a.needsAdmin = true;
            a.lastUsed = isoTime(lstatOf(file).st_atime);
            if (facts.count(pkg)) {
                a.bytes = std::atoll(facts[pkg][3].c_str()) * 1024;
                a.sizeKnown = !facts[pkg][3].empty();
                const std::string& priority = facts[pkg][1];
                if (priority == "required" || priority == "important" || facts[pkg][2] == "yes") {
                    a.isProtected = true;
                    a.note = "The system needs this package (priority " +
                             (facts[pkg][2] == "yes" ? std::string("essential") : priority) + ")";
                }
            }
            if (const std::string prog = realProgram(e.exec); !prog.empty())
                a.executables = {prog};
            a.names = namesFor(e.id, &e);
            a.names.push_back(pkg);
            if (!a.isProtected)
                protectIfCore(a, pkg);
            out.push_back(std::move(a));
        }
    return out;
}

// ---- the user's own desktop entries ----

std::vector<InstalledApp> userEntries(const AppFolders& f, const std::set<std::string>& claimed) {
    std::vector<InstalledApp> out;
    for (const fs::path& p : entriesIn(f.dataHome / "applications")) {
        if (claimed.count(p.string()))
            continue;
        const LauncherEntry e = readLauncher(p);
        if (!visible(e))
            continue;
        // Steam's game launchers whose game is gone, or another installation's: not an app.
        if (e.exec.find("steam://rungameid/") != std::string::npos)
            continue;
        InstalledApp a;
        a.path = p.string();
        a.id = e.id;
        a.name = e.name;
        a.source = "app";
        const struct stat st = lstatOf(p);
        a.bytes = static_cast<std::int64_t>(st.st_blocks) * 512;
        a.sizeKnown = true;
        a.lastUsed = isoTime(st.st_atime);
        a.appFiles = {p.string()};
        const std::string prog = realProgram(e.exec);
        if (!prog.empty()) {
            a.executables = {prog};
            // A program of the user's own goes with its entry: the file the entry names (a
            // link stays a link), not whatever it leads to.
            const std::string named = findProgram(execProgram(e.exec));
            if (insideFolder(named, f.home)) {
                const struct stat ps = lstatOf(named);
                if (S_ISREG(ps.st_mode) || S_ISLNK(ps.st_mode)) {
                    a.appFiles.push_back(named);
                    a.bytes += static_cast<std::int64_t>(ps.st_blocks) * 512;
                }
            }
        }
        a.names = namesFor(e.id, &e);
        protectIfCore(a);
        out.push_back(std::move(a));
    }
    return out;
}

// Folder names too general to belong to one app.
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
                                                "mesa_shader_cache"};
    return names;
}

}  // namespace

std::vector<InstalledApp> listInstalledApps(const AppFolders& f) {
    std::set<std::string> claimed;
    std::vector<InstalledApp> all;
    for (auto* part : {&appImages, &steamGames})
        for (InstalledApp& a : part(f, claimed))
            all.push_back(std::move(a));
    for (InstalledApp& a : userEntries(f, claimed))
        all.push_back(std::move(a));
    for (InstalledApp& a : flatpaks(f))
        all.push_back(std::move(a));
    for (InstalledApp& a : packages(f))
        all.push_back(std::move(a));
    return all;
}

std::vector<Leftover> findLeftovers(const InstalledApp& app, const AppFolders& f) {
    std::vector<Leftover> out;
    std::set<std::string> seen;
    std::set<std::string> wanted;
    for (const std::string& n : app.names)
        if (n.size() >= 3 && !sharedNames().count(lowerText(n)))
            wanted.insert(lowerText(n));
    auto add = [&](const fs::path& p, const char* kind, const char* risk, bool withData) {
        if (seen.insert(p.string()).second)
            out.push_back({p.string(), kind, risk, withData});
    };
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
                add(it->path(), kind, risk, withData);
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
            add(data, "data", "personal", true);
    }
    for (const std::string& n : app.names) {
        const fs::path autostart = f.configHome / "autostart" / (n + ".desktop");
        if (fs::exists(autostart))
            add(autostart, "autostart", "safe", false);
    }
    scan(f.root / "etc", "config", "review", false, false);
    // The app's own files are listed as the app.
    std::erase_if(out, [&](const Leftover& l) {
        return std::find(app.appFiles.begin(), app.appFiles.end(), l.path) != app.appFiles.end();
    });
    return out;
}

}  // namespace tovra::engine
