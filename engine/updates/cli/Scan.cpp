/*
 * Turns what is installed into a name-sorted list of available updates. Scan::run collects bundles
 * from the application folders, settles leftover staging, folds paths that resolve to the same
 * app, then routes the rest to the store, brew or feed lists. The checkers turn the answers for
 * those lists into Candidate values, and packageCandidates does the same for Debian and Flatpak
 * apps out of the catalogue. One RunningPrograms snapshot, read before the checks, is shared by
 * them. The ignore list is applied at the end, because an entry may name a version that is known
 * only once a check has answered.
 */
#include "engine/updates/cli/Scan.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <nlohmann/json.hpp>

#include "base/AtomicFile.h"
#include "base/Utf8.h"
#include "engine/runner/system/AdminCommands.h"
#include "engine/runner/system/SystemPrograms.h"
#include "engine/runner/uninstall/LauncherFiles.h"
#include "engine/updates/cli/Output.h"
#include "engine/updates/cli/ToolPaths.h"
#include "engine/updates/core/BundleCollector.h"
#include "engine/updates/core/DesktopAppUpdates.h"
#include "engine/updates/core/SparkleUpdateChecker.h"
#include "engine/updates/core/Staging.h"
#include "platform/Paths.h"
#include "platform/ProcFs.h"

namespace tovra::updates {
namespace fs = std::filesystem;
namespace {

// Atomic because debugLog reads it from the feed check callbacks, which can run while several
// worker threads are busy.
std::atomic<bool> debugFlag{false};

// Written as the first line by save. The leading # makes load skip it, so repeated load and save
// rounds do not pile up headers.
const char* kIgnoreHeader = "# Tovra: updates to leave alone, one per line (id, or id@version)";

// Narrows the half-open range [a, b) from both ends; a blank string ends with a == b and gives an
// empty result. Dropping '\r' lets a list saved with CRLF line endings load the same as one
// without.
std::string trimBlank(const std::string& s) {
    std::size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t' || s[a] == '\r' || s[a] == '\v' || s[a] == '\f'))
        ++a;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r' || s[b - 1] == '\v' ||
                     s[b - 1] == '\f'))
        --b;
    return s.substr(a, b - a);
}

std::string lower(std::string s) {
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // a plain char can hold for a byte of a non-ASCII name.
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Options for the brew and store listings, so that a hanging program ends at the listing limit
// instead of stalling the scan.
ProgramOptions listing() {
    ProgramOptions o;
    o.limit = Scan::listingLimit();
    return o;
}

// Asks about the folder that holds the app, not the app itself, since putting a new copy beside
// the old one changes that folder. A folder that does not exist counts as not writable.
bool folderWritable(const fs::path& app) {
    return ::access(app.parent_path().c_str(), W_OK) == 0;
}

// The system version a feed's minimum is compared with. Feeds name the versions of the system
// they were built for, which this system's own numbers (its kernel's) do not follow, so only a
// version given for this system in TOVRA_UPDATES_OS_VERSION is held against them; without one
// the minimum is shown and not enforced.
std::optional<OperatingSystemVersion> runningOS() {
    // An empty value counts as unset, and text that does not parse falls through to the same
    // result, so a mistyped version turns the minimum check off rather than failing the scan.
    if (const char* v = std::getenv("TOVRA_UPDATES_OS_VERSION"); v && *v) {
        try {
            return operatingSystemVersion(v);
        } catch (const OperatingSystemVersionError&) {
        }
    }
    return std::nullopt;
}

// Fills the fields that the bundle-based sources share. The caller still has to set the available
// version, and may override what is set here, as appStore does with needsAdmin.
Candidate common(const App::Bundle& b, const std::string& source,
                 const Scan::RunningPrograms& running) {
    Candidate c;
    c.id = b.bundleIdentifier;
    c.name = b.name;
    c.path = b.fileURL.string();
    c.source = source;
    c.current = Scan::currentVersion(b);
    c.running = Scan::isRunning(b.fileURL, running);
    c.needsAdmin = !folderWritable(b.fileURL);
    c.teamId = Scan::teamID(b.fileURL);
    c.icon = Scan::icon(b.fileURL);
    return c;
}

}  // namespace

void setDebugFlag(bool on) {
    debugFlag = on;
}

// Prints when the flag is set or TOVRA_DEBUG is exactly "1"; values such as "true" do not count.
// The environment is read on each call.
void debugLog(const std::string& message) {
    const char* d = std::getenv("TOVRA_DEBUG");
    if (debugFlag || (d && std::string(d) == "1"))
        Out::error("debug: " + message);
}

// A file that cannot be opened gives an empty list, so nothing is hidden. Comment lines are not
// kept in entries, so a later save writes back just the standard header and the entries.
IgnoreList IgnoreList::load() {
    IgnoreList list;
    std::ifstream in(Paths::configDir() / "updates-ignore.list", std::ios::binary);
    if (!in)
        return list;
    for (std::string line; std::getline(in, line);) {
        line = trimBlank(line);
        if (line.empty() || line[0] == '#')
            continue;
        list.entries.push_back(line);
    }
    return list;
}

// Rewrites the whole file from entries, replacing it atomically so a reader does not meet a
// half-written list. Entries go out as they are, one per line, so an entry must not contain a line
// break.
void IgnoreList::save() const {
    const fs::path dir = Paths::configDir();
    std::string text = std::string(kIgnoreHeader) + "\n";
    for (const std::string& e : entries)
        text += e + "\n";
    auto written = base::writeFileAtomically(dir / "updates-ignore.list", text, 0600);
    if (!written)
        throw std::runtime_error(written.error().message());
}

bool IgnoreList::hides(const Candidate& c) const {
    for (const std::string& e : entries)
        if (e == c.id || e == c.id + "@" + c.available)
            return true;
    return false;
}

namespace Scan {

// Prefers the version number over the build number and gives an empty string when the bundle has
// neither.
std::string currentVersion(const App::Bundle& b) {
    return b.version.versionNumber.value_or(b.version.buildNumber.value_or(""));
}

// Four seconds per app with a floor of 30: 5 apps get 30 seconds (not 20), 8 apps get 32 and 20
// apps get 80.
int feedDeadlineSeconds(std::size_t n) {
    return std::max<int>(30, 4 * static_cast<int>(n));
}

// Walks both names together, comparing a run of digits as one number and other characters one by
// one without case. "App 9" sorts before "App 10", because the run "9" is shorter than "10"
// although '9' is the larger character.
bool nameBefore(const std::string& a, const std::string& b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const unsigned char ca = a[i], cb = b[j];
        if (std::isdigit(ca) && std::isdigit(cb)) {
            std::size_t ei = i, ej = j;
            while (ei < a.size() && std::isdigit(static_cast<unsigned char>(a[ei])))
                ++ei;
            while (ej < b.size() && std::isdigit(static_cast<unsigned char>(b[ej])))
                ++ej;
            std::string na = a.substr(i, ei - i), nb = b.substr(j, ej - j);
            // With leading zeros gone, the longer run is the larger number, and equal lengths
            // compare as text, so a long number cannot overflow an integer. A run of zeros has no
            // other digit; the min turns npos into the run's size and leaves it empty, which sorts
            // before other numbers. "007" and "7" come out equal and the walk goes on after both.
            na.erase(0, std::min(na.find_first_not_of('0'), na.size()));
            nb.erase(0, std::min(nb.find_first_not_of('0'), nb.size()));
            if (na.size() != nb.size())
                return na.size() < nb.size();
            if (na != nb)
                return na < nb;
            i = ei;
            j = ej;
            continue;
        }
        const int la = std::tolower(ca), lb = std::tolower(cb);
        if (la != lb)
            return la < lb;
        ++i;
        ++j;
    }
    // Reached when at least one name is used up; the one with less left goes first, so "App"
    // precedes "App 2". Names that differ just in case or leading zeros are equal in both
    // directions, as a sort comparison requires.
    return (a.size() - i) < (b.size() - j);
}

std::optional<std::string> teamID(const fs::path& app) {
    const auto info = infoDictionary(app);
    if (!info)
        return std::nullopt;
    auto it = info->find("SUPublicEDKey");
    // An empty key is treated like a missing one, so a caller that gets a value can rely on it
    // being non-empty.
    if (it == info->end() || it->second.empty())
        return std::nullopt;
    return it->second;
}

// Takes a snapshot of the executable paths of this user's processes. If /proc cannot be opened the
// snapshot is empty, and apps then count as not running.
RunningPrograms RunningPrograms::read() {
    RunningPrograms out;
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return out;
    const uid_t me = ::getuid();
    while (dirent* e = ::readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(e->d_name, &end, 10);
        // Keeps just the names that are wholly a positive number. For "self" strtol gives 0, and
        // for a name like "12ab" the end pointer stops at 'a'.
        if (pid <= 0 || *end)
            continue;
        const auto ids = platform::processIds(static_cast<pid_t>(pid));
        // A process can end between the directory read and this lookup, so a missing answer is
        // skipped like another user's process. The same goes for the executable path below.
        if (!ids || ids->real != me)
            continue;
        if (auto exe = platform::executablePath(static_cast<pid_t>(pid)))
            out.paths_.push_back(std::move(*exe));
    }
    ::closedir(proc);
    return out;
}

bool RunningPrograms::any(const std::function<bool(const std::string&)>& matches) const {
    return std::any_of(paths_.begin(), paths_.end(), matches);
}

// The second argument is not used; the match is on the path alone. Each call walks /proc again, so
// a caller with many apps should read one RunningPrograms and use the overload that takes it.
bool isRunning(const fs::path& app, const std::string&) {
    return isRunning(app, RunningPrograms::read());
}

bool isRunning(const fs::path& app, const RunningPrograms& running) {
    std::error_code ec;
    // /proc gives paths with symbolic links resolved, so the app's path is resolved too; otherwise
    // an app reached through a link would not match its own process. If resolving fails, the path
    // is just normalized as text.
    fs::path root = fs::weakly_canonical(app, ec);
    if (ec)
        root = app.lexically_normal();
    // The trailing slash keeps the match at a folder boundary: "/opt/Foo/" matches
    // "/opt/Foo/bin/foo" but not "/opt/Foobar/bin/foo".
    const std::string prefix = root.string() + "/";
    return running.any([&](const std::string& exe) { return exe.rfind(prefix, 0) == 0; });
}

bool isRunning(const engine::InstalledApp& app) {
    return isRunning(app, RunningPrograms::read());
}

// An app of the catalogue counts as running when a process's path equals one of its executables or
// lies below one of its folders. The folders are normalized as text, without resolving links.
bool isRunning(const engine::InstalledApp& app, const RunningPrograms& running) {
    std::vector<std::string> folders;
    for (const std::string& f : app.executableFolders)
        folders.push_back(fs::path(f).lexically_normal().string() + "/");
    // With nothing to compare against, the answer is no, whatever is running.
    if (app.executables.empty() && folders.empty())
        return false;
    return running.any([&](const std::string& exe) {
        if (std::find(app.executables.begin(), app.executables.end(), exe) != app.executables.end())
            return true;
        return std::any_of(folders.begin(), folders.end(),
                           [&](const std::string& f) { return exe.rfind(f, 0) == 0; });
    });
}

std::optional<std::string> icon(const fs::path& app) {
    const auto info = infoDictionary(app);
    if (!info)
        return std::nullopt;
    auto it = info->find("CFBundleIconFile");
    if (it == info->end() || it->second.empty())
        return std::nullopt;
    std::string name = it->second;
    // The declared name may leave out its extension: "AppIcon" becomes "AppIcon.icns", while
    // "AppIcon.png" is kept.
    if (fs::path(name).extension().empty())
        name += ".icns";
    const fs::path file = app / "Contents" / "Resources" / name;
    std::error_code ec;
    if (!fs::exists(file, ec))
        return std::nullopt;
    return file.string();
}

// Reads an object whose "casks" member is an array. Parsing runs without exceptions, so broken
// text or another shape gives an empty list, and one odd cask is skipped without losing the
// others.
std::vector<Cask> parseBrewCasks(const std::string& text) {
    std::vector<Cask> out;
    const nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object() || !j.contains("casks") || !j["casks"].is_array())
        return out;
    for (const nlohmann::json& c : j["casks"]) {
        if (!c.is_object())
            continue;
        // Gives a value just for a key that is present and holds a string, so a null "installed"
        // is handled like a missing one. Inside the loop this name hides the function's parameter.
        const auto text = [&](const char* key) -> std::optional<std::string> {
            auto it = c.find(key);
            if (it == c.end() || !it->is_string())
                return std::nullopt;
            return it->get<std::string>();
        };
        auto token = text("token"), installed = text("installed"), latest = text("version");
        // run needs the token and both versions to offer an update, so a cask lacking one of them
        // is of no use.
        if (!token || !installed || !latest)
            continue;
        Cask cask{*token, *installed, *latest, false, {}};
        if (auto a = c.find("auto_updates"); a != c.end() && a->is_boolean())
            cask.autoUpdates = a->get<bool>();
        if (auto arts = c.find("artifacts"); arts != c.end() && arts->is_array())
            for (const nlohmann::json& art : *arts) {
                // An "app" artifact lists plain names and objects whose "target" is the name the
                // app is installed under. ["Foo.app", {"target": "/Applications/Bar.app"}] gives
                // "Foo.app" and "Bar.app"; folders are cut off because run looks casks up by file
                // name.
                if (!art.is_object() || !art.contains("app") || !art["app"].is_array())
                    continue;
                for (const nlohmann::json& a : art["app"]) {
                    if (a.is_string())
                        cask.apps.push_back(fs::path(a.get<std::string>()).filename().string());
                    else if (a.is_object() && a.contains("target") && a["target"].is_string())
                        cask.apps.push_back(
                            fs::path(a["target"].get<std::string>()).filename().string());
                }
            }
        out.push_back(std::move(cask));
    }
    return out;
}

// No brew, or a failed listing, gives an empty list. In run the apps are then treated as having no
// cask, and those with a feed go to the feed check.
std::vector<Cask> brewCasks() {
    const auto brew = Paths::brew();
    if (!brew)
        return {};
    const ProgramResult r =
        runProgram(*brew, {"info", "--cask", "--installed", "--json=v2"}, listing());
    if (!r.ok()) {
        debugLog("brew info: " + r.failure());
        return {};
    }
    return parseBrewCasks(r.out);
}

std::vector<Candidate> sparkleChecks(const std::vector<std::shared_ptr<const App::Bundle>>& bundles,
                                     const Progress& progress, const RunningPrograms& running) {
    const std::size_t n = bundles.size();
    // The callbacks hold their own shared references to the lock, table and counter, so these stay
    // valid for as long as a check keeps its callback, independently of this function's locals.
    auto lock = std::make_shared<std::mutex>();
    auto table = std::make_shared<std::map<std::string, App::Update>>();
    auto counter = std::make_shared<std::size_t>(0);
    std::vector<std::shared_ptr<SparkleUpdateCheckerOperation>> checks;
    for (const auto& b : bundles)
        checks.push_back(std::make_shared<SparkleUpdateCheckerOperation>(
            b, nullptr, [lock, table, counter, b](CheckResult result) {
                std::lock_guard guard(*lock);
                if (auto* e = std::get_if<OperationError>(&result))
                    debugLog("sparkle " + b->bundleIdentifier + ": " + e->description + " " +
                             e->domain + " " + std::to_string(e->code));
                else
                    table->insert_or_assign(b->fileURL.string(), std::get<App::Update>(result));
                // Errors are counted as well as answers; otherwise one failed feed would keep the
                // loop below waiting until the deadline.
                ++*counter;
            }));
    // Six checks at a time, on threads joined before this returns, so no check outlives the run.
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stopped{false};
    std::vector<std::thread> workers;
    for (std::size_t w = 0; w < std::min<std::size_t>(6, n); ++w)
        workers.emplace_back([&] {
            for (std::size_t i; !stopped && (i = next++) < n;)
                checks[i]->start();
        });
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(feedDeadlineSeconds(n));
    // Empty at first, so it differs from any count and the first pass reports even when nothing is
    // done yet. After that progress is called just when the count has changed.
    std::optional<std::size_t> reported;
    for (;;) {
        std::size_t done;
        {
            // The count is copied under the lock and reported after the lock is released, so a
            // slow progress function does not hold up the callbacks.
            std::lock_guard guard(*lock);
            done = *counter;
        }
        if (reported != done) {
            progress("sparkle", static_cast<std::int64_t>(done), static_cast<std::int64_t>(n),
                     std::nullopt);
            reported = done;
        }
        // Ends when the checks have answered, at once for an empty list, or when the deadline has
        // passed; answers that arrived by then are still used.
        if (done >= n || std::chrono::steady_clock::now() > deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // The order matters. Setting the flag first keeps workers from taking another index,
    // cancelling then asks the checks already started to end, and the join waits for the threads,
    // which use this function's locals by reference and must be gone before it returns.
    stopped = true;
    for (auto& c : checks)
        c->cancel();
    for (auto& w : workers)
        w.join();
    const std::optional<OperatingSystemVersion> os = runningOS();
    std::vector<Candidate> out;
    std::lock_guard guard(*lock);
    for (const auto& b : bundles) {
        auto it = table->find(b->fileURL.string());
        // No entry means the check failed or had not answered, and such an app gives no candidate.
        if (it == table->end())
            continue;
        const App::Update& u = it->second;
        // Goes on just when the installed version compares as older; equal and newer ones yield
        // nothing.
        if (Version::compare(b->version, u.remoteVersion) != Version::CheckingResult::older)
            continue;
        Candidate c = common(*b, "sparkle", running);
        // The same preference as in currentVersion, number before build, so the current and the
        // available version are shown alike.
        c.available =
            u.remoteVersion.versionNumber.value_or(u.remoteVersion.buildNumber.value_or(""));
        c.availableBuild = u.remoteVersion.buildNumber;
        if (u.minimumOSVersion)
            c.minimumOS = std::to_string(u.minimumOSVersion->majorVersion) + "." +
                          std::to_string(u.minimumOSVersion->minorVersion);
        if (u.releaseNotes) {
            using Notes = App::Update::ReleaseNotes;
            if (auto* url = std::get_if<Notes::Url>(&u.releaseNotes->value))
                c.releaseNotes = url->url;
            else if (auto* html = std::get_if<Notes::Html>(&u.releaseNotes->value))
                c.releaseNotes = std::string(base::utf8Prefix(html->string, 4000));
        }
        // First of three gates on installing. The later two look at selectable before acting, so
        // the note keeps the first reason that applies: system version, then verification, then
        // folder rights. minimumOS was filled above under the same condition, so it holds a value
        // here.
        if (u.minimumOSVersion && os && *os < *u.minimumOSVersion) {
            c.selectable = false;
            c.note = "needs system " + *c.minimumOS;
        }
        // An archive that cannot be verified is shown but never offered for installing.
        if (c.selectable && u.unverifiable) {
            c.selectable = false;
            c.note = "cannot be verified: " + *u.unverifiable;
        }
        // The new version is unpacked and moved in beside the old one, as this user: a folder
        // the user cannot write (a system folder such as /opt) is for an administrator.
        if (c.selectable && c.needsAdmin) {
            c.selectable = false;
            c.note =
                "needs an administrator: you cannot write to " + b->fileURL.parent_path().string();
        }
        out.push_back(std::move(c));
    }
    return out;
}

// Asks the store tool once for all apps and reads one JSON object per output line, pairing each
// with an installed bundle. The exit code is just logged: apart from a timeout or oversized
// output, whatever lines were printed are used.
std::vector<Candidate> appStore(const std::vector<std::shared_ptr<const App::Bundle>>& bundles,
                                const Progress& progress, const RunningPrograms& running) {
    const auto n = static_cast<std::int64_t>(bundles.size());
    progress("appstore", 0, n, std::nullopt);
    const auto store = Paths::helper("tovra-store", "TOVRA_STORE_BIN");
    if (!store)
        return {};
    const ProgramResult r = runProgram(*store, {"outdated"}, listing());
    debugLog("appstore: " + std::to_string(n) + " apps with a receipt; tovra-store outdated exit " +
             std::to_string(r.code) + ", " + std::to_string(r.out.size()) + " bytes");
    // Output from a run that hit either limit may be cut short, so it is dropped as a whole.
    if (r.timedOut || r.tooLarge) {
        debugLog("appstore: tovra-store outdated " + r.failure());
        progress("appstore", n, n, std::nullopt);
        return {};
    }
    std::vector<Candidate> out;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty())
            continue;
        const nlohmann::json j = nlohmann::json::parse(line, nullptr, false);
        // A line that is not an object with a text newVersion is logged, shortened to 120 bytes,
        // and the lines after it are still read.
        if (j.is_discarded() || !j.is_object() || !j.contains("newVersion") ||
            !j["newVersion"].is_string()) {
            debugLog("appstore: not an app line: " + line.substr(0, 120));
            continue;
        }
        std::optional<std::string> path;
        if (j.contains("path") && j["path"].is_string()) {
            std::string p = j["path"].get<std::string>();
            // macOS can name the same file through its data volume. Cutting that part turns
            // "/System/Volumes/Data/Applications/Foo.app" into "/Applications/Foo.app", the form
            // the bundle paths are compared in.
            for (std::size_t at; (at = p.find("/System/Volumes/Data")) != std::string::npos;)
                p.erase(at, std::string("/System/Volumes/Data").size());
            path = p;
        }
        const std::optional<std::string> bundleID =
            j.contains("bundleID") && j["bundleID"].is_string()
                ? std::optional(j["bundleID"].get<std::string>())
                : std::nullopt;
        std::shared_ptr<const App::Bundle> match;
        // Either the path or the bundle identifier is enough, and the first bundle in list order
        // that fits is taken.
        for (const auto& b : bundles)
            if ((path && b->fileURL.string() == *path) ||
                (bundleID && b->bundleIdentifier == *bundleID)) {
                match = b;
                break;
            }
        if (!match) {
            debugLog("appstore: no installed app for " +
                     (j.contains("bundleID") ? j["bundleID"].dump() : std::string("?")) + " at " +
                     path.value_or("?"));
            continue;
        }
        Candidate c = common(*match, "appstore", running);
        c.available = j["newVersion"].get<std::string>();
        // Replaces the folder-based value from common: here the need for an administrator depends
        // on whether the engine already runs as root, not on who can write to the folder.
        c.needsAdmin = !engine::runsAsRoot();
        if (j.contains("adamID") && j["adamID"].is_number_integer())
            c.adamId = j["adamID"].get<std::int64_t>();
        out.push_back(std::move(c));
    }
    progress("appstore", n, n, std::nullopt);
    return out;
}

// The values are given by position, so their order has to follow the fields of AppFolders. An
// empty system root becomes "/", which lets callers append paths to it directly.
engine::AppFolders catalogueFolders() {
    const std::string root = engine::cleanSystemRoot();
    return {platform::homeDir(),   platform::dataHome(),  platform::configHome(),
            platform::cacheHome(), platform::stateHome(), root.empty() ? "/" : root};
}

std::vector<engine::InstalledApp> catalogue() {
    return engine::listInstalledApps(catalogueFolders(), {.withDependencies = true});
}

std::optional<std::string> icon(const engine::InstalledApp& app, const engine::AppFolders& f) {
    const engine::LauncherEntry e = engine::readLauncher(app.path);
    if (e.icon.empty())
        return std::nullopt;
    std::error_code ec;
    if (e.icon[0] == '/') {
        // relative_path drops the leading slash. Joining an absolute path would discard f.root, so
        // with the root "/mnt", "/opt/foo/a.png" becomes "/mnt/opt/foo/a.png".
        const fs::path file = f.root / fs::path(e.icon).relative_path();
        return fs::is_regular_file(file, ec) ? std::optional(file.string()) : std::nullopt;
    }
    // What remains should be a bare icon name to look up; a relative path with folders in it is
    // neither that nor an absolute file.
    if (e.icon.find('/') != std::string::npos)
        return std::nullopt;
    // The share folder the entry was installed in (a Flatpak installation's exports, the
    // system's or the user's) holds its icon theme; the system's pixmaps come last.
    const fs::path share = fs::path(app.path).parent_path().parent_path();
    // For "/usr/share/applications/foo.desktop" the share folder is "/usr/share", and the first
    // place is "/usr/share/icons/hicolor/scalable/apps". The list runs from scalable down to the
    // smallest size, and the first file found wins, so its order is the preference.
    std::vector<fs::path> places;
    for (const char* size :
         {"scalable", "512x512", "256x256", "128x128", "96x96", "64x64", "48x48", "32x32"})
        places.push_back(share / "icons/hicolor" / size / "apps");
    places.push_back(f.root / "usr/share/pixmaps");
    // The extension is appended rather than replaced, because an icon name may contain dots:
    // "org.example.App" must become "org.example.App.svg", not "org.example.svg".
    for (const fs::path& dir : places)
        for (const char* ext : {".svg", ".png", ".xpm"})
            if (const fs::path file = dir / (e.icon + ext); fs::is_regular_file(file, ec))
                return file.string();
    return std::nullopt;
}

std::string flatpakProgram() {
    return engine::systemProgram("flatpak");
}

std::chrono::seconds listingLimit() {
    return engine::timeLimit("TOVRA_TIMEOUT_PKG_LIST_SEC", 120);
}

// Splits the catalogue's apps by package manager, asks for updates per manager, and joins the
// answers back to the apps by path. An app from another source, or from one not in `only`, is left
// out.
std::vector<Candidate> packageCandidates(const std::vector<engine::InstalledApp>& apps,
                                         const std::set<std::string>& only,
                                         const Progress& progress, const RunningPrograms& running,
                                         ScanReport* report) {
    // The checkers' source choice sends each app to the package manager it came from.
    std::vector<engine::InstalledApp> debs, flatpaks;
    for (const engine::InstalledApp& a : apps) {
        const App::Source source = bundleFor(a)->source;
        if (source == App::Source::debian && only.count("deb"))
            debs.push_back(a);
        else if (source == App::Source::flatpak && only.count("flatpak"))
            flatpaks.push_back(a);
    }
    const engine::AppFolders f = catalogueFolders();
    std::vector<DesktopAppUpdate> found;
    // The system's other packages are counted as they are read, to say they are left alone.
    const bool countOthers = report && only.count("deb") && hasDebianPackages();
    // Entered even without Debian apps when the other packages are to be counted, since the report
    // needs that number regardless. A null pointer below means no count is wanted.
    if (!debs.empty() || countOthers) {
        progress("deb", 0, static_cast<std::int64_t>(debs.size()), std::nullopt);
        std::int64_t others = 0;
        found = debianAppUpdates(debs, f.root, countOthers ? &others : nullptr);
        if (countOthers)
            report->systemUpdates = others;
        progress("deb", static_cast<std::int64_t>(debs.size()),
                 static_cast<std::int64_t>(debs.size()), std::nullopt);
    }
    // A requested source is recorded even with zero apps, which lets a reader of the report tell
    // it from a source that was not asked for.
    if (report) {
        if (only.count("deb"))
            report->checked.emplace_back("deb", static_cast<std::int64_t>(debs.size()));
        if (only.count("flatpak"))
            report->checked.emplace_back("flatpak", static_cast<std::int64_t>(flatpaks.size()));
    }
    if (!flatpaks.empty()) {
        progress("flatpak", 0, static_cast<std::int64_t>(flatpaks.size()), std::nullopt);
        const std::string flatpak = flatpakProgram();
        if (flatpak.empty())
            debugLog("flatpak: not installed");
        for (DesktopAppUpdate& u : flatpakAppUpdates(flatpaks, flatpak, listingLimit()))
            found.push_back(std::move(u));
        progress("flatpak", static_cast<std::int64_t>(flatpaks.size()),
                 static_cast<std::int64_t>(flatpaks.size()), std::nullopt);
    }
    // Holds pointers into debs and flatpaks, so neither vector may change from here on. emplace
    // keeps the first entry for a path, which favours the Debian app if both lists had it.
    std::map<std::string, const engine::InstalledApp*> byPath;
    for (const auto* list : {&debs, &flatpaks})
        for (const engine::InstalledApp& a : *list)
            byPath.emplace(a.path, &a);
    std::vector<Candidate> out;
    for (const DesktopAppUpdate& u : found) {
        // Relies on the update carrying the path of an app handed in above; at() throws
        // std::out_of_range for an unknown one.
        const engine::InstalledApp& a = *byPath.at(u.appPath);
        Candidate c;
        // The package name becomes the identifier, so it is what an entry in the ignore list has
        // to name for these two sources.
        c.id = u.package;
        c.name = u.name.empty() ? u.package : u.name;
        c.path = u.appPath;
        c.source = u.source;
        c.current = u.installedVersion;
        c.available = u.newVersion;
        c.running = isRunning(a, running);
        // apt runs as root; flatpak asks for rights of its own for the system installation. The
        // engine that is root already asks nobody.
        c.needsAdmin = (u.source == "deb" || u.installation == "system") && !engine::runsAsRoot();
        c.icon = icon(a, f);
        out.push_back(std::move(c));
    }
    return out;
}

// Looks for dpkg's status file below the catalogue's root, so a changed system root is respected
// here as well.
bool hasDebianPackages() {
    std::error_code ec;
    return fs::is_regular_file(catalogueFolders().root / "var/lib/dpkg/status", ec);
}

bool hasFlatpak() {
    return !flatpakProgram().empty();
}

void sweepStaging(const std::vector<fs::path>& apps) {
    // A set, so a folder shared by many apps is swept once.
    std::set<fs::path> folders;
    for (const fs::path& dir : Paths::appDirs())
        folders.insert(dir);
    for (const fs::path& app : apps) {
        std::error_code ec;
        // Staging folders are made in the app's real folder.
        const fs::path real = fs::canonical(app.parent_path(), ec);
        // If the real folder cannot be resolved, the path as given is swept instead.
        folders.insert(ec ? app.parent_path() : real);
    }
    for (const fs::path& folder : folders)
        if (const int n = sweepStaleStaging(folder))
            debugLog("staging: settled " + std::to_string(n) + " left in " + folder.string());
}

std::vector<Candidate> run(const std::set<std::string>& only, const Progress& progress,
                           ScanReport* report) {
    progress("scan", 0, std::nullopt, std::nullopt);
    std::vector<std::shared_ptr<const App::Bundle>> collected;
    for (const fs::path& dir : Paths::appDirs()) {
        std::error_code ec;
        // symlink_status looks at the entry itself without following it, and a folder that is not
        // there is passed over.
        if (!fs::exists(fs::symlink_status(dir, ec)))
            continue;
        for (auto& b : BundleCollector::collectBundles(dir))
            collected.push_back(std::move(b));
    }
    std::vector<fs::path> collectedPaths;
    for (const auto& b : collected)
        collectedPaths.push_back(b->fileURL);
    // Takes the collected paths before duplicates are dropped, since two routes to one app can lie
    // in different folders that both hold leftovers.
    sweepStaging(collectedPaths);
    std::set<std::string> seen;
    std::vector<std::shared_ptr<const App::Bundle>> bundles;
    for (auto& b : collected) {
        std::error_code ec;
        fs::path resolved = fs::canonical(b->fileURL, ec);
        // Duplicates are found by real path: a link in one application folder to an app in another
        // counts once, and the one collected first stays. A path that cannot be resolved stands
        // for itself.
        const std::string key = ec ? b->fileURL.string() : resolved.string();
        if (seen.insert(key).second)
            bundles.push_back(b);
    }
    const IgnoreList ignore = IgnoreList::load();
    const RunningPrograms running = RunningPrograms::read();
    std::vector<Cask> casks;
    // The casks are needed for a feed-only check too, because an app that belongs to a cask may
    // have to be kept out of the feed list below.
    if (only.count("brew") || only.count("sparkle"))
        casks = brewCasks();
    // Maps lower-cased app file names to pointers into casks, which must stay unchanged while the
    // map is in use. If two casks name the same app, the later one wins.
    std::map<std::string, const Cask*> byApp;
    for (const Cask& c : casks)
        for (const std::string& a : c.apps)
            byApp[lower(a)] = &c;

    std::vector<std::shared_ptr<const App::Bundle>> storeList, feedList;
    std::vector<std::pair<std::shared_ptr<const App::Bundle>, const Cask*>> brewList;
    for (const auto& b : bundles) {
        const bool hasFeed = Sparke::feedURL(b->fileURL).has_value();
        // Routing goes by precedence: store, then cask, then feed. The continue statements keep an
        // app from landing in two lists and being offered twice.
        if (b->source == App::Source::appStore) {
            storeList.push_back(b);
            continue;
        }
        if (auto it = byApp.find(lower(b->fileURL.filename().string())); it != byApp.end()) {
            // A cask marked as updating itself goes to the app's own feed if there is one;
            // otherwise brew handles it. The choice does not depend on `only`, so with brew not
            // requested such a brew app is not checked through its feed instead.
            if (it->second->autoUpdates && hasFeed)
                feedList.push_back(b);
            else
                brewList.emplace_back(b, it->second);
            continue;
        }
        if (hasFeed)
            feedList.push_back(b);
    }
    // These are the numbers of apps routed to each requested source, not of updates found, and
    // they are set before the checks start.
    if (report) {
        if (only.count("sparkle"))
            report->checked.emplace_back("sparkle", static_cast<std::int64_t>(feedList.size()));
        if (only.count("appstore"))
            report->checked.emplace_back("appstore", static_cast<std::int64_t>(storeList.size()));
        if (only.count("brew"))
            report->checked.emplace_back("brew", static_cast<std::int64_t>(brewList.size()));
    }
    std::vector<Candidate> result;
    if (only.count("appstore") && !storeList.empty())
        for (Candidate& c : appStore(storeList, progress, running))
            result.push_back(std::move(c));
    if (only.count("brew"))
        for (const auto& [b, cask] : brewList) {
            // Homebrew uses the version "latest" for casks without a version number, so there is
            // nothing to compare. Otherwise a plain difference in text counts as an update,
            // without asking which one is newer.
            if (cask->latest == "latest" || cask->latest == cask->installed)
                continue;
            Candidate c = common(*b, "brew", running);
            c.available = cask->latest;
            c.token = cask->token;
            result.push_back(std::move(c));
        }
    if (only.count("sparkle") && !feedList.empty())
        for (Candidate& c : sparkleChecks(feedList, progress, running))
            result.push_back(std::move(c));
    // The catalogue is read just when a package source is requested, which spares the other checks
    // that listing.
    if (only.count("deb") || only.count("flatpak"))
        for (Candidate& c : packageCandidates(catalogue(), only, progress, running, report))
            result.push_back(std::move(c));
    std::erase_if(result, [&](const Candidate& c) { return ignore.hides(c); });
    // Stable, so apps whose names compare equal keep the order they were added in: store, brew,
    // feed, then packages.
    std::stable_sort(result.begin(), result.end(), [](const Candidate& a, const Candidate& b) {
        return nameBefore(a.name, b.name);
    });
    return result;
}

}  // namespace Scan
}  // namespace tovra::updates
