/*
 * Works out where folders lie from the environment, the password database and one fixed table; no
 * folder is created or checked for existence. An XDG lookup takes its variable when that is
 * absolute, else a default under homeDir. Most of Tovra's own folders are asked for by macOS name:
 * mapMacPath gathers the five base folders and mapThrough swaps the matching prefix. Nothing is
 * kept between calls, so a changed variable shows in the next one.
 */
#include "platform/Paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace tovra::platform {
namespace fs = std::filesystem;

namespace {

// The XDG base folders, and where each lies under the home folder when its variable is unset.
struct Folders {
    // Both callers of mapThrough fill this by position, and the members share one type, so a
    // changed order would compile and send files to the wrong folder.
    fs::path home, data, config, cache, state;
};
constexpr const char* kDataDefault = ".local/share";
constexpr const char* kConfigDefault = ".config";
constexpr const char* kCacheDefault = ".cache";
constexpr const char* kStateDefault = ".local/state";

std::optional<fs::path> absoluteEnv(const char* name) {
    const char* v = std::getenv(name);
    if (!v || v[0] != '/')
        return std::nullopt;  // relative XDG values are to be ignored
    return fs::path(v);
}

fs::path xdg(const char* name, const char* fallbackUnderHome) {
    if (auto p = absoluteEnv(name))
        return *p;
    return homeDir() / fallbackUnderHome;
}

fs::path mapThrough(const Folders& f, std::string_view macPath) {
    struct Entry {
        std::string_view mac;
        fs::path target;
    };
    const std::vector<Entry> table = {
        {"~/Library/Application Support/Tovra", f.data / "tovra"},
        {"~/Library/Caches/app.corvane.tovra", f.cache / "tovra"},
        {"~/Library/Application Support", f.data},
        {"~/Library/Caches", f.cache},
        {"~/Library/Preferences", f.config},
        {"~/Library/Logs", f.state},
        {"~/.Trash", f.data / "Trash"},
        {"~/Library/Logs/Tovra", f.state / "tovra"},
        {"~/Library/Application Support/Spotify/PersistentCache", f.cache / "spotify"},
        {"~/Library/Containers/com.docker.docker/Data", f.data / "docker"},
        {"/Applications", "/usr"},
        {"/Library", "/var"},
        {"/Library/Caches", "/var/cache"},
        {"/Library/Logs", "/var/log"},
        {"/Library/Application Support/Tovra", "/etc/tovra"},
        {"/Library/Logs/Tovra", "/var/log/tovra"},
        {"~", f.home},
    };
    const Entry* best = nullptr;
    for (const auto& e : table) {
        // The prefix has to end at a path boundary. "~/Library/Application Support/TovraX/y" is
        // not covered by the Tovra entry, since 'X' follows it, so the shorter entry gives
        // <data>/TovraX/y.
        bool covers = macPath.substr(0, e.mac.size()) == e.mac &&
                      (macPath.size() == e.mac.size() || macPath[e.mac.size()] == '/');
        if (covers && (!best || e.mac.size() > best->mac.size()))
            best = &e;
    }
    if (!best)
        return fs::path(macPath);
    std::string_view rest = macPath.substr(best->mac.size());
    // A leading '/' would make the rest an absolute path, and joining that to the target would
    // drop the target.
    while (!rest.empty() && rest.front() == '/')
        rest.remove_prefix(1);
    return rest.empty() ? best->target : best->target / rest;
}

}  // namespace

fs::path homeDir() {
    if (auto h = absoluteEnv("HOME"))
        return *h;
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir)
        return pw->pw_dir;
    return "/";
}

fs::path dataHome() {
    return xdg("XDG_DATA_HOME", kDataDefault);
}
fs::path configHome() {
    return xdg("XDG_CONFIG_HOME", kConfigDefault);
}
fs::path cacheHome() {
    return xdg("XDG_CACHE_HOME", kCacheDefault);
}
fs::path stateHome() {
    return xdg("XDG_STATE_HOME", kStateDefault);
}
std::optional<fs::path> runtimeDir() {
    return absoluteEnv("XDG_RUNTIME_DIR");
}

fs::path appSupportDir() {
    return mapMacPath("~/Library/Application Support/Tovra");
}
fs::path plansDir() {
    return appSupportDir() / "plans";
}
fs::path lastCleanFile() {
    return stateHome() / "tovra" / "last-clean.json";
}
fs::path removedPathsFile() {
    // An absolute override replaces the whole cache folder, with no "tovra" added; a relative one
    // is ignored.
    const char* dir = std::getenv("TOVRA_CACHE_DIR");
    const fs::path root = dir && dir[0] == '/' ? fs::path(dir) : appCacheDir();
    return root / "analyzer" / "removed.list";
}
fs::path appCacheDir() {
    return mapMacPath("~/Library/Caches/app.corvane.tovra");
}
fs::path systemSupportDir() {
    return mapMacPath("/Library/Application Support/Tovra");
}
fs::path systemLogDir() {
    return mapMacPath("/Library/Logs/Tovra");
}
fs::path userLibraryDir() {
    // Does not use the table: there "~/Library" alone matches just "~" and would give
    // <home>/Library.
    return dataHome();
}
fs::path userLogDir() {
    return mapMacPath("~/Library/Logs/Tovra");
}

fs::path mapMacPath(std::string_view macPath) {
    return mapThrough({homeDir(), dataHome(), configHome(), cacheHome(), stateHome()}, macPath);
}

fs::path mapMacPathUnder(const fs::path& home, std::string_view macPath) {
    // Only "~" entries depend on the home given; "/Library/Logs" still becomes /var/log.
    return mapThrough({home, home / kDataDefault, home / kConfigDefault, home / kCacheDefault,
                       home / kStateDefault},
                      macPath);
}

}  // namespace tovra::platform
