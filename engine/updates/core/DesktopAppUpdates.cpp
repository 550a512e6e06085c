/*
 * Finds newer versions of installed desktop apps and builds the command that updates the Flatpak
 * ones. The Debian path joins catalogue apps to package upgrades by package name. The Flatpak path
 * runs flatpak per installation and joins its tab-separated rows by app id. Both give rows that
 * carry the app's path, and that path is also the key under which a per-app checker looks up its
 * answer in a shared index. The checker does no reading of its own, so the index has to be filled
 * before it runs.
 */
#include "engine/updates/core/DesktopAppUpdates.h"

#include <set>
#include <sstream>

#include "engine/updates/core/ProgramRunner.h"

namespace tovra::updates {
namespace fs = std::filesystem;
namespace {

// Demanding a dot and refusing spaces also drops flatpak's title line: "Application ID" fails,
// "org.gimp.GIMP" passes. A leading '-' is refused so that an id can't read as an option.
bool isFlatpakId(const std::string& id) {
    if (id.empty() || id.size() > 255 || id.find('.') == std::string::npos || id[0] == '-')
        return false;
    for (char c : id)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-'))
            return false;
    return true;
}

// A failed run gives the same empty text as a run with nothing to report, so callers get no rows
// and no error.
std::string runFlatpak(const std::vector<std::string>& argv, std::chrono::seconds limit) {
    ProgramOptions o;
    o.limit = limit;
    const ProgramResult r = runBoundedProgram(argv[0], {argv.begin() + 1, argv.end()}, o);
    return r.ok() ? r.out : std::string();
}

}  // namespace

std::vector<DesktopAppUpdate> debianAppUpdates(const std::vector<engine::InstalledApp>& apps,
                                               const fs::path& root, std::int64_t* otherPackages) {
    // Points into `apps`, which must outlive the map. When several apps share a package, emplace
    // keeps the first.
    std::map<std::string, const engine::InstalledApp*> byPackage;
    for (const engine::InstalledApp& a : apps)
        if (a.source == "deb" && !a.package.empty())
            byPackage.emplace(a.package, &a);
    std::set<std::string> wanted;
    for (const auto& [package, app] : byPackage)
        wanted.insert(package);
    std::vector<DesktopAppUpdate> out;
    if (otherPackages)
        *otherPackages = 0;
    // Needed because an empty `wanted` would ask for every installed package, not for none.
    if (wanted.empty() && !otherPackages)
        return out;
    // Every installed package when the others are counted too; an empty `wanted` means that.
    std::set<std::string> others;
    for (const PackageUpgrade& u :
         upgradablePackages(root, otherPackages ? std::set<std::string>{} : wanted)) {
        const auto app = byPackage.find(u.name);
        if (app == byPackage.end()) {
            others.insert(u.name);  // once per package, whatever its architectures
            continue;
        }
        const engine::InstalledApp& a = *app->second;
        out.push_back(
            {a.path, a.name, "deb", u.name, "", u.installedVersion, u.candidateVersion, u.origin});
    }
    if (otherPackages)
        *otherPackages = static_cast<std::int64_t>(others.size());
    return out;
}

std::vector<FlatpakRow> parseFlatpakColumns(const std::string& text, std::size_t columns) {
    std::vector<FlatpakRow> rows;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        FlatpakRow row;
        std::istringstream cells(line);
        // getline yields no cell after a trailing tab, so "org.a.B\t" gives one cell, not two.
        for (std::string cell; std::getline(cells, cell, '\t');)
            row.columns.push_back(cell);
        if (row.columns.empty() || !isFlatpakId(row.columns[0]))
            continue;  // a title line, or nothing
        // Pads short rows with empty cells and cuts long ones, so callers can index up to
        // `columns` - 1 without a check.
        row.columns.resize(columns);
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<DesktopAppUpdate> flatpakAppUpdates(const std::vector<engine::InstalledApp>& apps,
                                                const std::string& flatpak,
                                                std::chrono::seconds limit) {
    std::vector<DesktopAppUpdate> out;
    if (flatpak.empty())
        return out;
    // User and system installations are asked apart, since the same id may be in both with
    // different versions. Each takes up to two runs with its own `limit`, so the whole call can
    // last about four times that.
    for (const char* installation : {"user", "system"}) {
        std::map<std::string, const engine::InstalledApp*> byId;
        for (const engine::InstalledApp& a : apps)
            if (a.source == "flatpak" && a.installation == installation)
                byId.emplace(a.package.empty() ? a.id : a.package, &a);
        // No app here means flatpak isn't started for this installation.
        if (byId.empty())
            continue;
        const std::string where = std::string("--") + installation;
        std::map<std::string, std::string> installedVersion;
        for (const FlatpakRow& row : parseFlatpakColumns(
                 runFlatpak({flatpak, "list", where, "--app", "--columns=application,version"},
                            limit),
                 2))
            installedVersion[row.columns[0]] = row.columns[1];
        for (const FlatpakRow& row :
             parseFlatpakColumns(runFlatpak({flatpak, "remote-ls", where, "--updates", "--app",
                                             "--columns=application,version,branch,origin"},
                                            limit),
                                 4)) {
            auto app = byId.find(row.columns[0]);
            if (app == byId.end())
                continue;
            // If the list run failed or lacked this id, operator[] gives an empty installed
            // version and the update is still reported. Column 3 is the origin; the branch in
            // column 2 isn't used.
            out.push_back({app->second->path, app->second->name, "flatpak", row.columns[0],
                           installation, installedVersion[row.columns[0]], row.columns[1],
                           row.columns[3]});
        }
    }
    return out;
}

std::vector<std::string> flatpakUpdateCommand(const std::string& flatpak,
                                              const std::string& installation,
                                              const std::vector<std::string>& appIds) {
    if (flatpak.empty() || flatpak[0] != '/' || appIds.empty() ||
        (installation != "user" && installation != "system"))
        return {};
    // "--" ends the options, so what follows is taken as ids only.
    std::vector<std::string> argv = {flatpak, "update", "--" + installation, "--noninteractive",
                                     "-y",    "--"};
    for (const std::string& id : appIds) {
        // One bad id empties the whole command; the good ones aren't updated without it.
        if (!isFlatpakId(id))
            return {};
        argv.push_back(id);
    }
    return argv;
}

std::shared_ptr<const App::Bundle> bundleFor(const engine::InstalledApp& app) {
    auto b = std::make_shared<App::Bundle>();
    b->name = app.name;
    // The identifier must stay the catalogue path: execute() searches the index with it.
    b->identifier = b->fileURL = app.path;
    b->bundleIdentifier = app.package.empty() ? app.id : app.package;
    // The entry's place decides; an entry elsewhere (a system read below another root) keeps
    // the source the catalogue found it under.
    const std::optional<App::Source> byPlace = PackageUpdateCheckerOperation::sourceFor(app.path);
    b->source = byPlace                   ? *byPlace
                : app.source == "deb"     ? App::Source::debian
                : app.source == "flatpak" ? App::Source::flatpak
                                          : App::Source::none;
    return b;
}

PackageUpdateCheckerOperation::PackageUpdateCheckerOperation(
    std::shared_ptr<const App::Bundle> app, std::shared_ptr<const DesktopUpdateIndex> index,
    CheckCompletion completion)
    : app_(std::move(app)), index_(std::move(index)) {
    // The completion hears only of a found update; a cancelled check or one without a result
    // doesn't call it.
    setCompletionBlock([this, completion = std::move(completion)] {
        if (isCancelled() || !completion)
            return;
        if (auto u = update())
            completion(std::move(*u));
    });
}

// Where a desktop entry says its app comes from: a Flatpak installation's exports or the
// system's own folder of packaged entries.
std::optional<App::Source> PackageUpdateCheckerOperation::sourceFor(const fs::path& entry) {
    // Normalising works on the text alone, so "/usr/share/applications/../x.desktop" becomes
    // "/usr/share/x.desktop" and doesn't count as packaged. Symlinks aren't followed.
    const std::string p = entry.lexically_normal().string();
    // Matched anywhere in the path, because user installations lie below a home folder; the Debian
    // folder below must be at the very start.
    if (p.find("/flatpak/exports/share/applications/") != std::string::npos ||
        p.find("/flatpak/app/") != std::string::npos)
        return App::Source::flatpak;
    if (p.rfind("/usr/share/applications/", 0) == 0)
        return App::Source::debian;
    return std::nullopt;
}

bool PackageUpdateCheckerOperation::canPerformUpdateCheck(const fs::path& app) {
    return sourceFor(app).has_value();
}

std::optional<App::Update> PackageUpdateCheckerOperation::update() const {
    std::lock_guard lock(lock_);
    return update_;
}

void PackageUpdateCheckerOperation::execute() {
    if (index_) {
        if (auto it = index_->find(app_->identifier.string()); it != index_->end()) {
            const DesktopAppUpdate& found = it->second;
            App::Update u;
            u.app = app_;
            u.remoteVersion = Version{found.newVersion, std::nullopt};
            u.source = found.source == "flatpak" ? App::Source::flatpak : App::Source::debian;
            // Applied by the tool itself through the package manager (see the commands above).
            u.updateAction = {
                App::Update::Action::External{found.source == "flatpak" ? "Flatpak" : "APT",
                                              [](const std::shared_ptr<const App::Bundle>&) {}}};
            // The update is built first and the lock held just for the move. It's released before
            // finish(), as the completion block takes the same non-recursive mutex through
            // update().
            std::lock_guard lock(lock_);
            update_ = std::move(u);
        }
    }
    // Reached with or without an index or a match, so the operation ends either way.
    finish();
}

}  // namespace tovra::updates
