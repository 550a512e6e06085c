// Read-only: what the updates model finds upgradable on this machine, from dpkg's and apt's
// own files, for every installed package ("all") and for the desktop apps of the app catalogue
// ("apps"). updates-debian.sh compares the first with `apt list --upgradable`.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/runner/uninstall/AppCatalog.h"
#include "engine/updates/core/DesktopAppUpdates.h"

// Runs one of two lookups chosen by the first argument: "all", which is also the default, lists
// packages, and every other word takes the desktop app path. Upgrades go to standard output, one
// per line, while the catalogue listing, its counts and the elapsed time go to standard error, so
// the results can be compared without filtering. The app path builds the folder set, lists the
// installed apps from it and passes that list on to the update lookup.
int main(int argc, char** argv) {
    using namespace tovra;
    const std::string what = argc > 1 ? argv[1] : "all";
    const auto start = std::chrono::steady_clock::now();
    if (what == "all") {
        for (const auto& u : updates::upgradablePackages("/"))
            std::printf("%s %s %s %s\n", u.name.c_str(), u.candidateVersion.c_str(),
                        u.installedVersion.c_str(), u.arch.c_str());
    } else {
        const char* home = std::getenv("HOME");
        // An unset variable and an empty one both give the fallback.
        const auto env = [](const char* key, const std::string& fallback) {
            const char* v = std::getenv(key);
            return std::filesystem::path(v && *v ? v : fallback);
        };
        engine::AppFolders f;
        // Must be set before the four folders below, whose fallbacks are built from it: with a
        // home of /home/u and no XDG_CACHE_HOME, the cache folder is /home/u/.cache.
        f.home = home ? home : "/";
        f.dataHome = env("XDG_DATA_HOME", f.home.string() + "/.local/share");
        f.configHome = env("XDG_CONFIG_HOME", f.home.string() + "/.config");
        f.cacheHome = env("XDG_CACHE_HOME", f.home.string() + "/.cache");
        f.stateHome = env("XDG_STATE_HOME", f.home.string() + "/.local/state");
        const auto apps = engine::listInstalledApps(f);
        int debs = 0;
        for (const auto& a : apps)
            if (a.source == "deb") {
                ++debs;
                std::fprintf(stderr, "  %s (package %s)\n", a.name.c_str(), a.package.c_str());
            }
        std::fprintf(stderr, "catalogue: %zu apps, %d from Debian packages\n", apps.size(), debs);
        for (const auto& u : updates::debianAppUpdates(apps))
            std::printf("%s\t%s\t%s -> %s\n", u.name.c_str(), u.package.c_str(),
                        u.installedVersion.c_str(), u.newVersion.c_str());
    }
    std::fprintf(stderr, "%.0f ms\n",
                 std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                     .count());
}
