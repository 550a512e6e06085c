// dpkg's status file and apt's lists, release files and pins, as the updates check reads them
// (four parts of one input, cut at "----" lines), and what `apt-get -s` prints, as an update reads
// it (each part in turn). Every upgrade found must be newer than what is installed, every change
// apt plans names one package, and dpkg's version order must be one: a before b exactly when b
// is after a, and every version equal to itself.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzFiles.h"
#include "engine/updates/core/DebianPackages.h"

namespace {

int sign(int v) {
    return (v > 0) - (v < 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tovra::updates;
    const auto part = tovra::fuzz::parts({reinterpret_cast<const char*>(data), size}, 4);
    static const auto root = tovra::fuzz::scratch() / "root";
    const auto lists = root / "var/lib/apt/lists";
    tovra::fuzz::writeFile(root / "var/lib/dpkg/arch", "amd64\n");
    tovra::fuzz::writeFile(root / "var/lib/dpkg/status", part[0]);
    tovra::fuzz::writeFile(lists / "deb.example.org_debian_dists_stable_main_binary-amd64_Packages",
                           part[1]);
    tovra::fuzz::writeFile(lists / "deb.example.org_debian_dists_stable_InRelease", part[2]);
    tovra::fuzz::writeFile(root / "etc/apt/preferences", part[3]);

    std::vector<std::string> versions;
    for (const InstalledPackage& p : readDpkgStatus(root / "var/lib/dpkg/status"))
        versions.push_back(p.version);
    for (const PackageUpgrade& u : upgradablePackages(root)) {
        if (compareDebianVersions(u.candidateVersion, u.installedVersion) <= 0)
            std::abort();
        versions.push_back(u.candidateVersion);
    }
    for (const std::string_view text : part)
        for (const AptChange& change : parseAptSimulation(text)) {
            if (change.package.empty() || change.package.find_first_of(" :") != std::string::npos)
                std::abort();
            versions.push_back(change.from);
            versions.push_back(change.to);
        }
    if (versions.size() > 16)
        versions.resize(16);
    for (const std::string& a : versions) {
        if (compareDebianVersions(a, a) != 0)
            std::abort();
        for (const std::string& b : versions)
            if (sign(compareDebianVersions(a, b)) != -sign(compareDebianVersions(b, a)))
                std::abort();
    }
    return 0;
}
