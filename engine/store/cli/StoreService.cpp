/*
 * Takes requests to get, install or update store apps, follows each download to its end and words
 * what the user is told. Requests narrow from app IDs to ADAM IDs, drop installed apps unless
 * forced, drop repeats, and reach appWithADAMID() one ID at a time. That function observes the
 * shared DownloadQueue, starts the purchase and reads the resulting events from a stream as
 * DownloadSnapshot values. Meanwhile it keeps links to the package and receipt, because the queue
 * empties its download folder and a fallback install may still need them. The observer has to be
 * added before the purchase, and is removed, with the links, however the download ends.
 */
#include "engine/store/cli/StoreService.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <set>

#include "engine/store/core/Catalog.h"
#include "engine/store/core/InstalledApps.h"
#include "engine/store/core/Json.h"
#include "engine/store/core/Printer.h"
#include "engine/store/core/Sequence.h"
#include "engine/store/core/StoreError.h"
#include "engine/store/core/Strings.h"

namespace tovra::store {
namespace {

namespace fs = std::filesystem;

Printer& printer() {
    return storePrinter();
}

// Gives the variable's value only when TOVRA_TEST_MODE is exactly "1" and the value is an absolute
// path. "/tmp/open" passes then; "open", an empty value or a mode of "yes" gives nothing, and the
// caller's default holds.
std::optional<std::string> testHook(const char* name) {
    const char* mode = std::getenv("TOVRA_TEST_MODE");
    const char* value = std::getenv(name);
    if (!mode || std::string_view(mode) != "1" || !value || value[0] != '/')
        return std::nullopt;
    return std::string(value);
}

}  // namespace

// ---- actions and phases ---------------------------------------------------------------------

std::string rawValue(AppStoreAction a) {
    switch (a) {
        case AppStoreAction::get:
            return "get";
        case AppStoreAction::install:
            return "install";
        case AppStoreAction::update:
            return "update";
    }
    return "";
}

// The reverse of rawValue(), matching exactly: "get" is found, "Get" is not. A new action has to
// be added to this list as well as to the switches.
std::optional<AppStoreAction> actionFromRawValue(std::string_view text) {
    for (AppStoreAction a : {AppStoreAction::get, AppStoreAction::install, AppStoreAction::update})
        if (rawValue(a) == text)
            return a;
    return std::nullopt;
}

// Changes the first byte only, enough for the English words used here. The cast matters because
// toupper() is undefined for a negative char.
std::string capitalized(std::string word) {
    if (!word.empty())
        word[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(word[0])));
    return word;
}

std::string presentParticiple(AppStoreAction a) {
    switch (a) {
        case AppStoreAction::get:
            return "getting";
        case AppStoreAction::install:
            return "installing";
        case AppStoreAction::update:
            return "updating";
    }
    return "";
}

std::string pastTense(AppStoreAction a) {
    switch (a) {
        case AppStoreAction::get:
            return "got";
        case AppStoreAction::install:
            return "installed";
        case AppStoreAction::update:
            return "updated";
    }
    return "";
}

std::string PhaseType::description() const {
    switch (kind) {
        case Kind::performing:
            return capitalized(presentParticiple(action));
        case Kind::processing:
            return "Processing";
        case Kind::downloading:
            return "Downloading";
        case Kind::downloaded:
            return "Downloaded";
    }
    return "";
}

// Follows the percentage on the progress line, as in "25% downloaded", which is why downloading
// and downloaded share a word.
std::string PhaseType::pastTenseWord() const {
    switch (kind) {
        case Kind::performing:
            return pastTense(action);
        case Kind::processing:
            return "processed";
        case Kind::downloading:
        case Kind::downloaded:
            return "downloaded";
    }
    return "";
}

// Only 0, 1 and 5 have a phase of their own. No number and any other number, such as the 2 the
// simulated service reports early on, count as processing.
PhaseType phaseFromNumber(std::optional<int> phaseType, AppStoreAction action) {
    if (!phaseType)
        return {PhaseType::Kind::processing, action};
    switch (*phaseType) {
        case 0:
            return {PhaseType::Kind::downloading, action};
        case 1:
            return {PhaseType::Kind::performing, action};
        case 5:
            return {PhaseType::Kind::downloaded, action};
        default:
            return {PhaseType::Kind::processing, action};
    }
}

// Copies what the client needs out of the service's record, so an event can be read later on
// another thread while the download goes on.
DownloadSnapshot DownloadSnapshot::of(AppStoreAction action, const ServiceDownload& d) {
    DownloadSnapshot s;
    s.adamID = d.itemIdentifier;
    s.version = d.bundleVersion;
    // Kept as the store sent it, so it must pass through terminalText() before it is printed;
    // appNameAndVersion below is already escaped.
    s.name = d.title;
    // Every message shows it: the store's texts reach a terminal only with their control
    // characters escaped.
    s.appNameAndVersion = terminalText(d.title.value_or("unknown app")) + " (" +
                          terminalText(d.bundleVersion.value_or("unknown version")) + ")";
    s.activePhaseType = phaseFromNumber(d.phaseType, action);
    s.phasePercentComplete = d.phasePercentComplete;
    s.appFolderPath = d.installPath;
    s.isCancelled = d.isCancelled;
    s.isFailed = d.isFailed;
    // The error is carried as an exception pointer and rethrown by appWithADAMID(). The
    // installer's workaround code becomes Ignorable, which there means "install it ourselves" and
    // not a failure.
    if (d.error) {
        if (d.error->domain() == kInstallerDomain && d.error->code() == kInstallerWorkaroundCode)
            s.error = std::make_exception_ptr(Ignorable());
        else
            s.error = std::make_exception_ptr(*d.error);
    }
    s.packageSHA256 = d.packageSHA256;
    return s;
}

// An install or update of ADAM ID 42 ends in "pricingParameters=STDRDL&salableAdamId=42"; only
// `get` takes the other pricing value.
std::string buyParameters(AppStoreAction action, std::uint64_t adamID) {
    return std::string("productType=C&price=0&pg=default&appExtVrsId=0&pricingParameters=") +
           (action == AppStoreAction::get ? "STDQ&macappinstalledconfirmed=1" : "STDRDL") +
           "&salableAdamId=" + std::to_string(adamID);
}

std::string opener() {
    return testHook("TOVRA_OPENER").value_or("/usr/bin/xdg-open");
}

std::string storeFrontPage() {
    return "https://apps.apple.com/";
}

// An unreadable link gives an empty path, not an exception, so callers have to expect an empty
// folder.
fs::path programFolder() {
    std::error_code ec;
    return fs::read_symlink("/proc/self/exe", ec).parent_path();
}

void waitForBackgroundWork() {
    DownloadQueue::shared().waitAll();
    BackgroundWork::shared().waitAll();
}

// ---- one app, followed to the end ----------------------------------------------------------

namespace {

// What is kept of one download for a fallback install: links to the package and receipt, and the
// SHA-256 the service gave for the package. The files belong to appWithADAMID(), which deletes
// them on its way out.
struct Links {
    std::optional<fs::path> pkg, receipt;
    std::string digest;
};

// Called for each status event, since the service puts a second package in place during the
// download and clears the folder at the end. Trouble is only a warning, because the links matter
// just for the fallback; package and receipt are tried separately, so one can fail without the
// other.
void linkDownloads(const fs::path& folder, const DownloadSnapshot& s, std::uint64_t adamID,
                   Links& links) {
    std::error_code ec;
    std::vector<fs::directory_entry> entries;
    // The listing is taken once and used for both searches below. Errors land in `ec`, which also
    // ends the loop.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        entries.push_back(*it);
    if (ec) {
        const std::runtime_error e(ec.message());
        printer().warning({"Failed to read contents of download folder",
                           store::quoted(folder.string()), "for", s.appNameAndVersion},
                          &e);
        return;
    }
    try {
        std::optional<fs::path> newest;
        fs::file_time_type newestTime{};
        for (const auto& entry : entries) {
            if (entry.path().extension() != ".pkg")
                continue;
            // lstat() does not follow links, so a link, pipe or folder named like a package is
            // passed over before its time is asked for.
            struct stat st {};
            if (::lstat(entry.path().c_str(), &st) != 0)
                throw std::runtime_error("Failed to read " + entry.path().string());
            if (!S_ISREG(st.st_mode))
                continue;
            const auto time = fs::last_write_time(entry.path());
            // Files with equal times leave the first one found in place.
            if (!newest || time > newestTime) {
                newest = entry.path();
                newestTime = time;
            }
        }
        // If this throws, `links` still holds the earlier link. The old link is deleted only once
        // a different one has come back.
        const auto linked = hardLinkURL(newest, links.pkg, adamID);
        if (linked != links.pkg) {
            // A link that a newer one replaces goes with its folder.
            deleteTempFolder(links.pkg, "pkg");
            links.pkg = linked;
        }
        // An event without a digest leaves the earlier one standing.
        if (!s.packageSHA256.empty())
            links.digest = s.packageSHA256;
    } catch (const std::exception& e) {
        printer().warning({"Failed to link pkg for", s.appNameAndVersion}, &e);
    }
    try {
        std::optional<fs::path> receipt;
        for (const auto& entry : entries)
            if (entry.path().filename() == "receipt") {
                receipt = entry.path();
                break;
            }
        const auto linked = hardLinkURL(receipt, links.receipt, adamID);
        if (linked != links.receipt) {
            deleteTempFolder(links.receipt, "receipt");
            links.receipt = linked;
        }
    } catch (const std::exception& e) {
        printer().warning({"Failed to link receipt for", s.appNameAndVersion}, &e);
    }
}

// Prints a heading when the phase moves on, then redraws the bar. With the simulated service an
// install gives "Downloading", "Downloaded" and "Installing" once each; a second event in the same
// phase changes only the bar.
void progressLine(const DownloadSnapshot& s, const PhaseType& previous) {
    const PhaseType& p = s.activePhaseType;
    using K = PhaseType::Kind;
    const bool line = (p.kind == K::downloading && previous.kind == K::processing) ||
                      (p.kind == K::downloaded && previous.kind == K::downloading) ||
                      (p.kind == K::performing && !(previous == p));
    if (line) {
        printer().clearCurrentLine();
        printer().notice({p.description(), s.appNameAndVersion});
    }
    const float f = s.phasePercentComplete;
    // A file or pipe gets the headings without the bar, and processing at 0 has nothing to show
    // yet.
    if (!::isatty(printer().outFd()) || (f == 0 && p.kind == K::processing))
        return;
    // A NaN would pass through clamp() and make the conversion to an integer below undefined, so
    // anything not finite counts as 0.
    const float clamped = std::isfinite(f) ? std::clamp(f, 0.0f, 1.0f) : 0.0f;
    // The bar cuts off while the percentage rounds: 0.25 gives 15 "#", 45 "-" and 25%, and 0.999
    // gives 59 "#" beside 100%.
    const auto n = static_cast<std::size_t>(clamped * 60);
    printer().clearCurrentLine();
    Printer::print({std::string(n, '#'), std::string(60 - n, '-'), " ",
                    std::to_string(static_cast<unsigned>(std::lround(clamped * 100))), "% ",
                    p.pastTenseWord()},
                   "", "", printer().outFd());
}

// Without a folder for the app only the success line is printed. With one, it also warns of other
// copies of the same app, or of a place outside the applications folders.
void successReport(AppStoreAction action, const DownloadSnapshot& s,
                   const std::optional<fs::path>& app) {
    std::vector<std::string> items{capitalized(pastTense(action)), s.appNameAndVersion};
    if (app) {
        items.push_back("in");
        items.push_back(terminalText(app->string()));
    }
    printer().notice(items);
    if (!app)
        return;
    const StoreFolders folders = StoreFolders::system();
    for (const fs::path& f : folders.applicationsFolders()) {
        const auto rel = app->lexically_relative(f);
        // Seen from "/apps", "/apps/Notes.app" is "Notes.app" and counts as inside, while
        // "/other/Notes.app" starts with ".." and does not. The folder itself is "." and is ruled
        // out too. Only the path's text is compared; links are not resolved.
        if (!rel.empty() && *rel.begin() != ".." && rel != ".") {
            std::vector<std::string> others;
            for (const InstalledApp& other :
                 installedAppsMatching({AppID::adamID(s.adamID)}, false, folders))
                if (other.path != app->string())
                    others.push_back(other.path);
            if (!others.empty()) {
                std::sort(others.begin(), others.end(),
                          [](const std::string& a, const std::string& b) {
                              return localizedStandardCompare(a, b) < 0;
                          });
                std::string list;
                for (std::size_t i = 0; i < others.size(); ++i)
                    list += (i ? "\n" : "") + terminalText(others[i]);
                printer().warning(
                    {"Multiple installations of ", terminalText(s.name.value_or("unknown app")),
                     " exist in the applications folders\n\n", capitalized(pastTense(action)),
                     ":\n", terminalText(app->string()), "\n\nOthers:\n", list},
                    nullptr, "");
            }
            // The first folder that contains the app settles it, so the warning after the loop is
            // reached only when none does.
            return;
        }
    }
    printer().warning({capitalized(pastTense(action)), s.appNameAndVersion,
                       "outside of the applications folders, in", terminalText(app->string())});
}

}  // namespace

// Returns when the download has ended, and throws when it failed, was cancelled from outside or
// could not be started. `shouldCancel` goes to the observer and is asked once more at the end, to
// tell a wanted cancel from an unexpected one.
void appWithADAMID(AppStoreAction action, std::uint64_t adamID, const ShouldCancel& shouldCancel) {
    DownloadQueue& queue = DownloadQueue::shared();
    auto stream = std::make_shared<EventStream>();
    // Added before the purchase, whose thread may report at once; an observer added later could
    // miss the first events or even the last.
    const int observerID = queue.addObserver(
        std::make_shared<DownloadQueueObserver>(action, adamID, shouldCancel, stream));
    Links links;
    const auto cleanUp = [&] {
        deleteTempFolder(links.receipt, "receipt");
        deleteTempFolder(links.pkg, "pkg");
        stream->finish();
        queue.removeObserver(observerID);
    };
    try {
        if (queue.purchase(action, adamID) == 0)
            throw StoreError::error("Failed to initiate download for ADAM ID " +
                                    std::to_string(adamID));
    } catch (...) {
        // No event has been handled yet, so there are no links to delete, only the stream and
        // observer to give up.
        stream->finish();
        queue.removeObserver(observerID);
        throw;
    }
    const fs::path folder = downloadDirectory() / std::to_string(adamID);
    // Starting from processing lets the first downloading event print its heading.
    PhaseType previous{PhaseType::Kind::processing, action};
    try {
        // Status events go round the loop; the first event of another kind is the download's end
        // and leaves it by break or by throwing.
        while (auto event = stream->next()) {
            const DownloadSnapshot& s = event->snapshot;
            if (event->kind == QueueEvent::Kind::statusChanged) {
                linkDownloads(folder, s, adamID, links);
                progressLine(s, previous);
                previous = s.activePhaseType;
                continue;
            }
            printer().clearCurrentLine();
            std::optional<fs::path> appFolder;
            if (s.error) {
                try {
                    // Only Ignorable is caught here. Any other error passes to the outer handler,
                    // which cleans up and hands it on to the caller.
                    std::rethrow_exception(s.error);
                } catch (const Ignorable&) {
                    printer().notice({PhaseType{PhaseType::Kind::downloaded, action}.description(),
                                      s.appNameAndVersion});
                    printer().notice({capitalized(presentParticiple(action)), s.appNameAndVersion});
                    Printer::print({capitalized(rawValue(action)), "progress cannot be displayed"},
                                   " ", "", printer().outFd());
                    // Elsewhere than on a terminal the line is ended once, by the prompt's line
                    // feed or by this one, whatever the install's end.
                    bool lineEnded = false;
                    const auto endLine = [&] {
                        if (!::isatty(printer().outFd()) && !lineEnded)
                            Printer::print({}, "", "\n", printer().outFd());
                        lineEnded = true;
                    };
                    try {
                        // Has to run before cleanUp(), which deletes the files these links name.
                        // The digest lets the installer compare the package with what the service
                        // said it wrote.
                        appFolder = installFallback(action, s.appNameAndVersion, links.pkg,
                                                    links.receipt, links.digest, &lineEnded);
                    } catch (...) {
                        endLine();
                        throw;
                    }
                    printer().clearCurrentLine();
                    endLine();
                }
            } else if (s.isFailed) {
                throw StoreError::error("Failed to download " + s.appNameAndVersion);
            } else if (shouldCancel(s.version, false)) {
                // Asked before isCancelled: a cancel that `shouldCancel` wanted ends quietly, with
                // no success line, while any other cancel is thrown as an error.
                break;
            } else if (s.isCancelled) {
                throw StoreError::error("Download cancelled for " + s.appNameAndVersion);
            } else if (s.appFolderPath) {
                appFolder = fs::path(*s.appFolderPath);
            }
            successReport(action, s, appFolder);
            break;
        }
    } catch (...) {
        cleanUp();
        throw;
    }
    cleanUp();
}

// Repeats are dropped and the order of first mention is kept: 5, 3, 5 becomes 5, 3.
void appsWithADAMIDs(AppStoreAction action, const std::vector<std::uint64_t>& ids) {
    if (ids.empty())
        return;
    std::vector<std::uint64_t> distinct;
    std::set<std::uint64_t> seen;
    for (std::uint64_t id : ids)
        if (seen.insert(id).second)
            distinct.push_back(id);
    forEachAttempt(distinct, rawValue(action) + " app for ADAM ID", [&](std::uint64_t id) {
        appWithADAMID(action, id, [](const std::optional<std::string>&, bool) { return false; });
    });
}

// Without `force`, apps already installed get a warning and are left out; the rest go to the
// overload above, which may find the list empty and do nothing.
void appsWithADAMIDs(AppStoreAction action, const std::vector<std::uint64_t>& ids, bool force) {
    std::vector<AppID> appIDs;
    for (std::uint64_t id : ids)
        appIDs.push_back(AppID::adamID(id));
    // The callback is empty because an ID with no installed app is the ordinary case here, not
    // something to report.
    const std::vector<InstalledApp> installed = installedApps(appIDs, false, [](const AppID&) {});
    std::map<std::uint64_t, const InstalledApp*> byID;
    // The pointers lead into `installed`, which must stay unchanged while `byID` is used. If an
    // app is installed twice the later entry stays, which affects only the name in the warning.
    for (const InstalledApp& app : installed)
        byID[app.adamID] = &app;
    std::vector<std::uint64_t> rest;
    for (std::uint64_t id : ids) {
        const auto it = byID.find(id);
        if (!force && it != byID.end()) {
            printer().warning({"Already ", pastTense(action), " ", terminalText(it->second->name),
                               " (", std::to_string(id), ")"},
                              nullptr, "");
            continue;
        }
        rest.push_back(id);
    }
    appsWithADAMIDs(action, rest);
}

// Looks the IDs up in the catalog first, because purchases and downloads go by ADAM ID alone.
void appsWithAppIDs(AppStoreAction action, const std::vector<AppID>& ids, bool force) {
    std::vector<std::uint64_t> adamIDs;
    for (const CatalogApp& app : catalogApps(ids))
        adamIDs.push_back(app.adamID);
    appsWithADAMIDs(action, adamIDs, force);
}

}  // namespace tovra::store
