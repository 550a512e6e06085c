#include "engine/updates/cli/Apply.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <thread>

#include "base/Utf8.h"
#include "engine/runner/system/AdminCommands.h"
#include "engine/runner/system/SystemPrograms.h"
#include "engine/runner/system/ToolRecord.h"
#include "engine/updates/cli/Output.h"
#include "engine/updates/cli/Scan.h"
#include "engine/updates/cli/Stop.h"
#include "engine/updates/cli/ToolPaths.h"
#include "engine/updates/core/BundleCollector.h"
#include "engine/updates/core/DebianPackages.h"
#include "engine/updates/core/DesktopAppUpdates.h"
#include "engine/updates/core/FeedEnvironment.h"
#include "engine/updates/core/SparkleUpdateOperation.h"

namespace tovra::updates {
namespace fs = std::filesystem;
namespace {

std::optional<std::string> installedVersion(const fs::path& app) {
    const auto info = infoDictionary(app);
    if (!info)
        return std::nullopt;
    if (auto it = info->find("CFBundleShortVersionString"); it != info->end())
        return it->second;
    if (auto it = info->find("CFBundleVersion"); it != info->end())
        return it->second;
    return std::nullopt;
}

bool teamChanged(const std::optional<std::string>& now, const std::optional<std::string>& then) {
    return now.has_value() != then.has_value() || (now && then && *now != *then);
}

std::string lowerCopy(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool fromPackageManager(const Candidate& c) {
    return c.source == "deb" || c.source == "flatpak";
}

// The catalogue as it is now, read once per run: an update run checks its apps against it.
const std::vector<engine::InstalledApp>& catalogueNow() {
    static const std::vector<engine::InstalledApp> apps = Scan::catalogue();
    return apps;
}

const engine::InstalledApp* catalogueApp(const Candidate& c) {
    for (const engine::InstalledApp& a : catalogueNow())
        if (a.path == c.path && (a.package.empty() ? a.id : a.package) == c.id)
            return &a;
    return nullptr;
}

// What the package manager has installed of the candidate's package now; none when nothing.
std::optional<std::string> packageVersion(const Candidate& c, const engine::InstalledApp& app) {
    if (c.source == "deb") {
        for (const InstalledPackage& p :
             readDpkgStatus(Scan::catalogueFolders().root / "var/lib/dpkg/status"))
            if (p.name == c.id)
                return p.version;
        return std::nullopt;
    }
    const std::string flatpak = Scan::flatpakProgram();
    if (flatpak.empty())
        return std::nullopt;
    ProgramOptions o;
    o.limit = Scan::listingLimit();
    const ProgramResult r = runProgram(
        flatpak, {"list", "--" + app.installation, "--app", "--columns=application,version"}, o);
    if (!r.ok())
        return std::nullopt;
    for (const FlatpakRow& row : parseFlatpakColumns(r.out, 2))
        if (row.columns[0] == c.id)
            return row.columns[1];
    return std::nullopt;
}

void progressLine(const std::string& stage, const std::string& line) {
    // Cut by characters, not bytes, so the text stays valid.
    const std::string cut(base::utf8Prefix(line, 200));
    Out::emit("progress", {{"section", "updates"},
                           {"done", 0},
                           {"total", nullptr},
                           {"current", cut},
                           {"stage", stage}});
}

// A package manager's run: its lines as progress, no more kept than the tail that says why it
// failed, and a stop that asks it to end without killing it half-way.
ProgramOptions packageManagerRun(const std::string& stage) {
    ProgramOptions o;
    o.captureStderr = true;
    o.onLine = [stage](const std::string& line) { progressLine(stage, line); };
    // A few lines a second are what a person can read: a flood of output is not a flood of
    // events.
    o.linePace = std::chrono::milliseconds(250);
    o.keepTail = true;
    o.maxOutput = 16u << 10;
    return o;
}

std::string lastLine(const std::string& text) {
    std::string t = text;
    while (!t.empty() && (t.back() == '\n' || t.back() == '\r'))
        t.pop_back();
    const auto nl = t.rfind('\n');
    return nl == std::string::npos ? t : t.substr(nl + 1);
}

// The other packages an apt plan touches, as the row says them: "libfoo (new), bar (removed)".
std::string otherChanges(const std::vector<AptChange>& changes, const std::string& package) {
    std::string out;
    int listed = 0, more = 0;
    for (const AptChange& c : changes) {
        if (c.package == package && c.kind == AptChange::Kind::upgrade)
            continue;
        if (listed == 8) {
            ++more;
            continue;
        }
        static const char* const words[] = {"upgrade", "new", "downgrade", "removed"};
        out += (out.empty() ? "" : ", ") + c.package + " (" + words[static_cast<int>(c.kind)] + ")";
        ++listed;
    }
    if (more)
        out += " and " + std::to_string(more) + " more";
    return out;
}

// `argv` as root through the engine's sudo: with the engine's askpass helper when it has one
// (the app then asks for the password), else only on rights sudo already has. Never a terminal,
// never a shell, never a time limit: a package manager is left to finish what it started.
ProgramResult runAsRoot(const std::vector<std::string>& argv, const std::string& prompt,
                        const std::string& stage, std::string& error) {
    // Root itself needs no sudo; what it runs is held to the same guard.
    if (engine::runsAsRoot()) {
        if (argv.empty() || (::geteuid() == 0 && !engine::rootOnlyPath(argv[0]))) {
            error = (argv.empty() ? std::string("nothing") : argv[0]) +
                    " is not a system program of root's";
            return {127, {}};
        }
        ProgramOptions o = packageManagerRun(stage);
        o.limit.reset();
        o.killOnStop = false;
        o.environment = engine::environmentWithAskpass("");
        ProgramResult r = runProgram(argv[0], {argv.begin() + 1, argv.end()}, o);
        if (!r.ok())
            error = lastLine(r.out).empty() ? r.failure() : lastLine(r.out);
        return r;
    }
    const std::string sudo = engine::sudoProgram();
    if (sudo.empty()) {
        error = engine::sudoMissing();
        return {127, {}};
    }
    // The last guard of what root runs: only a program that root alone could have put there.
    // A stand-in sudo of a test run is no root, and runs the test's own programs.
    if (argv.empty() || (engine::rootOnlyPath(sudo) && !engine::rootOnlyPath(argv[0]))) {
        error = (argv.empty() ? std::string("nothing") : argv[0]) +
                " is not a system program of root's";
        return {127, {}};
    }
    const std::string helper = engine::askpassHelper();
    const bool ask = !helper.empty() && ::access(helper.c_str(), X_OK) == 0;
    std::vector<std::string> words;
    if (ask)
        words = {"-A", "-p", prompt};
    else
        words = {"-n"};
    words.push_back("--");
    words.insert(words.end(), argv.begin(), argv.end());
    ProgramOptions o = packageManagerRun(stage);
    o.limit.reset();
    o.killOnStop = false;
    o.environment = engine::environmentWithAskpass(ask ? helper : "");
    // The app answers this sudo only: it is told of before it becomes sudo.
    o.beforeExec = engine::tellAppOfSudo();
    ProgramResult r = runProgram(sudo, words, o);
    if (!r.ok())
        error = lastLine(r.out).empty() ? r.failure() : lastLine(r.out);
    return r;
}

// Why the feed update ended, as the skip the run reports.
std::pair<std::string, std::string> feedFailure(const OperationError& e) {
    if (e.domain == kFeedDomain && e.code == feedChanged)
        return {"not_offered", "changed since the check"};
    if (e.domain == kFeedDomain && e.code == feedVersionMismatch)
        return {"version_mismatch", e.description};
    if (e.domain == kFetchDomain && e.code == fetchTimedOut)
        return {"failed", "timed out"};
    const bool signature = (e.domain == kFeedDomain && e.code == feedUnverifiable) ||
                           lowerCopy(e.description).find("signed") != std::string::npos;
    return {signature ? "signature" : "failed", e.description};
}

}  // namespace

std::string record(const std::vector<std::string>& fields) {
    std::string out;
    for (const std::string& f : fields) {
        out += f;
        out.push_back('\0');
    }
    return out;
}

namespace Apply {

void skip(const Candidate* c, const std::string& id, const std::optional<std::string>& path,
          const std::string& reason, const std::string& detail) {
    const std::string where = path ? *path : c ? c->path : id;
    if (Out::eventsOn()) {
        OutFields f = {{"section", "updates"}, {"path", where}, {"reason", reason}};
        if (!detail.empty())
            f.push_back({"detail", detail});
        Out::emit("skipped", f);
    } else {
        Out::error("Left alone: " + (c ? c->name : id) + " (" + (detail.empty() ? reason : detail) +
                   ")");
    }
}

void updated(const Candidate& c, const std::string& version) {
    if (Out::eventsOn())
        Out::emit("updated", {{"section", "updates"},
                              {"id", c.id},
                              {"path", c.path},
                              {"from", c.current},
                              {"to", version},
                              {"source", c.source}});
    else
        Out::error("Updated " + c.name + " " + c.current + " → " + version);
    Out::data(record({"D", c.id, c.path, c.current, version, c.source}));
}

std::optional<std::pair<std::string, std::string>> recheck(const Candidate& c) {
    if (fromPackageManager(c)) {
        const engine::InstalledApp* app = catalogueApp(c);
        if (!app)
            return std::pair{std::string("not_offered"), std::string("no longer installed")};
        if (packageVersion(c, *app).value_or("") != c.current)
            return std::pair{std::string("not_offered"), std::string("changed since the check")};
        if (Scan::isRunning(*app))
            return std::pair{std::string("running"), std::string("quit it first")};
        return std::nullopt;
    }
    const auto info = infoDictionary(c.path);
    auto id = info ? info->find("CFBundleIdentifier") : InfoDictionary::const_iterator{};
    if (!info || id == info->end() || id->second != c.id)
        return std::pair{std::string("not_offered"), std::string("no longer installed")};
    if (installedVersion(c.path).value_or("") != c.current)
        return std::pair{std::string("not_offered"), std::string("changed since the check")};
    if (teamChanged(Scan::teamID(c.path), c.teamId))
        return std::pair{std::string("team_id"),
                         std::string("signed by someone else since the check")};
    if (c.selectable) {
        if (Scan::isRunning(c.path, c.id))
            return std::pair{std::string("running"), std::string("quit it first")};
        return std::nullopt;
    }
    return std::pair{std::string("not_offered"),
                     c.note.value_or("cannot be installed on this Mac")};
}

std::optional<std::string> sparkle(const Candidate& c) {
    // The feed is read again inside the update's own time: it must still offer what the user
    // saw, and the archive must hold that very version.
    auto op = std::make_shared<SparkleUpdateOperation>(c.id, c.path);
    op->setBundleURL(c.path);
    op->setExpectedVersion(Version{c.available, c.availableBuild});
    // A thread of our own, joined before the run goes on: nothing of the download outlives it.
    std::thread worker([op] { op->start(); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(900);
    bool timedOut = false, stopped = false;
    while (!op->waitUntilFinished(std::chrono::milliseconds(50))) {
        stopped = stopRequested();
        timedOut = std::chrono::steady_clock::now() > deadline;
        if (stopped || timedOut) {
            op->cancel();
            break;
        }
    }
    worker.join();
    // What is on disk decides, also after a stop: past its last look at the stop the update goes
    // on to the end, and the new version may be in place.
    if ((stopped || timedOut) && installedVersion(c.path).value_or(c.current) == c.current) {
        skip(&c, c.id, c.path, stopped ? "stopped" : "failed", stopped ? "" : "timed out");
        return std::nullopt;
    }
    if (auto e = op->error()) {
        const auto [reason, detail] = feedFailure(*e);
        skip(&c, c.id, c.path, reason, detail);
        return std::nullopt;
    }
    const auto info = infoDictionary(c.path);
    std::optional<std::string> version;
    if (info) {
        if (auto it = info->find("CFBundleShortVersionString"); it != info->end())
            version = it->second;
        else if (auto b = info->find("CFBundleVersion"); b != info->end())
            version = b->second;
    }
    if (!version) {
        skip(&c, c.id, c.path, "failed", "app missing after the update");
        return std::nullopt;
    }
    if (teamChanged(Scan::teamID(c.path), c.teamId)) {
        skip(&c, c.id, c.path, "team_id", "the new version is signed by someone else");
        return std::nullopt;
    }
    if (*version == c.current) {
        skip(&c, c.id, c.path, "failed", "still " + *version + " after the update");
        return std::nullopt;
    }
    return version;
}

std::optional<std::string> brew(const Candidate& c) {
    const auto program = Paths::brew();
    if (!program || !c.token) {
        skip(&c, c.id, c.path, "failed", "brew not found");
        return std::nullopt;
    }
    ProgramOptions o = packageManagerRun("brew");
    o.limit = std::chrono::seconds(900);
    const ProgramResult r = runProgram(*program, {"upgrade", "--cask", *c.token}, o);
    if (r.stopped || r.timedOut) {
        skip(&c, c.id, c.path, r.stopped ? "stopped" : "failed", r.stopped ? "" : "timed out");
        return std::nullopt;
    }
    if (r.code != 0) {
        skip(&c, c.id, c.path, "failed", "brew upgrade failed (" + std::to_string(r.code) + ")");
        return std::nullopt;
    }
    for (const Cask& cask : Scan::brewCasks())
        if (cask.token == *c.token)
            return cask.installed;
    return c.available;
}

std::optional<std::string> deb(const Candidate& c) {
    const std::string aptGet = engine::systemProgram("apt-get");
    if (aptGet.empty()) {
        skip(&c, c.id, c.path, "failed", "apt-get is not installed");
        return std::nullopt;
    }
    const std::vector<std::string> simulation = debianSimulationCommand(aptGet, {c.id});
    const std::vector<std::string> command = debianUpgradeCommand(aptGet, {c.id});
    if (simulation.empty() || command.empty()) {
        skip(&c, c.id, c.path, "failed", "not a Debian package");
        return std::nullopt;
    }
    // First what apt would do, asked as the user: the upgrade of this package and nothing else,
    // or nothing at all. Its words are read in the C locale.
    ProgramOptions sim;
    sim.limit = Scan::listingLimit();
    sim.captureStderr = true;
    sim.environment = engine::environmentWithAskpass("");
    sim.environment->push_back("LC_ALL=C");
    const ProgramResult planned =
        runProgram(simulation[0], {simulation.begin() + 1, simulation.end()}, sim);
    if (planned.stopped) {
        skip(&c, c.id, c.path, "stopped", "");
        return std::nullopt;
    }
    if (!planned.ok()) {
        skip(&c, c.id, c.path, "failed",
             "apt-get could not plan the update: " +
                 (lastLine(planned.out).empty() ? planned.failure() : lastLine(planned.out)));
        return std::nullopt;
    }
    const std::vector<AptChange> changes = parseAptSimulation(planned.out);
    if (const std::string others = otherChanges(changes, c.id); !others.empty()) {
        skip(&c, c.id, c.path, "other_packages", "would also change " + others);
        return std::nullopt;
    }
    if (changes.empty()) {
        skip(&c, c.id, c.path, "failed", "apt-get would not upgrade it");
        return std::nullopt;
    }
    // The sudo run adds its own words, with the prompt the password sheet shows.
    std::string error;
    const ProgramResult r =
        runAsRoot(command, "Tovra needs your password to update " + c.name + ".", "apt", error);
    // What dpkg has now decides, also after a stop: apt may have finished all the same.
    const engine::InstalledApp* app = catalogueApp(c);
    const std::optional<std::string> now = app ? packageVersion(c, *app) : std::nullopt;
    if (!r.ok() && (!now || *now == c.current)) {
        if (r.stopped)
            skip(&c, c.id, c.path, "stopped", "");
        else
            skip(&c, c.id, c.path, "failed", "apt-get could not update it: " + error);
        return std::nullopt;
    }
    if (!now) {
        skip(&c, c.id, c.path, "failed", "app missing after the update");
        return std::nullopt;
    }
    if (*now == c.current) {
        skip(&c, c.id, c.path, "failed", "still " + *now + " after the update");
        return std::nullopt;
    }
    return now;
}

std::optional<std::string> flatpak(const Candidate& c) {
    const engine::InstalledApp* app = catalogueApp(c);
    const std::string program = Scan::flatpakProgram();
    const std::vector<std::string> command =
        app ? flatpakUpdateCommand(program, app->installation, {c.id}) : std::vector<std::string>{};
    if (command.empty()) {
        skip(&c, c.id, c.path, "failed",
             program.empty() ? "flatpak is not installed" : "not a Flatpak app");
        return std::nullopt;
    }
    ProgramOptions o = packageManagerRun("flatpak");
    o.limit = std::chrono::seconds(900);
    const ProgramResult r = runProgram(command[0], {command.begin() + 1, command.end()}, o);
    if (r.stopped || r.timedOut) {
        skip(&c, c.id, c.path, r.stopped ? "stopped" : "failed", r.stopped ? "" : "timed out");
        return std::nullopt;
    }
    if (r.code != 0) {
        skip(&c, c.id, c.path, "failed", "flatpak update failed (" + std::to_string(r.code) + ")");
        return std::nullopt;
    }
    // A new build may keep its version text: what tells is whether flatpak still offers one.
    if (!flatpakAppUpdates({*app}, program, Scan::listingLimit()).empty()) {
        skip(&c, c.id, c.path, "failed", "flatpak still offers an update after updating");
        return std::nullopt;
    }
    const std::string now = packageVersion(c, *app).value_or("");
    return now.empty() || now == c.current ? c.available : now;
}

Result run(const PlanFile& plan, const std::vector<Candidate>& preview) {
    Result result;
    // What earlier runs left beside the apps this one may update goes first.
    std::vector<fs::path> feedApps;
    for (const Candidate& c : preview)
        if (c.source == "sparkle")
            feedApps.emplace_back(c.path);
    Scan::sweepStaging(feedApps);
    std::set<std::string> seen;
    const auto total = static_cast<std::int64_t>(plan.selected.size());
    for (const PlanFile::Entry& entry : plan.selected) {
        if (stopRequested())
            break;
        if (!seen.insert(entry.id).second)
            continue;
        auto found = std::find_if(preview.begin(), preview.end(), [&](const Candidate& c) {
            return c.id == entry.id && (!entry.path || c.path == *entry.path);
        });
        if (found == preview.end()) {
            skip(nullptr, entry.id, entry.path, "not_in_preview", "");
            ++result.failed;
            continue;
        }
        const Candidate& c = *found;
        if (auto why = recheck(c)) {
            skip(&c, c.id, c.path, why->first, why->second);
            ++result.failed;
            continue;
        }
        Out::emit("progress", {{"section", "updates"},
                               {"done", result.updated},
                               {"total", total},
                               {"current", c.name},
                               {"stage", "update"}});
        std::optional<std::string> version;
        if (c.source == "sparkle" || c.source == "brew" || fromPackageManager(c)) {
            version = c.source == "sparkle" ? sparkle(c)
                      : c.source == "brew"  ? brew(c)
                      : c.source == "deb"   ? deb(c)
                                            : flatpak(c);
            if (version) {
                updated(c, *version);
                ++result.updated;
            } else {
                ++result.failed;
            }
        } else if (c.source == "appstore") {
            if (c.adamId) {
                Out::data(
                    record({"A", std::to_string(*c.adamId), c.id, c.path, c.current, c.available}));
                ++result.appStore;
            } else {
                skip(&c, c.id, c.path, "failed", "no App Store id");
                ++result.failed;
            }
        } else {
            skip(&c, c.id, c.path, "failed", "unknown source");
            ++result.failed;
        }
    }
    return result;
}

}  // namespace Apply
}  // namespace tovra::updates
