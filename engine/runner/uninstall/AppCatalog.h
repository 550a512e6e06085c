#pragma once

// The applications a user can remove, as this system knows them: the user's own desktop
// entries, Flatpak apps (the user's and the system's), AppImages in ~/Applications, Steam games
// and packages installed by hand that show a desktop entry. For each, what removing it leaves
// behind in the home folder.

#include <cstdint>
#include <filesystem>
#include <map>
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
    // Names its own files in the home folder are known by.
    std::vector<std::string> names;
    // Programs that go with it: its AppImage, a program in its own folder, its package's.
    std::vector<std::string> ownPrograms;
    // Its package's other desktop entries.
    std::vector<std::string> otherEntries;
    // Names of folders it may use, its own or not (a program it runs that stays installed):
    // what keeps another app's leftovers from being offered.
    std::vector<std::string> usedNames;
};

struct CatalogueOptions {
    // Packages apt installed for another one's sake are left out of what a user removes; their
    // apps still need their updates.
    bool withDependencies = false;
};

std::vector<InstalledApp> listInstalledApps(const AppFolders& f, CatalogueOptions options = {});

struct Leftover {
    std::string path, kind, risk;  // risk "safe", "personal" (user data) or "review" (kept)
    bool withData = false;
    std::string note;  // why a "review" one is kept
};

// Who may use a folder in the home: every installed app (any source, listed or not), and the
// programs of the system.
class FolderUsers {
  public:
    FolderUsers(const std::vector<InstalledApp>& apps, const AppFolders& f);
    // The name of an app or program other than `app` that may use a folder called `name`, or "".
    std::string otherThan(const InstalledApp& app, const std::string& name) const;

  private:
    struct User {
        std::string identity, label;
    };
    std::multimap<std::string, User> byName_;
    AppFolders folders_;
};

// Files of the app in the user's folders, by its names; a folder another installed app may use
// is shown as kept, naming that app. /etc ones are shown and kept too.
std::vector<Leftover> findLeftovers(const InstalledApp& app, const FolderUsers& users,
                                    const AppFolders& f);

// Whether a dry run could have offered `path`, lying in `base`: only the places apps and their
// leftovers are looked for, never among the user's documents.
bool offeredPlace(const std::string& base, const std::string& path, const AppFolders& f);

// Program names that run other programs or documents (interpreters, launchers, runtimes): never
// an app's own file, never a name its files are known by.
bool isLauncherProgram(const std::string& basename);

}  // namespace tovra::engine
