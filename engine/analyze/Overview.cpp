/*
 * Builds the rows of the machine-wide overview and answers questions about the folders behind
 * them. Building rows measures nothing: createOverviewEntries gathers the insight rows, then puts
 * home, the system places and mounted volumes before them, with -1 where a measurement would go.
 * The old downloads folder is recognised by its path and measured by age. Separately,
 * isCleanableDir combines an exclusion list, a cache tag and a name table to mark folders as
 * rebuildable.
 */
#include "engine/analyze/Overview.h"

#include <fcntl.h>
#include <glob.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <set>

#include "base/QuietRead.h"
#include "engine/analyze/AnalyzeClock.h"
#include "engine/analyze/FileRules.h"
#include "engine/analyze/HomeFolder.h"
#include "platform/Mounts.h"
#include "platform/Paths.h"

namespace tovra::analyze {
namespace {

DirEntry row(std::string name, std::string path) {
    return DirEntry{
        ScanState::complete, std::move(name), std::move(path), -1, true, std::nullopt, false};
}

bool isFolder(const std::string& path) {
    // stat follows symbolic links, so a link to a folder counts, while a dangling link gives
    // false.
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string userName() {
    const char* u = std::getenv("USER");
    return u ? u : "";
}

}  // namespace

std::string userLibraryPath(const std::string& home) {
    // The home only decides whether there is an answer; the path itself comes from the platform
    // layer.
    if (home.empty())
        return "";
    return platform::userLibraryDir().string();
}

bool isVolumeParent(const std::string& folder) {
    if (folder == "/Volumes" || folder == "/media" || folder == "/mnt")
        return true;
    std::string user = userName();
    // Without the empty check, a missing user name would make "/media/" and "/run/media/" count as
    // volume parents.
    return !user.empty() && (folder == "/media/" + user || folder == "/run/media/" + user);
}

std::vector<DirEntry> mountedVolumeOverviewEntries() {
    std::vector<DirEntry> out;
    auto mounts = platform::readMounts();
    // An unreadable mount table costs the volume rows, not the whole overview.
    if (!mounts)
        return out;
    std::set<std::string> seen;
    for (const auto& m : *mounts) {
        // The prefix test drops sources that are not device paths, such as "proc" or
        // "host:/share".
        if (m.readOnly || m.source.rfind("/dev/", 0) != 0)
            continue;
        const std::string& p = m.mountPoint;
        // The volume must sit directly under a volume parent: "/mnt/disk" passes, "/mnt/disk/sub"
        // does not.
        if (p.empty() || cleanPath(p) != p || !isVolumeParent(parentPath(p)))
            continue;
        // A mount point can be listed twice when one file system is mounted over another; it still
        // gets one row.
        if (!seen.insert(p).second)
            continue;
        out.push_back(DirEntry{ScanState::complete, baseName(p), p, -1, true, std::nullopt, false});
    }
    return out;
}

std::vector<DirEntry> createInsightEntries() {
    std::vector<DirEntry> out;
    std::string home = homeFolder();
    if (home.empty())
        return out;
    auto mac = [](const char* p) { return platform::mapMacPath(p).string(); };
    // Candidates that are not folders on this machine give no row. The Downloads path must stay
    // the same as in isOldDownloadsOverviewPath, which recognises the row by path and not by
    // label.
    const std::pair<const char*, std::string> candidates[] = {
        {"iOS Backups", mac("~/Library/Application Support/MobileSync/Backup")},
        {"Old Downloads (90d+)", home + "/Downloads"},
        {"System Logs", mac("~/Library/Logs")},
        {"Homebrew Cache", mac("~/Library/Caches/Homebrew")},
        {"Xcode DerivedData", mac("~/Library/Developer/Xcode/DerivedData")},
        {"Xcode Simulators", mac("~/Library/Developer/CoreSimulator/Devices")},
        {"Xcode Archives", mac("~/Library/Developer/Xcode/Archives")},
        {"Spotify Cache", mac("~/Library/Application Support/Spotify/PersistentCache")},
        {"JetBrains Cache", mac("~/Library/Caches/JetBrains")},
        {"Docker Data", mac("~/Library/Containers/com.docker.docker/Data")},
        {"pip Cache", mac("~/Library/Caches/pip")},
        {"uv Cache", mac("~/Library/Caches/uv")},
        {"Gradle Cache", home + "/.gradle/caches"},
        {"CocoaPods Cache", mac("~/Library/Caches/CocoaPods")},
        {"Flatpak Data", platform::dataHome().string() + "/flatpak"},
        {"Steam Data", platform::dataHome().string() + "/Steam"},
    };
    for (const auto& [name, path] : candidates) {
        if (isFolder(path))
            out.push_back(row(name, path));
    }
    std::string pattern = mac("~/Library/Group Containers") + "/*dev.orbstack/data";
    glob_t g{};
    // The star covers the varying start of the container's name. The first match that is a folder
    // ends the search, so there is at most one such row.
    if (::glob(pattern.c_str(), 0, nullptr, &g) == 0) {
        for (std::size_t i = 0; i < g.gl_pathc; ++i) {
            if (isFolder(g.gl_pathv[i])) {
                out.push_back(row("OrbStack Data", g.gl_pathv[i]));
                break;
            }
        }
    }
    ::globfree(&g);
    return out;
}

// Rows can overlap: Downloads, for instance, lies inside Home, so their sizes do not add up to the
// disk's use. The home rows are left out when no home is known, but the two system rows are added
// without checking that they exist.
std::vector<DirEntry> createOverviewEntriesWithInsights(const std::vector<DirEntry>& insights) {
    std::vector<DirEntry> out;
    std::string home = homeFolder();
    if (!home.empty()) {
        out.push_back(row("Home", home));
        std::string library = userLibraryPath(home);
        struct stat st {};
        if (::stat(library.c_str(), &st) == 0)
            out.push_back(row("User data", library));
    }
    out.push_back(row("System programs", platform::mapMacPath("/Applications").string()));
    out.push_back(row("System data", platform::mapMacPath("/Library").string()));
    for (auto& v : mountedVolumeOverviewEntries())
        out.push_back(std::move(v));
    for (const auto& i : insights)
        out.push_back(i);
    return out;
}

std::vector<DirEntry> createOverviewEntries() {
    return createOverviewEntriesWithInsights(createInsightEntries());
}

bool isOldDownloadsOverviewPath(const std::string& path) {
    std::string home = homeFolder();
    // With an empty home the comparison would be against "/Downloads", so that case is refused
    // first.
    return !home.empty() && path == home + "/Downloads";
}

// Adds up the entries directly in the folder that were last modified before the cutoff. A
// subfolder is judged by its own modification time and then measured as a whole, so a file edited
// deep inside it does not make it recent. A failure on one entry does not stop the others.
Sized measureOldDownloads(const Context& ctx, const std::string& path, int days) {
    Context derived = ctx.withTimeout(kOverviewTimeLimit);
    Err firstFailure;  // the first one, permission or not: the row is then a lower bound
    auto record = [&](const Err& e) {
        if (e && !firstFailure)
            firstFailure = e;
    };
    // Calendar days back in local time, so a change of daylight saving does not shift it.
    std::time_t now = std::chrono::system_clock::to_time_t(analyzeNow());
    std::tm local{};
    ::localtime_r(&now, &local);
    // The day may leave the month's range, which mktime corrects: on the 10th, going back 90 days
    // gives -80, and it carries that into earlier months.
    local.tm_mday -= days;
    local.tm_isdst = -1;
    std::time_t cutoff = ::mktime(&local);

    auto dir = Dir::open(path);
    if (!dir)
        return {0, dir.error()};
    auto children = dir->children();
    if (!children)
        return {0, children.error()};
    ScanDevice device = scanDeviceOf(path);
    std::int64_t sum = 0;
    for (const auto& c : *children) {
        // Running out of time keeps what was added so far and reports why it stopped.
        if (derived.ended()) {
            record(derived.err());
            break;
        }
        if (c.name[0] == '.')
            continue;
        auto st = dir->stat(c.name);
        if (!st) {
            record(st.error());
            continue;
        }
        if (st->st_mtim.tv_sec >= cutoff)
            continue;
        if (S_ISDIR(st->st_mode)) {
            if (device.isOtherDevice(*st))
                continue;
            Sized s = getDirectorySizeFromDuWithExcludeAndIgnores(derived, joinPath(path, c.name),
                                                                  "", {}, kOverviewTimeLimit);
            // The bytes are added even when an error came with them, which keeps a partial figure.
            record(s.err);
            sum += s.bytes;
        } else {
            sum += st->st_size;
        }
    }
    return {sum, firstFailure};
}

// The slash at the end of each marker means that folders inside these places match and the places
// themselves do not: "/h/.cache/pip" is handled, "/h/.cache" is not.
bool isHandledByEngineClean(const std::string& path) {
    static const char* markers[] = {"/Library/Caches/",
                                    "/Library/Logs/",
                                    "/Library/Saved Application State/",
                                    "/.Trash/",
                                    "/Library/DiagnosticReports/",
                                    "/.cache/",
                                    "/.local/share/Trash/"};
    for (const char* m : markers) {
        if (path.find(m) != std::string::npos)
            return true;
    }
    return false;
}

bool hasBuildToolCacheDirTag(const std::string& path) {
    std::string tag = path + "/CACHEDIR.TAG";
    // O_NOFOLLOW rejects a tag that is a symbolic link, and O_NONBLOCK keeps a pipe of that name
    // from blocking the open.
    int fd = base::openWithoutAtime(AT_FDCWD, tag.c_str(), O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    char buf[1024];
    ssize_t n = ::read(fd, buf, sizeof buf);
    ::close(fd);
    // The signature takes 43 bytes. This test also catches a failed read, whose -1 would become a
    // huge length in the cast below.
    if (n < 43)
        return false;
    std::string_view text(buf, static_cast<std::size_t>(n));
    // The signature alone could come from any tool's cache, so the first 1024 bytes must also name
    // cargo or Swift Package Manager.
    return text.substr(0, 43) == "Signature: 8a477f597d28d172789f06886806bc55" &&
           (text.find("created by cargo") != std::string_view::npos ||
            text.find("Swift Package Manager") != std::string_view::npos);
}

bool isCleanableDir(const std::string& path) {
    // Comes first so that the exclusion wins over tag and name: "/h/.cache/x/node_modules" is not
    // cleanable here.
    if (path.empty() || isHandledByEngineClean(path))
        return false;
    // Separate from the fold table, which has another purpose: ".git" is folded but cannot be
    // rebuilt, so it must stay out of this set, while "htmlcov" is here without being folded.
    static const auto& names = *new std::set<std::string>{"node_modules",
                                                          "bower_components",
                                                          ".yarn",
                                                          ".pnpm-store",
                                                          "venv",
                                                          ".venv",
                                                          "virtualenv",
                                                          "__pycache__",
                                                          ".pytest_cache",
                                                          ".mypy_cache",
                                                          ".ruff_cache",
                                                          ".tox",
                                                          ".eggs",
                                                          "htmlcov",
                                                          ".ipynb_checkpoints",
                                                          "vendor",
                                                          ".bundle",
                                                          ".gradle",
                                                          "out",
                                                          "build",
                                                          "dist",
                                                          "target",
                                                          ".next",
                                                          ".nuxt",
                                                          ".output",
                                                          ".parcel-cache",
                                                          ".turbo",
                                                          ".vite",
                                                          ".nx",
                                                          "coverage",
                                                          ".coverage",
                                                          ".nyc_output",
                                                          ".angular",
                                                          ".svelte-kit",
                                                          ".astro",
                                                          ".docusaurus",
                                                          "DerivedData",
                                                          "Pods",
                                                          ".build",
                                                          "Carthage",
                                                          ".dart_tool",
                                                          ".terraform"};
    // The tag lets a build folder with an unlisted name qualify; otherwise the last name decides,
    // without a look at the contents.
    if (hasBuildToolCacheDirTag(path))
        return true;
    return names.count(baseName(cleanPath(path))) > 0;
}

}  // namespace tovra::analyze
