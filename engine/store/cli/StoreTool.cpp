/*
 * Turns a command line into one store command and runs it, answering with a process exit status.
 * The command line is parsed into a single Args value that the commands share; the parse only
 * picks the command's body, which runs once parsing and validation have succeeded. The bodies
 * resolve app IDs against the installed apps, the catalog or both, then print records, open web
 * pages, move apps to the Trash or hand ADAM IDs to the download functions. Failures are thrown up
 * to runStore or reported to the shared printer on the spot, so one bad app need not stop the
 * rest. The printer's error count, read after background work has ended, becomes the exit status.
 */
#include "engine/store/cli/StoreTool.h"

#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <sstream>

#include "engine/runner/system/ToolRecord.h"
#include "engine/store/cli/DataOutput.h"
#include "engine/store/cli/StoreService.h"
#include "engine/store/core/Catalog.h"
#include "engine/store/core/InstalledApps.h"
#include "engine/store/core/Json.h"
#include "engine/store/core/Printer.h"
#include "engine/store/core/SemVer.h"
#include "engine/store/core/Sequence.h"
#include "engine/store/core/StoreError.h"
#include "engine/store/core/Strings.h"
#include "platform/Trash.h"

namespace tovra::store::cli {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kHelpWidth = 80;
constexpr std::size_t kNameColumn = 26;
constexpr std::size_t kMaxLookups = 16;

Printer& printer() {
    return storePrinter();
}

// Help that reads like a Linux tool's: every line within 80 columns.
class WrappingFormatter : public CLI::Formatter {
  public:
    WrappingFormatter() { column_width(kNameColumn); }
    std::string make_option(const CLI::Option* opt, bool isPositional) const override {
        return row(make_option_name(opt, isPositional) + make_option_opts(opt),
                   make_option_desc(opt));
    }
    // Flags show their names alone; the parser's notes on exclusions and defaults are left out.
    std::string make_option_opts(const CLI::Option* opt) const override {
        // A type size of 0 marks a flag, which takes no value and so has no type to show.
        if (opt->get_type_size() == 0 || opt->get_positional())
            return "";
        return " " + opt->get_type_name();
    }
    std::string make_option_name(const CLI::Option* opt, bool isPositional) const override {
        std::string name = CLI::Formatter::make_option_name(opt, isPositional);
        // The parser appends the value a negated flag stores, so `--no-check-min-os{false}` is cut
        // back to `--no-check-min-os`. The loop repeats because an option can list several such
        // names.
        for (auto open = name.find('{'); open != std::string::npos; open = name.find('{'))
            name.erase(open, name.find('}', open) - open + 1);
        return name;
    }
    std::string make_subcommand(const CLI::App* sub) const override {
        // Passing true adds the aliases to the name, so `get` is listed together with `purchase`.
        return row(sub->get_display_name(true), sub->get_description());
    }
    std::string make_description(const CLI::App* app) const override {
        std::string text = app->get_description();
        if (text.empty())
            return "";
        std::string out;
        std::istringstream lines(text);
        // Each line is wrapped on its own because wrapText treats line feeds as plain blanks and
        // would run the paragraphs together.
        for (std::string line; std::getline(lines, line);)
            out += line.empty() ? "\n" : wrapText(line, kHelpWidth, 0) + "\n";
        return out + "\n";
    }

  private:
    // Lays out one help entry: the name in a fixed column and the wrapped description beside it,
    // with continuation lines starting under the description.
    static std::string row(const std::string& name, const std::string& description) {
        std::string head = "  " + name;
        head.erase(head.find_last_not_of(' ') + 1);
        std::string out;
        // At least two blanks separate name and description. A 22-character name makes a
        // 24-character head and still fits the 26-column field; a 23-character name gets a line of
        // its own, and the description then starts on the next line behind an all-blank head.
        if (head.size() + 1 >= kNameColumn) {
            out = head + "\n";
            head.clear();
        }
        head.resize(kNameColumn, ' ');
        std::string desc = wrapText(description, kHelpWidth - kNameColumn, 0);
        std::string indentText = "\n" + std::string(kNameColumn, ' ');
        std::string body;
        // The description was wrapped to the 54 columns right of the names, so each line feed in
        // it needs 26 blanks after it to stay in that column.
        for (char c : desc)
            body += c == '\n' ? indentText : std::string(1, c);
        return out + head + body + "\n";
    }
};

// Each line of `text` wrapped to the help's width; empty lines kept.
std::string wrapParagraphs(const std::string& text) {
    std::string out;
    std::istringstream lines(text);
    // A line feed goes before each line but the first, so the result has no trailing one, and
    // "A\n\nB" keeps its empty middle line. Empty lines at the very start are dropped, since `out`
    // is still empty there.
    for (std::string line; std::getline(lines, line);)
        out += (out.empty() ? "" : "\n") + wrapText(line, kHelpWidth, 0);
    return out;
}

// The groups every command shares, parsed into one value.
struct Args {
    bool json = false;
    bool bundle = false;
    bool force = false;
    std::vector<std::string> ids;
    std::vector<std::string> terms;
    // outdated
    bool accurate = false, inaccurate = false, checkMinOS = true, verbose = false;
    // uninstall
    bool dryRun = false, all = false;
    bool price = false;

    // Words become IDs only when a command asks for them, after the parse, so `--bundle` applies
    // to the IDs whether it stands before or after them.
    std::vector<AppID> appIDs() const {
        std::vector<AppID> out;
        for (const std::string& w : ids)
            out.push_back(AppID::fromWord(w, bundle));
        return out;
    }
    // The words are joined with single blanks, so the arguments `photo editor` and the quoted
    // `"photo editor"` give the same search. No words give an empty term.
    std::string searchTerm() const {
        std::string term;
        for (std::size_t i = 0; i < terms.size(); ++i)
            term += (i ? " " : "") + terms[i];
        return term;
    }
};

void addJson(CLI::App* c, Args& a) {
    c->add_flag("--json", a.json, "Output JSON");
}
void addBundle(CLI::App* c, Args& a) {
    c->add_flag("--bundle", a.bundle, "Process all app IDs as bundle IDs");
}
void addAppIDs(CLI::App* c, Args& a) {
    addBundle(c, a);
    // The empty type name keeps the parser's own type label out of the help. The option is not
    // required, so a command can run with `ids` empty and must decide what that means.
    c->add_option("app-id", a.ids, "App ID")->type_name("");
}
void addForce(CLI::App* c, Args& a) {
    c->add_flag("--force", a.force, "Force reinstall");
}
void addSearchTerms(CLI::App* c, Args& a) {
    c->add_option("search-term", a.terms, "Search terms are concatenated into a single search")
        ->type_name("");
}
void addOutdated(CLI::App* c, Args& a) {
    auto* acc = c->add_flag("--accurate", a.accurate,
                            "Use accurate, slower logic that starts then cancels a download for "
                            "each queried app, which can exceed download limits & which will open "
                            "dialogs for undownloadable apps");
    auto* inacc = c->add_flag("--inaccurate", a.inaccurate,
                              "Use inaccurate, faster logic that avoids dialogs");
    // Giving both flags is a parse error. With neither, outdatedApps takes the faster catalog
    // comparison, because it branches on `accurate` alone.
    acc->excludes(inacc);
    // The name after `!` stores false in the same variable. With TakeLast the final flag wins, so
    // `--check-min-os --no-check-min-os` ends as false instead of being refused as a repeat; with
    // neither flag the default true stays.
    c->add_flag("--check-min-os,!--no-check-min-os", a.checkMinOS,
                "Check if the system can install the latest app version")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    c->add_flag("--verbose", a.verbose, "Warn about app IDs unknown to the App Store");
    addAppIDs(c, a);
}

// Handed to installedApps as its callback for an ID that matches no installed app. It reports
// instead of throwing, so the IDs that did match are still processed.
void unresolvedInstalled(const AppID& id) {
    printer().error({"Failed to find installed app with " + id.description()});
}

std::vector<InstalledApp> installedFor(const Args& a, bool fullJSON) {
    return installedApps(a.appIDs(), fullJSON, unresolvedInstalled);
}

// No line feed follows the last line, and an empty list gives an empty string; runLookup relies on
// that for its single empty line.
std::string joinLines(const std::vector<std::string>& lines) {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i)
        out += (i ? "\n" : "") + lines[i];
    return out;
}

// Works for any record type with a description() that yields a string; here those are installed,
// outdated and catalog apps.
template <typename T>
std::string joinDescriptions(const std::vector<T>& records) {
    std::vector<std::string> lines;
    for (const T& r : records)
        lines.push_back(r.description());
    return joinLines(lines);
}

// ---- list ----------------------------------------------------------------------------------

const char* const kNoAppsWarning =
    "No installed apps found\n"
    "\n"
    "If this is unexpected, index apps (which might take some time):\n"
    "\n"
    "# Individual app (if the omitted apps are known), one that holds a store receipt:\n"
    "tovra-store list com.example.App\n"
    "\n"
    "# All apps: the index is rebuilt from the receipts in the applications folders\n"
    "rm -f \"${XDG_CACHE_HOME:-$HOME/.cache}/tovra/store/installed-apps.json\"";

void runList(const Args& a) {
    const std::vector<InstalledApp> apps = installedFor(a, a.json);
    if (apps.empty()) {
        printer().warning({kNoAppsWarning});
        return;
    }
    info(a.json, joinDescriptions(apps));
}

// ---- outdated ------------------------------------------------------------------------------

// The store system version the catalog's minimums are held to: the one the store service
// declares. Linux has no such version of its own; without one every catalog app counts as
// installable, as it does when its minimum cannot be read.
std::optional<std::vector<std::int64_t>> systemVersion() {
    // Asked anew at each call, so nothing is cached between the apps being checked. A missing
    // declaration and an unreadable one both end as no version.
    const std::optional<std::string> declared = storeSystemVersion();
    if (!declared)
        return std::nullopt;
    const std::optional<UniversalSemVerInt> v = UniversalSemVerInt::read(*declared);
    if (!v)
        return std::nullopt;
    // Only the first three numbers are kept, the ones systemAtLeast compares and runConfig prints;
    // the slice needs at least three to be present.
    return std::vector<std::int64_t>(v->coreIntegers.begin(), v->coreIntegers.begin() + 3);
}

bool systemAtLeast(const std::vector<std::int64_t>& want) {
    const std::optional<std::vector<std::int64_t>> have = systemVersion();
    if (!have)
        return true;
    for (std::size_t i = 0; i < 3; ++i)
        if ((*have)[i] != want[i])
            return (*have)[i] > want[i];
    return true;
}

// Gives the catalog's entry for an installed app, or nothing when the lookup fails or the app
// needs a newer system. Failures are reported here and not rethrown, because this runs inside the
// concurrent transforms, where one app's failed lookup should only drop that app.
std::optional<CatalogApp> installableCatalogApp(const InstalledApp& app, const Args& a,
                                                const Environment& env) {
    CatalogApp found;
    try {
        found = env.lookupAppFromAppID(AppID::bundleID(app.bundleID));
    } catch (const StoreError& e) {
        // An app the catalog does not know is an expected case: it is skipped silently unless
        // `--verbose` asks for a warning. Other lookup failures are reported as errors.
        if (e.kind() == StoreError::Kind::unknownAppID) {
            if (a.verbose)
                printer().warning(
                    {e.description(), "; was expected to identify: ", terminalText(app.name)},
                    nullptr, "");
            return std::nullopt;
        }
        printer().error({}, &e);
        return std::nullopt;
    } catch (const ExitStatusError& e) {
        printer().error({}, &e);
        return std::nullopt;
    } catch (const std::exception& e) {
        printer().error({}, &e);
        return std::nullopt;
    }
    // A minimum that cannot be read skips the test, so the app stays in. With `--no-check-min-os`
    // the minimum is not looked at.
    if (a.checkMinOS)
        if (auto min = UniversalSemVerInt::read(found.minimumOSVersion))
            if (!systemAtLeast({min->coreIntegers[0], min->coreIntegers[1], min->coreIntegers[2]}))
                return std::nullopt;
    return found;
}

// Finds the apps to list or update in one of three ways: all installed apps unchecked, a trial
// download per app, or a comparison with the catalog's versions.
std::vector<OutdatedApp> outdatedApps(const Args& a, bool considerAllOutdated, bool fullJSON) {
    // The lambdas below use the environment by reference, so this pointer has to live until the
    // transforms have returned.
    const std::shared_ptr<const Environment> env = Environment::current();
    const std::vector<InstalledApp> apps = installedFor(a, fullJSON);
    // The way of `update --force`: no version is looked up, so the new version is left empty.
    // runUpdate reads only the ADAM ID from these records.
    if (considerAllOutdated) {
        std::vector<OutdatedApp> out;
        for (const InstalledApp& app : apps)
            out.emplace_back(app, "");
        return out;
    }
    if (a.accurate) {
        return concurrentCompactTransform(
            apps, kMaxLookups, [&](const InstalledApp& app) -> std::optional<OutdatedApp> {
                // The catalog is asked only to apply the minimum system version. With
                // `--no-check-min-os` the app goes straight to the trial download, even when the
                // catalog does not know it.
                if (a.checkMinOS && !installableCatalogApp(app, a, *env))
                    return std::nullopt;
                // Downloads run on threads of their own, so the callback may write `recorded` from
                // a thread other than this one; the lock guards both the write and the read below.
                // Lock and value belong to this one app and are not shared between lookups.
                std::mutex lock;
                std::optional<std::string> recorded;
                try {
                    appWithADAMID(AppStoreAction::install, app.adamID,
                                  [&](const std::optional<std::string>& version, bool changed) {
                                      // Any version that differs from the installed one is
                                      // recorded, without asking which is newer; the catalog
                                      // comparison below does ask.
                                      if (version && changed && *version != app.version) {
                                          std::lock_guard guard(lock);
                                          recorded = *version;
                                      }
                                      // Answering true asks for the download to be cancelled: it
                                      // was started only to learn the version the store would
                                      // deliver.
                                      return true;
                                  });
                } catch (const std::exception& e) {
                    // A failure is reported but does not discard a version recorded before it; the
                    // check below decides on that version alone.
                    printer().error({}, &e);
                }
                std::lock_guard guard(lock);
                if (!recorded)
                    return std::nullopt;
                return OutdatedApp(app, *recorded);
            });
    }
    return concurrentCompactTransform(
        apps, kMaxLookups, [&](const InstalledApp& app) -> std::optional<OutdatedApp> {
            const std::optional<CatalogApp> found = installableCatalogApp(app, a, *env);
            if (!found)
                return std::nullopt;
            // Only an installed version below the catalog's counts: 1.2.0 against 1.3.0 is
            // ascending and is kept, while 1.3.0 against 1.3.0, or an installed version ahead of
            // the catalog, is dropped.
            if (UniversalSemVer(app.version).compare(UniversalSemVer(found->version)) !=
                Ordering::ascending)
                return std::nullopt;
            return OutdatedApp(app, found->version);
        });
}

void runOutdated(const Args& a) {
    const std::vector<OutdatedApp> apps = outdatedApps(a, false, a.json);
    // Being up to date is a normal result, so nothing is printed, unlike runList, which warns
    // about an empty list.
    if (apps.empty())
        return;
    info(a.json, joinDescriptions(apps));
}

// ---- lookup, search, home, seller, open ----------------------------------------------------

void runLookup(const Args& a) {
    // Nothing found is one empty line on the data channel, as any lookup ends with one.
    info(a.json, joinDescriptions(catalogApps(a.appIDs())));
}

void runSearch(const Args& a) {
    const std::string term = a.searchTerm();
    const std::vector<CatalogApp> apps =
        Environment::current()->searchForAppsMatchingSearchTerm(term);
    // Thrown to runStore, which reports it, so a search without results ends as an error and not
    // as empty output.
    if (apps.empty())
        throw StoreError::noCatalogAppsFound(term);
    info(a.json, joinDescriptions(apps));
}

// Only web pages are handed to the desktop's opener: a catalog answer must not make it start
// a program or open a local file.
void openWebPage(const std::string& url) {
    const std::string lower = [&] {
        std::string s = url.substr(0, std::min<std::size_t>(url.size(), 8));
        std::transform(s.begin(), s.end(), s.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        return s;
    }();
    const bool web = (lower.starts_with("https://") && url.size() > 8) ||
                     (lower.starts_with("http://") && url.size() > 7);
    if (!web || url.find_first_of(" \t\r\n") != std::string::npos)
        throw StoreError::invalidURL(url);
    openURL(url, opener());
}

void runHome(const Args& a) {
    // All IDs are looked up before the first page is opened.
    const std::vector<CatalogApp> apps = catalogApps(a.appIDs());
    forEachAttempt(apps, "open",
                   [](const CatalogApp& app) { openWebPage(app.appStorePageURLString); });
}

void runSeller(const Args& a) {
    const std::vector<CatalogApp> apps = catalogApps(a.appIDs());
    forEachAttempt(apps, "open", [](const CatalogApp& app) {
        // A seller page is optional in the catalog. Returning here ends the attempt for this app
        // only, and the loop goes on with the next one.
        if (!app.sellerURLString) {
            printer().error(
                {"Failed to find seller app web page for ADAM ID", std::to_string(app.adamID)});
            return;
        }
        openWebPage(*app.sellerURLString);
    });
}

void runOpen(const Args& a) {
    if (a.ids.empty()) {
        // The store's own page is its front page in the browser: there is no store app here.
        openWebPage(storeFrontPage());
        return;
    }
    // The option accepts at most one ID, so the first is the only one. An ID the catalog cannot
    // resolve throws to runStore and no page is opened.
    const AppID id = AppID::fromWord(a.ids.front(), a.bundle);
    const CatalogApp app = Environment::current()->lookupAppFromAppID(id);
    openWebPage(app.appStorePageURLString);
}

// ---- config --------------------------------------------------------------------------------

std::string buildSlice() {
#if defined(__x86_64__)
    // Fixed when the program is built, whereas the `arch` entry of runConfig comes from the
    // running kernel; the two can differ under emulation.
    return "x86_64";
#elif defined(__aarch64__)
    return "arm64";
#else
    return "unknown";
#endif
}

// Without a key, returns the file's first line. With one, returns what follows the colon on the
// first line that starts with the key, so `model name : Example CPU` gives `Example CPU`. A file
// that cannot be read or a key that is not found gives an empty string, which orUnknown turns into
// a word.
std::string firstLine(const fs::path& file, const std::string& key = "") {
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        if (key.empty())
            return line;
        if (line.starts_with(key)) {
            const auto colon = line.find(':');
            if (colon != std::string::npos) {
                std::string v = line.substr(colon + 1);
                v.erase(0, v.find_first_not_of(" \t"));
                return v;
            }
        }
    }
    return "";
}

std::string orUnknown(std::string s) {
    return s.empty() ? "unknown" : s;
}

void runConfig(const Args& a) {
    struct utsname u {};
    const bool haveUname = ::uname(&u) == 0;
    const std::optional<std::vector<std::int64_t>> v = systemVersion();
    // The region as the locale names it; the storefront that serves it is "store".
    const std::string region = currentRegion();
    // Entries are appended, so the order of the add calls below is the order in the object.
    JsonObject o;
    const auto add = [&](const char* k, std::string value) {
        o.emplace_back(k, JsonValue(std::move(value)));
    };
    add("tovra-store", kVersion);
    add("slice", buildSlice());
    add("slices", buildSlice());
    add("dist", "tovra");
    add("origin", "engine-base/store");
    add("rev", "6c5032d");
    add("clang", "unknown");
    add("driver", "unknown");
    add("store", appStoreRegion(region));
    add("region", region);
    // This is the version the store service declares, the same one that minimum system versions
    // are checked against, and not the kernel's.
    add("macos",
        v ? std::to_string((*v)[0]) + "." + std::to_string((*v)[1]) + "." + std::to_string((*v)[2])
          : "unknown");
    add("build", haveUname ? orUnknown(u.version) : "unknown");
    add("mac", orUnknown(firstLine("/sys/class/dmi/id/product_name")));
    add("cpu", orUnknown(firstLine("/proc/cpuinfo", "model name")));
    add("arch", haveUname ? orUnknown(u.machine) : "unknown");
    info(a.json, compactJson(JsonValue(std::move(o))));
}

// ---- uninstall -----------------------------------------------------------------------------

void runUninstall(const Args& a) {
    const std::vector<InstalledApp> apps = installedFor(a, false);
    std::vector<AppID> ids = a.appIDs();
    // The parse refuses `--all` together with IDs, so the list is empty here and is filled with
    // the bundle ID of each installed app, letting both cases share the matching loop below.
    if (a.all) {
        ids.clear();
        for (const InstalledApp& app : apps)
            ids.push_back(AppID::bundleID(app.bundleID));
    }
    std::vector<std::string> paths;
    // Keeps each path once, in the order found. An app named by both its ADAM ID and its bundle ID
    // would otherwise be moved twice, and the second move would fail. The insert stands last in
    // the condition so that only matching apps are marked as seen.
    std::set<std::string> seen;
    for (const AppID& id : ids)
        for (const InstalledApp& app : apps)
            if ((id.isAdamID() ? app.adamID == id.adam() : app.bundleID == id.bundle()) &&
                seen.insert(app.path).second)
                paths.push_back(app.path);
    // IDs that match nothing were already reported by installedFor, so there is nothing to add.
    if (paths.empty())
        return;
    if (a.dryRun) {
        printer().notice({"Dry run. A wet run would uninstall:\n"});
        for (const std::string& p : paths)
            Printer::print({terminalText(p)}, " ", "\n", printer().outFd());
        return;
    }
    for (const std::string& path : paths) {
        // The Trash picks a free name itself, renaming without replacing until one is free, so
        // an older item of the same name is never entered or overwritten.
        auto moved = platform::moveToTrash(path);
        if (!moved) {
            const std::string shown = terminalText(store::quoted(path));
            std::string text =
                "Failed to trash " + shown + ": " + terminalText(moved.error().message);
            // The store's installer of earlier versions left the apps it installed to root.
            struct stat st {};
            // lstat looks at the item itself and not at a link's target, since the item is what
            // gets moved. The advice is added only when root owns it and the user is not root, the
            // case where a change of owner can help.
            if (::lstat(path.c_str(), &st) == 0 && st.st_uid == 0 && ::geteuid() != 0)
                text +=
                    "\nThe app belongs to root, so it cannot be moved as you. Give it back to "
                    "you, then uninstall it again:\n  sudo chown -R \"$(id -un)\": -- " +
                    shown;
            const StoreError e = StoreError::error(text);
            // The failure is reported and the loop continues, so the remaining apps are still
            // uninstalled.
            printer().error({"Failed to uninstall", terminalText(path)}, &e);
            continue;
        }
        Printer::print({"Uninstalled", terminalText(store::quoted(path)), "to",
                        terminalText(store::quoted(moved.value().string()))},
                       " ", "\n", printer().outFd());
    }
}

// ---- get, install, update, lucky, reset, signout -------------------------------------------

void runGetOrInstall(AppStoreAction action, const Args& a) {
    appsWithAppIDs(action, a.appIDs(), a.force);
}

void runUpdate(const Args& a) {
    std::vector<std::uint64_t> ids;
    // With `--force` all installed apps, or all those named, count as outdated and are fetched
    // again.
    for (const OutdatedApp& app : outdatedApps(a, a.force, false))
        ids.push_back(app.installedApp.adamID);
    appsWithADAMIDs(AppStoreAction::update, ids);
}

void runLucky(const Args& a) {
    const std::string term = a.searchTerm();
    const std::vector<CatalogApp> apps =
        Environment::current()->searchForAppsMatchingSearchTerm(term);
    if (apps.empty())
        throw StoreError::noCatalogAppsFound(term);
    // Takes the first result as the catalog ordered them; the check above guarantees that there is
    // one.
    appsWithADAMIDs(AppStoreAction::install, {apps.front().adamID}, a.force);
}

void runReset() {
    resetDownloads();
}

void runSignOut() {
    signOut();
}

// ---- the root command ----------------------------------------------------------------------

std::string errorPrefix() {
    // Underlined red on a terminal, plain text when the error channel goes to a file or pipe, so
    // no escape codes end up there.
    return ::isatty(printer().errFd()) ? "\x1b[4;31mError:\x1b[0m " : "Error: ";
}

}  // namespace

int exitStatusForErrorCount(unsigned long long count) {
    // An exit status keeps only 8 bits, so 256 errors would wrap to 0 and read as success; the cap
    // of 255 prevents that.
    return static_cast<int>(std::min<unsigned long long>(count, 255));
}

// Fills lines word by word. Runs of whitespace, line feeds included, collapse to one blank.
// `indent` applies to the lines after the first, and the result has no trailing line feed. At
// width 10, "alpha beta gamma" gives "alpha beta" (5 + 1 + 4 = 10 still fits) and then "gamma". A
// word longer than the width is not split.
std::string wrapText(const std::string& text, std::size_t width, std::size_t indent) {
    std::string out, line;
    std::istringstream words(text);
    const std::string pad(indent, ' ');
    for (std::string word; words >> word;) {
        if (!line.empty() && line.size() + 1 + word.size() > width) {
            out += line + "\n";
            line = pad;
        } else if (!line.empty() && line != pad) {
            // Skipped when the line holds only its indent, so that continuation lines do not start
            // one column too far in.
            line += " ";
        }
        line += word;
    }
    return out + line;
}

int runStore(const std::vector<std::string>& args) {
    // Before any program starts: the engine's channel to the app is for the sudo below alone.
    engine::takeToolRecordChannel();
    CLI::App app("Store command-line interface", "tovra-store");
    app.formatter(std::make_shared<WrappingFormatter>());
    app.set_version_flag("--version", kVersion, "Show the version and exit");
    // At most one command per call, which is why all commands can bind their options to the same
    // Args. None is allowed too, for the bare call handled below.
    app.require_subcommand(0, 1);
    Args a;
    std::function<void()> run;
    const auto sub = [&](const char* name, const char* about, std::function<void()> body,
                         const char* discussion = nullptr) {
        CLI::App* c = app.add_subcommand(name, about);
        c->footer(discussion ? wrapParagraphs(discussion) : "");
        // The parser calls this while it is still parsing, so it only notes the body. The body
        // runs later, outside the parse, and its exceptions are reported as failures of the
        // command and not as usage errors.
        c->callback([&run, body] { run = body; });
        return c;
    };
    auto* config =
        sub("config", "Output tovra-store config & related system info", [&] { runConfig(a); });
    addJson(config, a);
    auto* get = sub(
        "get", "Get & install free apps from the App Store",
        [&] { runGetOrInstall(AppStoreAction::get, a); }, "Requires root privileges to get apps");
    get->alias("purchase");
    addForce(get, a);
    addAppIDs(get, a);
    auto* home =
        sub("home", "Open App Store app pages in the default web browser", [&] { runHome(a); });
    addAppIDs(home, a);
    auto* install = sub(
        "install", "Install previously gotten apps from the App Store",
        [&] { runGetOrInstall(AppStoreAction::install, a); },
        "Requires root privileges to install apps");
    addForce(install, a);
    addAppIDs(install, a);
    auto* list = sub("list", "List apps installed from the App Store", [&] { runList(a); });
    addJson(list, a);
    addAppIDs(list, a);
    auto* lookup = sub("lookup", "Output app info from the App Store", [&] { runLookup(a); });
    lookup->alias("info");
    addJson(lookup, a);
    addAppIDs(lookup, a);
    auto* lucky = sub(
        "lucky", "Install the first app returned from searching the App Store",
        [&] { runLucky(a); },
        "App will install only if it has already been gotten\n\nRequires root privileges to "
        "install apps");
    addForce(lucky, a);
    addSearchTerms(lucky, a);
    auto* open = sub("open", "Open app page in the store's web pages", [&] { runOpen(a); });
    addBundle(open, a);
    open->add_option("app-id", a.ids, "App ID")->expected(0, 1)->type_name("");
    auto* outdated =
        sub("outdated", "List pending app updates from the App Store", [&] { runOutdated(a); });
    addJson(outdated, a);
    addOutdated(outdated, a);
    sub("reset", "Reset App Store processes & clear cached App Store downloads",
        [&] { runReset(); });
    auto* search = sub("search", "Search for apps in the App Store", [&] { runSearch(a); });
    addJson(search, a);
    search->add_flag("--price", a.price, "Output the price of each app");
    addSearchTerms(search, a);
    auto* seller =
        sub("seller", "Open apps' seller pages in the default web browser", [&] { runSeller(a); });
    seller->alias("vendor");
    addAppIDs(seller, a);
    sub("signout", "Sign out of the App Store", [&] { runSignOut(); });
    auto* uninstall = sub(
        "uninstall", "Uninstall apps installed from the App Store", [&] { runUninstall(a); },
        "Requires root privileges to uninstall apps");
    uninstall->add_flag("--dry-run", a.dryRun, "Perform dry run");
    uninstall->add_flag("--all", a.all, "Uninstall all App Store apps");
    addAppIDs(uninstall, a);
    // Checked while parsing, so a wrong combination ends as a usage error before any app is
    // touched. `uninstall` alone and `uninstall --all 123` are both refused.
    uninstall->parse_complete_callback([&a] {
        if (a.all && !a.ids.empty())
            throw CLI::ValidationError("Cannot specify both --all & app IDs");
        if (!a.all && a.ids.empty())
            throw CLI::ValidationError("Must specify either --all or at least one app ID");
    });
    auto* update = sub(
        "update", "Update outdated apps installed from the App Store", [&] { runUpdate(a); },
        "Requires root privileges to update apps");
    update->alias("upgrade");
    addForce(update, a);
    addOutdated(update, a);
    sub("version", "Output version number",
        [] { Printer::print({kVersion}, " ", "\n", printer().outFd()); });
    app.footer(
        wrapText("Apps come from the store service of this system; see the README of the "
                 "store tool for what differs from the Mac.",
                 kHelpWidth, 0));

    // The parser takes a vector of arguments last one first and without the program name:
    // {"tovra-store", "list", "--json"} becomes {"--json", "list"}. `args` must hold at least the
    // program name, because the end iterator is moved back by one.
    std::vector<std::string> reversed(args.rbegin(), args.rend() - 1);
    // The help and version requests are thrown as kinds of ParseError, so their handlers have to
    // come before the general one, or asking for help would count as a usage error.
    try {
        app.parse(reversed);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        const std::string what = e.what();
        Printer::print({errorPrefix() + what}, " ", "\n", printer().errFd());
        Printer::print({"Run with --help for more information."}, " ", "\n", printer().errFd());
        return kUsageStatus;
    }
    if (!run) {
        // A bare `tovra-store` asks for help.
        Printer::print({app.help()}, "", "", printer().outFd());
        return 0;
    }
    // What a command throws is reported through the printer, so it counts toward the exit status
    // in the same way as the errors reported along the way.
    try {
        run();
    } catch (const ExitStatusError& e) {
        printer().error({}, &e);
    } catch (const std::exception& e) {
        printer().error({}, &e);
    }
    // Has to come before the count is read and the program returns, so that work still running can
    // finish and errors it reports are included.
    waitForBackgroundWork();
    return exitStatusForErrorCount(printer().errorCount());
}

}  // namespace tovra::store::cli
