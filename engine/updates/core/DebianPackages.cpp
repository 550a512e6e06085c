/*
 * Works out which installed Debian packages have an upgrade under apt's priorities, and builds and
 * reads the apt-get calls for it. upgradablePackages takes installed versions from the dpkg
 * status, release data and package lists from apt's directory and pins from the preferences, all
 * below a given root, then picks one offer per package by priority and version. The status and
 * package lists are read as stanzas that a blank line closes. The command builders return an empty
 * list when a path or name is unacceptable, and parseAptSimulation turns the text of a simulated
 * run into changes.
 */
#include "engine/updates/core/DebianPackages.h"

#include <archive.h>
#include <archive_entry.h>
#include <fnmatch.h>
#include <sys/utsname.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <tuple>

namespace tovra::updates {
namespace fs = std::filesystem;
namespace {

// Gives the sort weight dpkg assigns to a character: a tilde comes before the end of the text,
// letters come after the end, and other characters follow the letters because of the added 256.
// Digits and the end weigh zero.
int order(char c) {
    if (std::isdigit(static_cast<unsigned char>(c)))
        return 0;
    if (std::isalpha(static_cast<unsigned char>(c)))
        return c;
    if (c == '~')
        return -1;
    if (c)
        return c + 256;
    return 0;
}

// Compares by turns a stretch of non-digits and a number, as dpkg does. For "1.10" and "1.9" the
// first digits after the dot differ by '1' - '9' = -8, yet the left number has a digit left over
// and wins with 1.
int compareFragment(std::string_view a, std::string_view b) {
    std::size_t i = 0, j = 0;
    auto at = [](std::string_view s, std::size_t k) { return k < s.size() ? s[k] : '\0'; };
    auto digit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
    while (i < a.size() || j < b.size()) {
        int firstDiff = 0;
        // A side that has ended or reached a digit weighs zero here, so "1.0~rc1" sorts below
        // "1.0" at -1 against 0.
        while ((i < a.size() && !digit(a[i])) || (j < b.size() && !digit(b[j]))) {
            const int ac = order(at(a, i)), bc = order(at(b, j));
            if (ac != bc)
                return ac - bc;
            ++i;
            ++j;
        }
        // Leading zeros are skipped so that the count of digits tells the larger number: "01"
        // equals "1".
        while (at(a, i) == '0')
            ++i;
        while (at(b, j) == '0')
            ++j;
        // The first differing digit decides if both numbers turn out equally long. No number is
        // built, so long digit runs cannot overflow.
        while (digit(at(a, i)) && digit(at(b, j))) {
            if (!firstDiff)
                firstDiff = at(a, i) - at(b, j);
            ++i;
            ++j;
        }
        if (digit(at(a, i)))
            return 1;
        if (digit(at(b, j)))
            return -1;
        if (firstDiff)
            return firstDiff;
    }
    return 0;
}

struct Parsed {
    long epoch = 0;
    std::string_view upstream, revision;
};

// "2:1.4-3-1" splits into epoch 2, upstream "1.4-3" and revision "1", the last dash being the
// divider. The parts are views into v, so its text must outlive the result. A missing epoch is 0,
// and a missing revision is empty, which compares equal to "0".
Parsed parseVersion(std::string_view v) {
    Parsed p;
    if (const auto colon = v.find(':'); colon != std::string_view::npos) {
        p.epoch = std::atol(std::string(v.substr(0, colon)).c_str());
        v.remove_prefix(colon + 1);
    }
    if (const auto dash = v.rfind('-'); dash != std::string_view::npos) {
        p.revision = v.substr(dash + 1);
        v = v.substr(0, dash);
    }
    p.upstream = v;
    return p;
}

// Each line of a file that may be compressed (lz4, gz, xz, zstd: however apt keeps it).
bool forEachLine(const fs::path& file, const std::function<void(std::string_view)>& onLine) {
    struct archive* a = archive_read_new();
    // With every filter and the raw format, libarchive presents the file's decompressed content as
    // a single entry, so plain and compressed files take the same path.
    archive_read_support_filter_all(a);
    archive_read_support_format_raw(a);
    bool ok = false;
    struct archive_entry* entry = nullptr;
    if (archive_read_open_filename(a, file.c_str(), 1 << 17) == ARCHIVE_OK &&
        archive_read_next_header(a, &entry) == ARCHIVE_OK) {
        std::string pending;
        const void* buffer;
        size_t size;
        la_int64_t offset;
        int r;
        while ((r = archive_read_data_block(a, &buffer, &size, &offset)) == ARCHIVE_OK) {
            std::string_view chunk(static_cast<const char*>(buffer), size);
            while (!chunk.empty()) {
                const auto nl = chunk.find('\n');
                if (nl == std::string_view::npos) {
                    pending.append(chunk);
                    break;
                }
                if (pending.empty()) {
                    // The view passed on lies in libarchive's buffer, or in pending for a line
                    // that spans two blocks, and is good for the call alone; the callbacks copy
                    // what they keep.
                    onLine(chunk.substr(0, nl));
                } else {
                    pending.append(chunk.substr(0, nl));
                    onLine(pending);
                    pending.clear();
                }
                chunk.remove_prefix(nl + 1);
            }
        }
        if (!pending.empty())
            onLine(pending);
        // A closing empty line lets callers finish the last stanza even if the file does not end
        // with a blank one.
        onLine("");
        ok = r == ARCHIVE_EOF;
    }
    archive_read_free(a);
    return ok;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())))
        s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
        s.remove_suffix(1);
    return s;
}

// "Key: value" of a stanza line; false for continuation lines.
bool field(std::string_view line, std::string_view& key, std::string_view& value) {
    if (line.empty() || line[0] == ' ' || line[0] == '\t')
        return false;
    // The first colon divides, so "Version: 2:1.4" keeps "2:1.4" as its value. Key and value are
    // views into the line.
    const auto colon = line.find(':');
    if (colon == std::string_view::npos)
        return false;
    key = line.substr(0, colon);
    value = trim(line.substr(colon + 1));
    return true;
}

struct Release {
    std::map<std::string, std::string> fields;  // Origin, Label, Suite, Codename, Version...
    std::string host;
    int defaultPriority = 500;
};

Release readRelease(const fs::path& file, const std::string& host) {
    Release r;
    r.host = host;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        std::string_view k, v;
        // An InRelease file is signed in place, so its fields end where the signature starts.
        if (line.rfind("-----BEGIN PGP SIGNATURE", 0) == 0)
            break;
        // A repeated key keeps its first value. Keys with nothing behind the colon, such as the
        // headings of the checksum blocks, are left out.
        if (field(line, k, v) && !v.empty())
            r.fields.emplace(std::string(k), std::string(v));
    }
    const bool notAutomatic = r.fields["NotAutomatic"] == "yes";
    const bool butUpgrades = r.fields["ButAutomaticUpgrades"] == "yes";
    // These are apt's defaults: 500 normally, 1 for a release marked NotAutomatic, and 100 if
    // ButAutomaticUpgrades is set as well.
    r.defaultPriority = notAutomatic ? (butUpgrades ? 100 : 1) : 500;
    return r;
}

// One stanza of the apt preferences: the packages it covers, which of their offers it applies to,
// and the priority those get. For a release pin every condition must hold.
struct Pin {
    std::vector<std::string> packages;  // names or globs; "*" for all
    enum class Kind { origin, release, version } kind = Kind::release;
    std::vector<std::pair<std::string, std::string>> conditions;  // release: key, value
    std::string value;                                            // origin host or version glob
    int priority = 0;
    bool general() const { return packages.size() == 1 && packages[0] == "*"; }
};

std::vector<Pin> readPreferences(const fs::path& root) {
    std::vector<fs::path> files;
    if (fs::is_regular_file(root / "etc/apt/preferences"))
        files.push_back(root / "etc/apt/preferences");
    std::error_code ec;
    std::vector<fs::path> parts;
    for (auto it = fs::directory_iterator(root / "etc/apt/preferences.d", ec);
         !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // apt reads files without an extension or ending in .pref, of these characters only.
        const bool named = name.find_first_not_of(
                               "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRST"
                               "UVWXYZ0123456789_-.") == std::string::npos;
        if (named && (it->path().extension().empty() || it->path().extension() == ".pref"))
            parts.push_back(it->path());
    }
    // Directory order is arbitrary while the first matching pin counts, so the parts are sorted
    // and come after the main file.
    std::sort(parts.begin(), parts.end());
    files.insert(files.end(), parts.begin(), parts.end());
    std::vector<Pin> pins;
    for (const fs::path& file : files) {
        std::ifstream in(file);
        Pin pin;
        bool havePin = false, havePriority = false;
        // Records the stanza if it has packages, a pin of a known kind and a priority, then clears
        // the state either way, so nothing leaks into the next stanza or file.
        auto flush = [&] {
            if (!pin.packages.empty() && havePin && havePriority)
                pins.push_back(pin);
            pin = {};
            havePin = havePriority = false;
        };
        for (std::string line; std::getline(in, line);) {
            if (trim(line).empty()) {
                flush();
                continue;
            }
            std::string_view k, v;
            if (line[0] == '#' || !field(line, k, v))
                continue;
            if (k == "Package") {
                std::istringstream words{std::string(v)};
                for (std::string w; words >> w;)
                    pin.packages.push_back(w);
            } else if (k == "Pin-Priority") {
                pin.priority = std::atoi(std::string(v).c_str());
                havePriority = true;
            } else if (k == "Pin") {
                const std::string text(v);
                const auto space = text.find(' ');
                const std::string kind = text.substr(0, space);
                const std::string rest =
                    space == std::string::npos ? "" : std::string(trim(text.substr(space + 1)));
                havePin = true;
                if (kind == "origin") {
                    pin.kind = Pin::Kind::origin;
                    pin.value = rest;
                    if (pin.value.size() >= 2 && pin.value.front() == '"')
                        pin.value = pin.value.substr(1, pin.value.size() - 2);
                } else if (kind == "version") {
                    pin.kind = Pin::Kind::version;
                    pin.value = rest;
                } else if (kind == "release") {
                    pin.kind = Pin::Kind::release;
                    std::istringstream parts(rest);
                    for (std::string c; std::getline(parts, c, ',');) {
                        const std::string t(trim(c));
                        const auto eq = t.find('=');
                        if (eq == std::string::npos)
                            pin.conditions.emplace_back("v", t);  // "release 12": a version
                        else
                            pin.conditions.emplace_back(t.substr(0, eq), t.substr(eq + 1));
                    }
                } else {
                    // An unknown kind makes flush drop the whole stanza.
                    havePin = false;
                }
            }
        }
        flush();
    }
    return pins;
}

bool packageMatches(const Pin& pin, const std::string& name) {
    // An entry that starts with a slash is apt's notation for a regular expression; it is compared
    // literally and not tried as a glob.
    for (const std::string& p : pin.packages)
        if (p == name || (p.front() != '/' && ::fnmatch(p.c_str(), name.c_str(), 0) == 0))
            return true;
    return false;
}

bool pinMatches(const Pin& pin, const Release* release, const std::string& version) {
    switch (pin.kind) {
        case Pin::Kind::origin:
            return release && release->host == pin.value;
        case Pin::Kind::version:
            return ::fnmatch(pin.value.c_str(), version.c_str(), 0) == 0;
        case Pin::Kind::release: {
            if (!release)
                return false;
            static const std::map<std::string, std::string> keys = {
                {"a", "Suite"}, {"n", "Codename"}, {"o", "Origin"},
                {"l", "Label"}, {"v", "Version"},  {"c", "Component"}};
            for (const auto& [k, v] : pin.conditions) {
                auto key = keys.find(k);
                // An unknown key, or below a field the release does not state, makes the pin fail,
                // so a condition that cannot be checked is not taken as met.
                if (key == keys.end())
                    return false;
                auto it = release->fields.find(key->second);
                if (it == release->fields.end() || ::fnmatch(v.c_str(), it->second.c_str(), 0) != 0)
                    return false;
            }
            return true;
        }
    }
    return false;
}

std::string nativeArch(const fs::path& root) {
    std::ifstream in(root / "var/lib/dpkg/arch");  // foreign architectures are listed after
    std::string arch;
    if (in >> arch)
        return arch;
    struct utsname u {};
    ::uname(&u);
    // Without dpkg's file the kernel's machine name is used, translated for the two machines below
    // and otherwise taken as it stands.
    const std::string machine = u.machine;
    if (machine == "x86_64")
        return "amd64";
    if (machine == "aarch64")
        return "arm64";
    return machine;
}

struct Offer {
    std::string version;
    // Points into the releases vector of upgradablePackages, or is null when no release file fits
    // the list.
    const Release* release = nullptr;
    int priority = 0;
};

}  // namespace

int compareDebianVersions(std::string_view a, std::string_view b) {
    // The epoch outranks the rest, so "1:1.0" is newer than "9.0". The result is brought to -1, 0
    // or 1.
    const Parsed pa = parseVersion(a), pb = parseVersion(b);
    if (pa.epoch != pb.epoch)
        return pa.epoch < pb.epoch ? -1 : 1;
    if (int c = compareFragment(pa.upstream, pb.upstream))
        return c < 0 ? -1 : 1;
    const int c = compareFragment(pa.revision, pb.revision);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

std::vector<InstalledPackage> readDpkgStatus(const fs::path& statusFile) {
    std::vector<InstalledPackage> out;
    InstalledPackage current;
    bool installed = false;
    forEachLine(statusFile, [&](std::string_view line) {
        if (line.empty()) {
            // Packages removed with their configuration kept, or held ("hold ok installed"), have
            // another status text and are left out.
            if (installed && !current.name.empty() && !current.version.empty())
                out.push_back(current);
            current = {};
            installed = false;
            return;
        }
        std::string_view k, v;
        if (!field(line, k, v))
            return;
        if (k == "Package")
            current.name = v;
        else if (k == "Version")
            current.version = v;
        else if (k == "Architecture")
            current.arch = v;
        else if (k == "Status")
            installed = v == "install ok installed";
    });
    return out;
}

std::vector<PackageUpgrade> upgradablePackages(const fs::path& root,
                                               const std::set<std::string>& wanted) {
    const std::string native = nativeArch(root);
    // The architecture is part of the key because one name can be installed for several at once,
    // and their versions are looked at separately.
    std::map<std::pair<std::string, std::string>, std::string> installed;  // (name, arch)
    for (const InstalledPackage& p : readDpkgStatus(root / "var/lib/dpkg/status"))
        if (wanted.empty() || wanted.count(p.name))
            installed[{p.name, p.arch}] = p.version;
    std::set<std::string> names;
    for (const auto& [key, version] : installed)
        names.insert(key.first);

    // Release files first: every list belongs to the release whose name is its longest prefix.
    const fs::path lists = root / "var/lib/apt/lists";
    std::vector<std::pair<std::string, Release>> releases;
    std::vector<fs::path> packageLists;
    std::error_code ec;
    for (auto it = fs::directory_iterator(lists, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const std::string host = name.substr(0, name.find('_'));
        // "InRelease" is tried first because it ends in "Release" too, which would leave "In" in
        // the prefix. "mirror_dists_stable_InRelease" gives the prefix "mirror_dists_stable_" and
        // the host "mirror".
        for (const char* suffix : {"InRelease", "Release"})
            if (name.size() > std::strlen(suffix) &&
                name.compare(name.size() - std::strlen(suffix), std::string::npos, suffix) == 0) {
                releases.emplace_back(name.substr(0, name.size() - std::strlen(suffix)),
                                      readRelease(it->path(), host));
                break;
            }
        if (name.find("_Packages") != std::string::npos && name.find(".diff") == std::string::npos)
            packageLists.push_back(it->path());
    }
    std::sort(packageLists.begin(), packageLists.end());
    // The pointers returned stay valid because releases is complete by now and is not changed
    // again. On prefixes of equal length the first found is kept.
    auto releaseOf = [&](const std::string& list) -> const Release* {
        const Release* best = nullptr;
        std::size_t length = 0;
        for (const auto& [prefix, r] : releases)
            if (list.rfind(prefix, 0) == 0 && prefix.size() > length) {
                best = &r;
                length = prefix.size();
            }
        return best;
    };

    const std::vector<Pin> pins = readPreferences(root);
    auto priorityOf = [&](const std::string& name, const Release* release,
                          const std::string& version) {
        // A pin naming the package wins over a general one; the first that matches counts.
        for (bool general : {false, true})
            for (const Pin& pin : pins)
                if (pin.general() == general && packageMatches(pin, name) &&
                    pinMatches(pin, release, version))
                    return pin.priority;
        return release ? release->defaultPriority : 500;
    };

    std::map<std::pair<std::string, std::string>, std::vector<Offer>> offers;
    for (const fs::path& list : packageLists) {
        const Release* release = releaseOf(list.filename().string());
        std::string name, version, arch;
        bool skip = false;
        forEachLine(list, [&](std::string_view line) {
            if (line.empty()) {
                if (!skip && !name.empty() && !version.empty()) {
                    // An offer for "all", or one without an architecture, fits an installed entry
                    // of the native architecture as well as one of "all". An "arm64" offer fits
                    // the installed "arm64" entry alone.
                    const std::string a = arch == "all" ? "" : arch;
                    for (const auto& key : {std::pair{name, a.empty() ? native : a},
                                            std::pair{name, std::string("all")}})
                        if (installed.count(key) && (a.empty() || a == key.second))
                            offers[key].push_back({version, release, 0});
                }
                name.clear();
                version.clear();
                arch.clear();
                skip = false;
                return;
            }
            if (skip)
                return;
            std::string_view k, v;
            if (!field(line, k, v))
                return;
            if (k == "Package") {
                name = v;
                // For a name that is not installed, the remaining lines are passed over until the
                // blank line.
                skip = !names.count(name);
            } else if (k == "Version") {
                version = v;
            } else if (k == "Architecture") {
                arch = v;
            }
        });
    }

    std::vector<PackageUpgrade> out;
    for (const auto& [key, installedVersion] : installed) {
        auto it = offers.find(key);
        if (it == offers.end())
            continue;
        // The installed version itself is offered with priority 100 (dpkg's status).
        std::optional<Offer> best;
        int installedPriority = 100;
        // Priorities are filled in here, as a pin may depend on the version. The highest priority
        // wins, then the highest version; a full tie keeps the earlier offer.
        for (Offer& o : it->second) {
            o.priority = priorityOf(key.first, o.release, o.version);
            if (o.version == installedVersion)
                installedPriority = std::max(installedPriority, o.priority);
            if (!best || o.priority > best->priority ||
                (o.priority == best->priority &&
                 compareDebianVersions(o.version, best->version) > 0))
                best = o;
        }
        // The winner is picked before it is compared with the installed version, so a pin on an
        // older version hides a newer one of lower priority, and no downgrade is reported.
        if (!best || compareDebianVersions(best->version, installedVersion) <= 0)
            continue;
        // If no list offers the installed version the bar is 100: a NotAutomatic release at 1
        // stays below it, while one with ButAutomaticUpgrades at 100 passes.
        if (best->priority < installedPriority)
            continue;  // the installed version is pinned above every newer one
        out.push_back({key.first, key.second, installedVersion, best->version,
                       best->release ? best->release->host : "", best->priority});
    }
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
        return std::tie(a.name, a.arch) < std::tie(b.name, b.arch);
    });
    return out;
}

bool isDebianPackageName(std::string_view name) {
    // The first character must be a letter or digit, so a name cannot start with a dash and be
    // read as an option.
    if (name.size() < 2 || !std::isalnum(static_cast<unsigned char>(name[0])))
        return false;
    for (char c : name)
        if (!(std::islower(static_cast<unsigned char>(c)) ||
              std::isdigit(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.'))
            return false;
    return true;
}

std::vector<std::string> debianUpgradeCommand(const std::string& aptGet,
                                              const std::vector<std::string>& packages) {
    // An empty result means refusal: nothing to upgrade, or a program path that is not absolute
    // and so would depend on where it is looked up.
    if (packages.empty() || aptGet.empty() || aptGet[0] != '/')
        return {};
    // The -y answers prompts, --only-upgrade keeps absent packages from being newly installed by
    // name, and --no-remove makes apt-get stop if something would have to go. The two dpkg options
    // take the default for a changed configuration file, or else keep the old one, without asking.
    // The closing "--" ends the options, so what follows is read as package names.
    std::vector<std::string> argv = {aptGet,
                                     "install",
                                     "--only-upgrade",
                                     "--no-remove",
                                     "-y",
                                     "-q",
                                     "-o",
                                     "Dpkg::Options::=--force-confdef",
                                     "-o",
                                     "Dpkg::Options::=--force-confold",
                                     "--"};
    for (const std::string& p : packages) {
        if (!isDebianPackageName(p))
            return {};
        argv.push_back(p);
    }
    return argv;
}

// Refuses on the same grounds as debianUpgradeCommand. With -s apt-get prints its plan, which
// parseAptSimulation reads, without carrying it out.
std::vector<std::string> debianSimulationCommand(const std::string& aptGet,
                                                 const std::vector<std::string>& packages) {
    if (packages.empty() || aptGet.empty() || aptGet[0] != '/')
        return {};
    // No --no-remove here: the simulation is to show what else an upgrade would take along.
    std::vector<std::string> argv = {aptGet, "-s", "-q", "install", "--only-upgrade", "--"};
    for (const std::string& p : packages) {
        if (!isDebianPackageName(p))
            return {};
        argv.push_back(p);
    }
    return argv;
}

// The line "Inst foo [1.0] (1.2 stable [amd64])" yields package foo, from 1.0, to 1.2 and the kind
// upgrade. Lines without one of the three prefixes are ignored; those prefixes are five characters
// long, which is what is cut off below.
std::vector<AptChange> parseAptSimulation(std::string_view text) {
    std::vector<AptChange> out;
    while (!text.empty()) {
        const auto nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
        const bool inst = line.rfind("Inst ", 0) == 0;
        if (!inst && line.rfind("Remv ", 0) != 0 && line.rfind("Purg ", 0) != 0)
            continue;
        line.remove_prefix(5);
        AptChange c;
        const auto space = line.find(' ');
        std::string_view name = line.substr(0, space);
        line.remove_prefix(space == std::string_view::npos ? line.size() : space);
        if (const auto colon = name.find(':'); colon != std::string_view::npos) {
            c.arch = name.substr(colon + 1);
            name = name.substr(0, colon);
        }
        if (name.empty())
            continue;
        c.package = name;
        line = trim(line);
        // "[installed version]" and, for Inst, "(new version release [arch])".
        if (!line.empty() && line.front() == '[') {
            const auto close = line.find(']');
            c.from = line.substr(1, close == std::string_view::npos ? 0 : close - 1);
            line.remove_prefix(close == std::string_view::npos ? line.size() : close + 1);
            line = trim(line);
        }
        if (inst && !line.empty() && line.front() == '(') {
            // The version ends at a space or the closing parenthesis: in "(1.2 stable" end is 4,
            // and the three characters after the parenthesis are taken.
            const auto end = line.find_first_of(" )", 1);
            c.to = line.substr(1, end == std::string_view::npos ? line.size() - 1 : end - 1);
        }
        // Remv and Purg both count as removal. An Inst line without an installed version is a new
        // package, and equal versions count as an upgrade, since a downgrade needs a lower one.
        if (!inst)
            c.kind = AptChange::Kind::remove;
        else if (c.from.empty())
            c.kind = AptChange::Kind::install;
        else
            c.kind = compareDebianVersions(c.to, c.from) < 0 ? AptChange::Kind::downgrade
                                                             : AptChange::Kind::upgrade;
        out.push_back(std::move(c));
    }
    return out;
}

}  // namespace tovra::updates
