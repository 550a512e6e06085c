#include "platform/Paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace tovra::platform {
namespace fs = std::filesystem;

namespace {

std::optional<fs::path> absoluteEnv(const char* name) {
    const char* v = std::getenv(name);
    if (!v || v[0] != '/') return std::nullopt;  // relative XDG values are to be ignored
    return fs::path(v);
}

fs::path xdg(const char* name, const char* fallbackUnderHome) {
    if (auto p = absoluteEnv(name)) return *p;
    return homeDir() / fallbackUnderHome;
}

}  // namespace

fs::path homeDir() {
    if (auto h = absoluteEnv("HOME")) return *h;
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return "/";
}

fs::path dataHome() { return xdg("XDG_DATA_HOME", ".local/share"); }
fs::path configHome() { return xdg("XDG_CONFIG_HOME", ".config"); }
fs::path cacheHome() { return xdg("XDG_CACHE_HOME", ".cache"); }
fs::path stateHome() { return xdg("XDG_STATE_HOME", ".local/state"); }
std::optional<fs::path> runtimeDir() { return absoluteEnv("XDG_RUNTIME_DIR"); }

fs::path appSupportDir() { return dataHome() / "tovra"; }
fs::path plansDir() { return appSupportDir() / "plans"; }
fs::path appCacheDir() { return cacheHome() / "tovra"; }
fs::path systemSupportDir() { return "/etc/tovra"; }
fs::path systemLogDir() { return "/var/log/tovra"; }
fs::path userLibraryDir() { return dataHome(); }
fs::path userLogDir() { return stateHome() / "tovra"; }

fs::path mapMacPath(std::string_view macPath) {
    struct Entry {
        std::string_view mac;
        fs::path target;
    };
    const std::vector<Entry> table = {
        {"~/Library/Application Support/Tovra", appSupportDir()},
        {"~/Library/Caches/app.corvane.tovra", appCacheDir()},
        {"~/Library/Application Support", dataHome()},
        {"~/Library/Caches", cacheHome()},
        {"~/Library/Preferences", configHome()},
        {"~/Library/Logs", stateHome()},
        {"~/.Trash", dataHome() / "Trash"},
        {"~/Library/Logs/Tovra", userLogDir()},
        {"~/Library/Application Support/Spotify/PersistentCache", cacheHome() / "spotify"},
        {"~/Library/Containers/com.docker.docker/Data", dataHome() / "docker"},
        {"/Applications", "/usr"},
        {"/Library", "/var"},
        {"/Library/Caches", "/var/cache"},
        {"/Library/Logs", "/var/log"},
        {"/Library/Application Support/Tovra", systemSupportDir()},
        {"/Library/Logs/Tovra", systemLogDir()},
        {"~", homeDir()},
    };
    const Entry* best = nullptr;
    for (const auto& e : table) {
        bool covers = macPath.substr(0, e.mac.size()) == e.mac &&
                      (macPath.size() == e.mac.size() || macPath[e.mac.size()] == '/');
        if (covers && (!best || e.mac.size() > best->mac.size())) best = &e;
    }
    if (!best) return fs::path(macPath);
    std::string_view rest = macPath.substr(best->mac.size());
    while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
    return rest.empty() ? best->target : best->target / rest;
}

}  // namespace tovra::platform
