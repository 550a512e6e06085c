/*
 * Reads desktop launchers into LauncherEntry values and derives from them the names under which an
 * app may keep files. Launcher files are found by entriesIn or userLaunchers, and their text goes
 * through listedText to the line parser in readLauncher. The resulting id, window class and
 * command feed namesFor and usedNamesFor. The remaining functions compare paths and names as text,
 * or tell which folders hold documents and which hold single-file apps; no state is kept between
 * calls.
 */
#include "engine/runner/uninstall/LauncherFiles.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <sstream>

#include "base/AtomicFile.h"
#include "engine/runner/system/SystemPrograms.h"

namespace tovra::engine {
namespace fs = std::filesystem;

std::string listedText(const fs::path& file) {
    // Lists and launchers are small; a larger file is not one of them.
    return base::readRegularFile(file, 16 * 1024 * 1024).valueOr(std::string());
}

// The first non-empty Name is kept, while for the other keys the last line wins. A file that
// cannot be read still gives an entry, named after its id and with the default type.
LauncherEntry readLauncher(const fs::path& file, std::string id) {
    LauncherEntry e;
    e.file = file;
    e.id = std::move(id);
    std::istringstream in(listedText(file));
    bool main = false;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty() && line[0] == '[') {
            // Other groups, such as a desktop action, have their own Name and Exec, which must not
            // replace those of the app.
            main = line == "[Desktop Entry]";
            continue;
        }
        const auto eq = line.find('=');
        if (!main || eq == std::string::npos)
            continue;
        // Splitting at the first "=" keeps later ones in the value: "Exec=env A=1 foo" gives "env
        // A=1 foo". A translated key such as "Name[de]" stays whole and so matches nothing below.
        std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        while (!key.empty() && key.back() == ' ')
            key.pop_back();
        // In one step: a launcher is outside input, and a line of blanks must not cost their
        // square.
        value.erase(0, value.find_first_not_of(' '));
        if (key == "Name" && e.name.empty())
            e.name = value;
        else if (key == "Exec")
            e.exec = value;
        else if (key == "TryExec")
            e.tryExec = value;
        else if (key == "StartupWMClass")
            e.wmClass = value;
        else if (key == "Icon")
            e.icon = value;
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

LauncherEntry readLauncher(const fs::path& file) {
    // stem drops only the last extension, so "org.example.Foo.desktop" gives "org.example.Foo".
    return readLauncher(file, file.stem().string());
}

bool visible(const LauncherEntry& e) {
    // A launcher without a Type line passes, since the field starts as "Application".
    return e.type == "Application" && !e.hidden && !e.noDisplay;
}

std::vector<fs::path> entriesIn(const fs::path& dir, std::string_view ext) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        std::error_code e2;
        // symlink_status does not follow links, so a linked entry is left out even when its target
        // is a regular file.
        if (fs::is_regular_file(it->symlink_status(e2)) && it->path().extension() == ext)
            out.push_back(it->path());
    }
    // Directory order is unspecified; sorting makes the result repeatable.
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<LauncherEntry> userLaunchers(const AppFolders& f) {
    std::vector<LauncherEntry> out;
    const fs::path top = f.dataHome / "applications";
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(
             top, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code e2;
        // is_regular_file follows links here, so links need their own test.
        if (it->path().extension() != ".desktop" || !it->is_regular_file(e2) || it->is_symlink(e2))
            continue;
        // The id comes from the path below the top folder: "wine/Programs/Foo.desktop" becomes
        // "wine-Programs-Foo".
        std::string id = it->path().lexically_relative(top).replace_extension().string();
        std::replace(id.begin(), id.end(), '/', '-');
        out.push_back(readLauncher(it->path(), std::move(id)));
    }
    std::sort(out.begin(), out.end(), [](auto& a, auto& b) { return a.file < b.file; });
    return out;
}

struct stat lstatOf(const fs::path& p) {
    struct stat st {};
    // With mode 0 the file type tests such as S_ISREG all fail, so callers need no separate error
    // check. Any lstat failure looks the same as a missing file.
    if (::lstat(p.c_str(), &st) != 0)
        st.st_mode = 0;
    return st;
}

bool insideFolder(const fs::path& p, const fs::path& folder) {
    const std::string a = p.lexically_normal().string(), b = folder.lexically_normal().string();
    // The character after the prefix must be a slash, or "/home/u/App2" would count as inside
    // "/home/u/App". A folder is not inside itself. Only text is compared, so links are not
    // resolved.
    return a.size() > b.size() && a.compare(0, b.size(), b) == 0 && a[b.size()] == '/';
}

std::string lowerText(std::string s) {
    // The unsigned char parameter matters: tolower on a negative char is undefined, and bytes of
    // UTF-8 text can be negative.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// A name without any letters or digits gives an empty string, which would equal every other such
// name.
std::string plainName(const std::string& s) {
    std::string out;
    for (unsigned char c : s)
        if (std::isalnum(c))
            out += static_cast<char>(std::tolower(c));
    return out;
}

std::vector<fs::path> documentFolders(const AppFolders& f) {
    // Defaults go in first and the user's settings replace them by key, so a folder the settings
    // do not mention keeps its usual place.
    std::map<std::string, fs::path> dirs;
    for (const char* key : {"DESKTOP", "DOCUMENTS", "DOWNLOAD", "MUSIC", "PICTURES", "PUBLICSHARE",
                            "TEMPLATES", "VIDEOS"})
        dirs[key] = f.home / (std::string(key) == "DOWNLOAD" ? "Downloads"
                              : std::string(key) == "PUBLICSHARE"
                                  ? "Public"
                                  : [&] {
                                        std::string n = lowerText(key);
                                        n[0] = static_cast<char>(std::toupper(n[0]));
                                        return n;
                                    }());
    std::istringstream in(listedText(f.configHome / "user-dirs.dirs"));
    for (std::string line; std::getline(in, line);) {
        if (!line.starts_with("XDG_") || line.find("_DIR=\"") == std::string::npos)
            continue;
        // For "XDG_MUSIC_DIR=" the key starts at 4 and "_DIR=" at 9, which leaves the five letters
        // "MUSIC".
        const std::string key = line.substr(4, line.find("_DIR=") - 4);
        std::string value = line.substr(line.find('"') + 1);
        value = value.substr(0, value.rfind('"'));
        // With home "/home/u", "$HOME/Sound" becomes "/home/u/Sound". A value that is still not
        // absolute is ignored below, and the default stays.
        if (value.starts_with("$HOME"))
            value = f.home.string() + value.substr(5);
        if (!value.empty() && value[0] == '/')
            dirs[key] = value;
    }
    std::vector<fs::path> out;
    for (const auto& [key, dir] : dirs)
        if (fs::path(dir).lexically_normal() != f.home.lexically_normal())
            out.push_back(dir);
    return out;
}

bool appImagePlace(const fs::path& folder, const AppFolders& f) {
    const fs::path dir = folder.lexically_normal();
    // The folder must be one of these exactly; a subfolder of "Applications" does not match.
    for (const char* place :
         {"Applications", "AppImages", "Apps", ".local/bin", "bin", "opt", ".local/opt"})
        if (dir == (f.home / place).lexically_normal())
            return true;
    return false;
}

std::vector<std::string> namesFor(const std::string& id, const LauncherEntry* e) {
    // The set drops repeats, as when the window class equals the id. "org.example.Foo" also gives
    // "Foo"; an id ending in a dot adds no empty name.
    std::set<std::string> names = {id};
    if (const auto dot = id.rfind('.'); dot != std::string::npos && dot + 1 < id.size())
        names.insert(id.substr(dot + 1));
    if (e && !e->wmClass.empty())
        names.insert(e->wmClass);
    return {names.begin(), names.end()};
}

// Adds the program's file name to namesFor, unless it is a launcher program: an interpreter's name
// would tie unrelated apps together. The name may then appear twice, as nothing removes repeats
// here.
std::vector<std::string> usedNamesFor(const std::string& id, const LauncherEntry* e) {
    std::vector<std::string> names = namesFor(id, e);
    if (e)
        if (const std::string prog = fs::path(execProgram(e->exec)).filename().string();
            !prog.empty() && !isLauncherProgram(prog))
            names.push_back(prog);
    return names;
}

}  // namespace tovra::engine
