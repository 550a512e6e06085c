#pragma once

// Updates of the Debian packages that desktop apps come from, read without network or root:
// the installed version from dpkg's status file, the candidate from apt's package lists (with
// their release files and the pins of apt's preferences), as apt itself would pick it.

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tovra::updates {

// dpkg's order of version texts: epoch, upstream version, revision; "~" before everything.
int compareDebianVersions(std::string_view a, std::string_view b);

struct InstalledPackage {
    std::string name, arch, version;
    friend bool operator==(const InstalledPackage&, const InstalledPackage&) = default;
};

// Packages dpkg has installed ("install ok installed"), from its status file.
std::vector<InstalledPackage> readDpkgStatus(const std::filesystem::path& statusFile);

struct PackageUpgrade {
    std::string name, arch, installedVersion, candidateVersion;
    std::string origin;  // where the candidate comes from (the list's host), "" if unknown
    int priority = 0;
    friend bool operator==(const PackageUpgrade&, const PackageUpgrade&) = default;
};

// The installed packages among `wanted` (every installed package when empty) whose apt
// candidate is newer than the installed version, by name. `root` holds var/lib/dpkg/status,
// var/lib/apt/lists and etc/apt/preferences(.d).
std::vector<PackageUpgrade> upgradablePackages(const std::filesystem::path& root,
                                               const std::set<std::string>& wanted = {});

// The command that applies upgrades of `packages`, for root to run (through the engine's own
// sudo): apt-get install --only-upgrade --no-remove -y ... -- <packages>, apt-get by absolute
// path. Conffiles the user changed are kept (there is no one to ask). Empty when a package name
// is not a Debian package name.
std::vector<std::string> debianUpgradeCommand(const std::string& aptGet,
                                              const std::vector<std::string>& packages);
// The same upgrade as a simulation, run as the user: apt-get -s ... -- <packages>.
std::vector<std::string> debianSimulationCommand(const std::string& aptGet,
                                                 const std::vector<std::string>& packages);

// What `apt-get -s` says it would do: its "Inst", "Remv" and "Purg" lines ("Conf" lines only
// finish an "Inst"). The architecture of a name ("libc6:i386") is kept apart.
struct AptChange {
    enum class Kind { upgrade, install, downgrade, remove };
    Kind kind = Kind::upgrade;
    std::string package, arch, from, to;
    friend bool operator==(const AptChange&, const AptChange&) = default;
};
std::vector<AptChange> parseAptSimulation(std::string_view text);

bool isDebianPackageName(std::string_view name);

}  // namespace tovra::updates
