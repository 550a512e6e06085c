#include "engine/updates/cli/Apply.h"

#include <algorithm>
#include <chrono>
#include <set>
#include <thread>

#include "engine/runner/CleanAdmin.h"
#include "engine/runner/system/SystemPrograms.h"
#include "engine/updates/cli/Output.h"
#include "engine/updates/cli/Scan.h"
#include "engine/updates/cli/ToolPaths.h"
#include "engine/updates/core/BundleCollector.h"
#include "engine/updates/core/DebianPackages.h"
#include "engine/updates/core/DesktopAppUpdates.h"
#include "engine/updates/core/FeedEnvironment.h"
#include "engine/updates/core/SparkleUpdateChecker.h"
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

// The version and build the app's feed offers now; empty when the feed cannot be read.
std::pair<std::string, std::optional<std::string>> feedOffer(const Candidate& c) {
    auto bundle = BundleCollector::bundle(c.path);
    if (!bundle)
        return {};
    std::optional<App::Update> update;
    auto check =
        std::make_shared<SparkleUpdateCheckerOperation>(bundle, nullptr, [&update](CheckResult r) {
            if (auto* u = std::get_if<App::Update>(&r))
                update = *u;
        });
    // On this thread: the check fetches the feed and ends before start() returns.
    check->start();
    if (!update)
        return {};
    const Version& v = update->remoteVersion;
    return {v.versionNumber.value_or(v.buildNumber.value_or("")), v.buildNumber};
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
    const ProgramResult r = runProgram(
        flatpak, {"list", "--" + app.installation, "--app", "--columns=application,version"});
    for (const FlatpakRow& row : parseFlatpakColumns(r.out, 2))
        if (row.columns[0] == c.id)
            return row.columns[1];
    return std::nullopt;
}

void progressLine(const std::string& stage, const std::string& line) {
    // Cut by characters, not bytes, so the text stays valid.
    std::string cut;
    std::size_t chars = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if ((static_cast<unsigned char>(line[i]) & 0xC0) != 0x80 && ++chars > 200)
            break;
        cut.push_back(line[i]);
    }
    Out::emit("progress", {{"section", "updates"},
                           {"done", 0},
                           {"total", nullptr},
                           {"current", cut},
                           {"stage", stage}});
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
    // The feed must still offer what the user saw: a feed that moved on since the check would
    // install something nobody looked at.
    if (auto offered = feedOffer(c); offered != std::pair{c.available, c.availableBuild}) {
        skip(&c, c.id, c.path, "not_offered", "changed since the check");
        return std::nullopt;
    }
    auto op = std::make_shared<SparkleUpdateOperation>(c.id, c.path);
    op->setBundleURL(c.path);
    // A thread of our own, joined before the run goes on: nothing of the download outlives it.
    std::thread worker([op] { op->start(); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(900);
    bool timedOut = false;
    while (!op->waitUntilFinished(std::chrono::milliseconds(50))) {
        if (std::chrono::steady_clock::now() > deadline) {
            op->cancel();
            timedOut = true;
            break;
        }
    }
    worker.join();
    if (timedOut) {
        skip(&c, c.id, c.path, "failed", "timed out");
        return std::nullopt;
    }
    if (auto e = op->error()) {
        const bool signature = (e->domain == kFeedDomain && e->code == feedUnverifiable) ||
                               lowerCopy(e->description).find("signed") != std::string::npos;
        skip(&c, c.id, c.path, signature ? "signature" : "failed", e->description);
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
    const ProgramResult r = runProgram(*program, {"upgrade", "--cask", *c.token}, true,
                                       [](const std::string& line) { progressLine("brew", line); });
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
    const std::string aptGet =
        engine::testHook("TOVRA_APT_GET").value_or(engine::systemProgram("apt-get"));
    const std::vector<std::string> command =
        debianUpgradeCommand(engine::sudoProgram(), aptGet, {c.id});
    // The model's command past its sudo words ("sudo -A --"): the admin door adds its own,
    // with the prompt the password sheet shows, and hands sudo the askpass helper alone.
    if (command.size() < 4 || aptGet.empty()) {
        skip(&c, c.id, c.path, "failed",
             aptGet.empty() ? "apt-get is not installed" : "not a Debian package");
        return std::nullopt;
    }
    const auto admin = engine::sudoAdminCommands(
        engine::sudoProgram(), "Tovra needs your password to update " + c.name + ".");
    std::string error;
    if (!admin->run({command.begin() + 3, command.end()}, error)) {
        skip(&c, c.id, c.path, "failed", "apt-get could not update it: " + error);
        return std::nullopt;
    }
    const engine::InstalledApp* app = catalogueApp(c);
    const std::optional<std::string> now = app ? packageVersion(c, *app) : std::nullopt;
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
    const ProgramResult r =
        runProgram(command[0], {command.begin() + 1, command.end()}, true,
                   [](const std::string& line) { progressLine("flatpak", line); });
    if (r.code != 0) {
        skip(&c, c.id, c.path, "failed", "flatpak update failed (" + std::to_string(r.code) + ")");
        return std::nullopt;
    }
    // A new build may keep its version text: what tells is whether flatpak still offers one.
    if (!flatpakAppUpdates({*app}, program, engine::timeLimit("TOVRA_TIMEOUT_FLATPAK_SEC", 120))
             .empty()) {
        skip(&c, c.id, c.path, "failed", "flatpak still offers an update after updating");
        return std::nullopt;
    }
    const std::string now = packageVersion(c, *app).value_or("");
    return now.empty() || now == c.current ? c.available : now;
}

Result run(const PlanFile& plan, const std::vector<Candidate>& preview) {
    Result result;
    std::set<std::string> seen;
    const auto total = static_cast<std::int64_t>(plan.selected.size());
    for (const PlanFile::Entry& entry : plan.selected) {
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
