#pragma once

// The check: the apps of the application folders, each routed to at most one source (its own
// feed, the store, or a Homebrew cask), asked for a newer version, the ignored ones dropped,
// sorted by name. Also the ignore list and the per-app facts an update run checks again.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/runner/uninstall/AppCatalog.h"
#include "engine/updates/cli/Candidate.h"
#include "engine/updates/core/App.h"

namespace tovra::updates {

struct IgnoreList {
    std::vector<std::string> entries;
    static IgnoreList load();
    // Throws std::runtime_error with the file system's reason.
    void save() const;
    bool hides(const Candidate& c) const;
};

using Progress =
    std::function<void(const std::string& stage, std::int64_t done,
                       std::optional<std::int64_t> total, std::optional<std::string> current)>;

struct Cask {
    std::string token, installed, latest;
    bool autoUpdates = false;
    std::vector<std::string> apps;
};

namespace Scan {
// This system's own two follow the three: Debian packages and Flatpak apps.
inline const std::vector<std::string> sources = {"sparkle", "appstore", "brew", "deb", "flatpak"};

std::vector<Candidate> run(const std::set<std::string>& only, const Progress& progress,
                           ScanReport* report = nullptr);

std::vector<Candidate> sparkleChecks(const std::vector<std::shared_ptr<const App::Bundle>>& bundles,
                                     const Progress& progress);
std::vector<Cask> brewCasks();
std::vector<Cask> parseBrewCasks(const std::string& json);
std::vector<Candidate> appStore(const std::vector<std::shared_ptr<const App::Bundle>>& bundles,
                                const Progress& progress);

// The engine's app catalogue on this home and system: desktop entries, AppImages, Flatpak apps
// and the desktop apps of Debian packages.
engine::AppFolders catalogueFolders();
// The programs this user's processes run, their paths as /proc gives them. A check reads them
// once for all its apps: a walk of /proc per app is most of a large check's time.
class RunningPrograms {
  public:
    static RunningPrograms read();
    bool any(const std::function<bool(const std::string&)>& matches) const;

  private:
    std::vector<std::string> paths_;
};
// Its apps, those of packages installed as another's dependency included.
std::vector<engine::InstalledApp> catalogue();
// Candidates for the catalogue's apps whose source (the checkers' choice) is among `only`:
// Debian-packaged apps from dpkg's and apt's files, Flatpak apps from flatpak.
std::vector<Candidate> packageCandidates(const std::vector<engine::InstalledApp>& apps,
                                         const std::set<std::string>& only,
                                         const Progress& progress, const RunningPrograms& running,
                                         ScanReport* report = nullptr);
// A program of the catalogue app runs as this user.
bool isRunning(const engine::InstalledApp& app);
bool isRunning(const engine::InstalledApp& app, const RunningPrograms& running);
// The icon file a desktop entry names, looked for where desktop icons are installed.
std::optional<std::string> icon(const engine::InstalledApp& app, const engine::AppFolders& f);
// The flatpak program.
std::string flatpakProgram();
// How long a program that lists what is installed or offered (brew, flatpak, the store tool,
// apt's simulation) may take: the engine's setting for package listings, else 120 seconds.
std::chrono::seconds listingLimit();

// The key the app's updates are signed with (its own declaration), the form this system gives
// a signing team; none when it declares none.
std::optional<std::string> teamID(const std::filesystem::path& app);
// A process of this user runs a program that lies inside the app's folder.
bool isRunning(const std::filesystem::path& app, const std::string& bundleIdentifier);
bool isRunning(const std::filesystem::path& app, const RunningPrograms& running);
std::optional<std::string> icon(const std::filesystem::path& app);
// The installed version text as the candidate's `current` holds it.
std::string currentVersion(const App::Bundle& b);
// The sort order of names a file browser uses: numbers by value, letters without case.
bool nameBefore(const std::string& a, const std::string& b);
// The deadline of n feed checks, in seconds.
int feedDeadlineSeconds(std::size_t n);
// Settles the staging folders earlier update runs left in the app folders and beside the
// given apps (see Staging.h).
void sweepStaging(const std::vector<std::filesystem::path>& apps);
// Whether this system has Debian packages, Flatpak: the sources it can have beside the feeds.
bool hasDebianPackages();
bool hasFlatpak();
}  // namespace Scan

void debugLog(const std::string& message);
void setDebugFlag(bool on);

}  // namespace tovra::updates
