#pragma once

// Updates of the desktop apps a Debian user really has, for the apps of the one app catalogue
// (the one the uninstaller lists): Flatpak apps through flatpak itself, and apps that come
// from Debian packages through dpkg's and apt's own files. Both also fill the checker
// contract, one app at a time, from an index made once.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/runner/uninstall/AppCatalog.h"
#include "engine/updates/core/DebianPackages.h"
#include "engine/updates/core/UpdateChecker.h"

namespace tovra::updates {

struct DesktopAppUpdate {
    std::string appPath;  // the catalogue's identity of the app
    std::string name;
    std::string source;        // "deb" or "flatpak"
    std::string package;       // the Debian package or the Flatpak app id
    std::string installation;  // Flatpak: "user" or "system"
    std::string installedVersion, newVersion;
    std::string origin;
    friend bool operator==(const DesktopAppUpdate&, const DesktopAppUpdate&) = default;
};

// The catalogue's Debian-packaged apps whose package has a newer candidate. One row per
// package, as the catalogue has. With `otherPackages`, also how many other installed packages
// (no app comes from them) have one: the same read of apt's lists answers both.
std::vector<DesktopAppUpdate> debianAppUpdates(const std::vector<engine::InstalledApp>& apps,
                                               const std::filesystem::path& root = "/",
                                               std::int64_t* otherPackages = nullptr);

// Rows of `flatpak remote-ls --updates --app --columns=application,version,branch,origin` and
// of `flatpak list --app --columns=application,version`: tab-separated, a title line (shown
// on a terminal) skipped.
struct FlatpakRow {
    std::vector<std::string> columns;
};
std::vector<FlatpakRow> parseFlatpakColumns(const std::string& text, std::size_t columns);

// Asks `flatpak` (absolute path) for each installation the catalogue's Flatpak apps are in.
// Checking for Flatpak updates reads the remotes' summaries, so it may go to the network; each
// run of flatpak is bounded by `limit`.
std::vector<DesktopAppUpdate> flatpakAppUpdates(const std::vector<engine::InstalledApp>& apps,
                                                const std::string& flatpak,
                                                std::chrono::seconds limit);

// flatpak update --user|--system --noninteractive -y -- <ids>, run as the user (flatpak asks
// for rights of its own for the system installation). Empty for a bad id or installation.
std::vector<std::string> flatpakUpdateCommand(const std::string& flatpak,
                                              const std::string& installation,
                                              const std::vector<std::string>& appIds);

// The index the per-app checkers answer from: app path -> update.
using DesktopUpdateIndex = std::map<std::string, DesktopAppUpdate>;

// An app of the catalogue as the checkers take it.
std::shared_ptr<const App::Bundle> bundleFor(const engine::InstalledApp& app);

class PackageUpdateCheckerOperation : public UpdateCheckerOperation {
  public:
    PackageUpdateCheckerOperation(std::shared_ptr<const App::Bundle> app,
                                  std::shared_ptr<const DesktopUpdateIndex> index,
                                  CheckCompletion completion);
    // A desktop entry of a Debian package or of a Flatpak installation.
    static bool canPerformUpdateCheck(const std::filesystem::path& app);
    // Where a desktop entry's app comes from: a Flatpak installation's exports, or the
    // system's folder of packaged entries.
    static std::optional<App::Source> sourceFor(const std::filesystem::path& app);
    std::optional<App::Update> update() const;
    std::string typeName() const override { return "PackageUpdateCheckerOperation"; }

  protected:
    void execute() override;

  private:
    std::shared_ptr<const App::Bundle> app_;
    std::shared_ptr<const DesktopUpdateIndex> index_;
    mutable std::mutex lock_;
    std::optional<App::Update> update_;
};

}  // namespace tovra::updates
