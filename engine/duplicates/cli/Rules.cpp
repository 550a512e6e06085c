/*
 * Decides by path alone where duplicates are looked for and how a file's location counts.
 * excluded_paths and excluded_items give the folders and patterns to leave out, and
 * left_out_reason explains to the user why a folder is skipped. The remaining functions test a
 * path against libraries, temporary places and photo folders. Most of them take the home folder as
 * an argument, and home_dir supplies it with links resolved.
 */
#include "engine/duplicates/cli/Rules.h"

#include <cstdlib>
#include <fstream>
#include <string_view>

#include "engine/duplicates/cli/Text.h"
#include "platform/Paths.h"

namespace tovra::duplicates::rules {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view buildFolders[] = {"node_modules", ".git",  "DerivedData", ".build",
                                             "target",       "Pods",  "vendor",      "dist",
                                             "build",        ".venv", "__pycache__"};

// Must be lower case: in_library folds only the path's side of the comparison.
constexpr std::string_view libraryEndings[] = {
    ".photoslibrary", ".migratedphotolibrary", ".aplibrary", ".musiclibrary",
    ".tvlibrary",     ".imovielibrary",        ".fcpbundle", ".lrlibrary",
    ".lrdata"};

// What the macOS folders of the rule stand for here: system software, system settings and
// state, installed apps, and the kernel's own file systems.
constexpr std::string_view linuxSystemFolders[] = {"/usr",  "/boot", "/etc", "/opt", "/snap",
                                                   "/proc", "/sys",  "/dev", "/run", "/var/lib"};

}  // namespace

// An unset HOME gives "/", an empty one an empty path. Links are resolved because the rules
// compare path prefixes, and a home reached through a link would not match resolved paths. If
// resolving fails, the path is used as given.
fs::path home_dir() {
    const char* raw = std::getenv("HOME");
    fs::path home = raw ? fs::path(raw) : fs::path("/");
    std::error_code ec;
    if (home.empty())
        return home;
    fs::path resolved = fs::canonical(home, ec);
    return ec ? home : resolved;
}

std::vector<fs::path> excluded_paths(const fs::path& home) {
    std::vector<fs::path> paths = {home / "Library", home / ".Trash", "/System", "/Library",
                                   "/Applications"};
    // The user's Trash; the rest of the per-user app data lies in hidden folders, which the
    // item patterns leave out already.
    paths.push_back(platform::mapMacPath("~/.Trash"));
    for (auto folder : linuxSystemFolders)
        paths.emplace_back(folder);
    return paths;
}

std::optional<std::string> left_out_reason(const fs::path& folder, const fs::path& home,
                                           const std::vector<fs::path>& excludes) {
    // The fixed folders come first, so a folder that is also under --exclude gets the system
    // reason.
    for (const auto& path : excluded_paths(home)) {
        if (pathStartsWith(folder, path))
            return "a system or app-data folder, never searched for duplicates";
    }
    for (const auto& path : excludes) {
        if (pathStartsWith(folder, path))
            return "it lies in a folder excluded with --exclude";
    }
    return std::nullopt;
}

std::vector<std::string> excluded_items(const std::vector<fs::path>& folders) {
    std::vector<std::string> patterns;
    for (const auto& folder : folders) {
        std::string r = pathText(folder);
        while (!r.empty() && r.back() == '/')
            r.pop_back();
        for (std::string_view level : {std::string_view(""), std::string_view("*/")}) {
            std::string base = r + "/" + std::string(level);
            patterns.push_back(base + ".*");
            patterns.push_back(base + "*.app/*");
            for (auto name : buildFolders) {
                if (!level.empty())
                    patterns.push_back(base + std::string(name));
                patterns.push_back(base + std::string(name) + "/*");
            }
        }
    }
    return patterns;
}

// True when a folder above the file ends in one of the library endings, as in
// Trip.photoslibrary/originals/1.jpg. A file itself named Trip.photoslibrary does not count.
bool in_library(const fs::path& path) {
    auto parts = pathComponents(path.native());
    if (!parts.empty())
        parts.pop_back();  // the file's own name does not count
    for (auto part : parts) {
        if (!isUtf8(part))
            continue;
        for (auto ending : libraryEndings) {
            if (part.size() < ending.size())
                continue;
            auto tail = part.substr(part.size() - ending.size());
            bool same = true;
            for (std::size_t i = 0; i < tail.size() && same; ++i) {
                // Only ASCII letters are folded, so the result does not depend on the locale:
                // "Old.LRDATA" matches ".lrdata".
                char c = tail[i];
                if (c >= 'A' && c <= 'Z')
                    c = static_cast<char>(c - 'A' + 'a');
                same = c == ending[i];
            }
            if (same)
                return true;
        }
    }
    return false;
}

bool offerable_path(std::string_view path) {
    return path.find('\n') == std::string_view::npos;
}

// On macOS /tmp and /var are links into /private, so both spellings are listed to match a path in
// either form.
std::vector<fs::path> transient_places(const fs::path& home) {
    const char* tmpdir = std::getenv("TMPDIR");
    // Linux has no per-user temporary folder of its own; /tmp stands in for it.
    fs::path userTemp = tmpdir && *tmpdir ? fs::path(tmpdir) : fs::path("/tmp");
    return {home / "Downloads", home / "Desktop",       userTemp,      "/tmp", "/private/tmp",
            "/var/tmp",         "/private/var/folders", "/var/folders"};
}

bool in_any(const fs::path& path, const std::vector<fs::path>& places) {
    for (const auto& place : places) {
        if (pathStartsWith(path, place))
            return true;
    }
    return false;
}

bool in_transient_place(const fs::path& path, const fs::path& home) {
    return in_any(path, transient_places(home));
}

std::vector<fs::path> photo_places(const fs::path& home) {
    std::vector<fs::path> places = {home / "Pictures"};
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored in favour of ~/.config. If the file cannot be opened,
    // the loop reads nothing and only Pictures remains.
    const fs::path dirs =
        (config && *config == '/' ? fs::path(config) : home / ".config") / "user-dirs.dirs";
    std::ifstream in(dirs);
    for (std::string line; std::getline(in, line);) {
        constexpr std::string_view key = "XDG_PICTURES_DIR=\"";
        // The length test makes sure the closing quote is not the opening one; without it, a line
        // ending right after the key's quote would make the length below wrap around.
        if (!line.starts_with(key) || line.size() < key.size() + 1 || line.back() != '"')
            continue;
        std::string value = line.substr(key.size(), line.size() - key.size() - 1);
        // "$HOME" is 5 characters, so with home /home/a the value $HOME/Bilder becomes
        // /home/a/Bilder.
        if (value.starts_with("$HOME"))
            value = home.string() + value.substr(5);
        if (!value.empty() && value[0] == '/' && fs::path(value) != home)
            places.emplace_back(value);
    }
    return places;
}

// Takes the places ready-made, because photo_places reads a file on each call. A parent folder
// named exactly DCIM, as cameras create it, counts anywhere; the file's own name does not.
bool in_photo_place(const fs::path& path, const std::vector<fs::path>& places) {
    if (in_any(path, places))
        return true;
    for (const auto& part : path.parent_path())
        if (part == "DCIM")
            return true;
    return false;
}

}  // namespace tovra::duplicates::rules
