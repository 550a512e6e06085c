#pragma once

// The applications a user can remove, as this system knows them: the user's own desktop
// entries, Flatpak apps (the user's and the system's), AppImages in ~/Applications, Steam games
// and packages installed by hand that show a desktop entry. For each, what removing it leaves
// behind in the home folder.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tovra::engine {

struct AppFolders {
    std::filesystem::path home, dataHome, configHome, cacheHome, stateHome;
    std::filesystem::path root = "/";  // system folders are read below it
};

struct InstalledApp {
    std::string path;  // the identity: its desktop entry (or the AppImage, or the manifest)
    std::string id;    // desktop id (no ".desktop"), Flatpak id, AppImage or package name
    std::string name;
    std::string source;  // "app", "flatpak", "appimage", "steam", "deb"
    std::int64_t bytes = 0;
    bool sizeKnown = false;
    std::string lastUsed;  // ISO 8601 UTC, or ""
    bool isProtected = false;
    std::string note;
    bool needsAdmin = false;
    // What removing it means: the files that are the app (in the home folder), or the
    // package/ref handed to its package manager.
    std::vector<std::string> appFiles;
    std::string package;       // deb package or Flatpak ref
    std::string installation;  // Flatpak: "user" or "system"
    // How a running copy is recognised: executables by exact path, or a folder they lie in.
    std::vector<std::string> executables, executableFolders;
    // Names its files in the home folder are known by.
    std::vector<std::string> names;
};

std::vector<InstalledApp> listInstalledApps(const AppFolders& f);

struct Leftover {
    std::string path, kind, risk;  // risk "safe", "personal" (user data) or "review" (kept)
    bool withData = false;
};

// Files of the app in the user's folders (and /etc ones, shown but kept), by its names.
std::vector<Leftover> findLeftovers(const InstalledApp& app, const AppFolders& f);

}  // namespace tovra::engine
