/*
 * Answers lookups of installed store apps from a JSON index file and keeps that file in step with
 * the disk. A lookup reads the index without its lock, skips entries whose bundle is gone or
 * replaced, and builds sorted records from the matching rest. When an id matched nothing, or no
 * ids were given, it also searches the disk and the app catalogue for receipts and hands unknown
 * bundles to background threads, so a newly found app shows up in a later lookup, not in this one.
 * Changes to the index follow one sequence: take the lock, read, edit, replace the file.
 */
#include "engine/store/core/InstalledApps.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <set>

#include "base/AtomicFile.h"
#include "base/Fd.h"
#include "engine/runner/uninstall/LauncherFiles.h"
#include "engine/store/core/Strings.h"
#include "platform/Paths.h"

namespace tovra::store {
namespace fs = std::filesystem;
namespace {

// The timeout message in IndexLock spells out 60 s by hand; change both together.
constexpr auto kIndexLockLimit = std::chrono::seconds(60);
// How deep below a bundle folder the receipt walk looks for app folders.
constexpr int kMaxWalkDepth = 4;
// The bundle an entry was made from, as "device:inode"; kept out of every printed line.
constexpr const char* kIdentityKey = "_tovraBundleIdentity";
// Full records skip keys with this prefix, so a new internal key must start with it to stay
// hidden.
constexpr std::string_view kPrivateKeyPrefix = "_tovra";

const char* const kReducedAttributes[] = {kAdamIDAttribute, kBundleIDAttribute,
                                          kDisplayNameAttribute, kPathAttribute, kVersionAttribute};

// The bundle of an app: its own folder when it has one, else its main file.
fs::path bundleOf(const engine::InstalledApp& app) {
    if (!app.executableFolders.empty())
        return app.executableFolders.front();
    return app.path;
}

// A failed read, invalid JSON and JSON without an "apps" array all give an empty list. The
// elements are not checked here, so callers test object() before using one.
JsonArray readIndex(const fs::path& file) {
    auto text = base::readRegularFile(file, 64 * 1024 * 1024);
    if (!text)
        return {};
    try {
        const JsonValue v = parseJson(text.value());
        if (const JsonObject* o = v.object())
            if (const JsonValue* apps = nodeKey(*o, "apps"))
                if (const JsonArray* a = apps->array())
                    return *a;
    } catch (const JsonError&) {
        // A damaged index is rebuilt by the next indexing.
    }
    return {};
}

// Uses lstat, so a link is identified by its own inode and not its target's. Device 2049 and inode
// 131 give "2049:131"; any lstat failure counts as no bundle.
std::optional<std::string> identityOf(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return std::nullopt;
    return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}

// Whether the entry's bundle is still where it was indexed, and is the same one. An entry of
// an older index, without an identity, only needs its bundle there.
bool stillInstalled(const JsonObject& entry) {
    const JsonValue* path = nodeKey(entry, kPathAttribute);
    if (!path || !path->string())
        return false;
    const std::optional<std::string> now = identityOf(*path->string());
    if (!now)
        return false;
    // Catches a replacement at the same path: recorded "2049:131" against "2049:977" now is
    // another bundle, though the path exists.
    const JsonValue* recorded = nodeKey(entry, kIdentityKey);
    return !recorded || !recorded->string() || *recorded->string() == *now;
}

// The index file's lock, held while it is read and rewritten: concurrent runs would lose each
// other's changes.
class IndexLock {
  public:
    explicit IndexLock(const StoreFolders& folders) {
        (void)base::ensurePrivateDirectory(folders.index.parent_path());
        // The lock sits on a file of its own because each write replaces the index whole: a lock
        // on the old index file would not hold off a process that opens the new one.
        const std::string lockPath = folders.index.string() + ".lock";
        fd_.reset(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
        if (!fd_.valid())
            throw std::runtime_error("Failed to open the store index lock " + lockPath);
        // A holder that never lets go must not hold this one up for ever.
        const auto deadline = std::chrono::steady_clock::now() + kIndexLockLimit;
        // Polls without blocking so that the deadline can be checked. flock belongs to the open
        // file, and each IndexLock opens its own, so threads of this process exclude each other
        // too; a second lock taken while holding one would wait for itself until the timeout.
        while (::flock(fd_.get(), LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK && errno != EINTR)
                throw std::runtime_error("Failed to lock the store index " + lockPath);
            if (std::chrono::steady_clock::now() >= deadline)
                throw std::runtime_error("Timed out after 60 s waiting for the store index lock " +
                                         lockPath);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

  private:
    // There is no unlock call: the lock ends when this descriptor is closed.
    base::UniqueFd fd_;
};

// Takes no lock itself. The caller must hold an IndexLock since before its readIndex, or an entry
// added in between would be overwritten.
void writeIndex(const StoreFolders& folders, JsonArray apps) {
    const std::string text = compactJson(JsonValue(JsonObject{{"apps", std::move(apps)}}));
    if (auto written = base::writeFileAtomically(folders.index, text + "\n"); !written)
        throw std::runtime_error("Failed to write the store index: " + written.error().message());
}

// Reads the index again under the lock instead of taking the caller's list, which was read without
// it, so an entry renewed in the meantime is judged afresh and kept. Elements that are not objects
// or have no path go as well.
void pruneIndex(const StoreFolders& folders) {
    const IndexLock lock(folders);
    JsonArray apps = readIndex(folders.index);
    std::erase_if(apps,
                  [](const JsonValue& v) { return !v.object() || !stillInstalled(*v.object()); });
    writeIndex(folders, std::move(apps));
}

// App folders below `folder` that hold a receipt, as the system index's walk finds them.
void walkForBundles(const fs::path& folder, std::vector<std::string>& out) {
    std::error_code ec;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    // A folder that cannot be opened sets ec at once and the loop never runs; an error midway ends
    // the walk of this folder but keeps the bundles already found.
    for (const fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
        const fs::path& p = it->path();
        if (p.filename().string().starts_with(".")) {
            it.disable_recursion_pending();
            continue;
        }
        if (p.extension() != ".app") {
            // Direct children have depth 0, so a folder at depth 3 is not entered: a/b/c/X.app
            // below the start is found, a/b/c/d/X.app is not.
            if (it.depth() + 1 >= kMaxWalkDepth)
                it.disable_recursion_pending();
            continue;
        }
        // An app folder; an app inside another app's folder is not looked for.
        it.disable_recursion_pending();
        struct stat st {};
        if (::lstat(p.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            continue;  // a link named like an app is none
        // lstat again, so a receipt that is a link does not count, nor does an empty one.
        if (::lstat(receiptPath(p).c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 1)
            out.push_back(p.string());
    }
}

bool insideAny(const std::string& path, const std::vector<fs::path>& folders) {
    for (const fs::path& f : folders)
        if (engine::insideFolder(path, f))
            return true;
    return false;
}

// ADAM IDs are compared as numbers, bundle IDs as exact text, case included. An entry whose ADAM
// ID has the wrong type makes readUnsigned64 throw; that counts as no match, so one odd entry
// cannot fail the whole lookup.
bool matches(const JsonObject& entry, const AppID& id) {
    if (id.isAdamID()) {
        try {
            const auto n = readUnsigned64(entry, kAdamIDAttribute);
            return n && *n == id.adam();
        } catch (const JsonError&) {
            return false;
        }
    }
    const JsonValue* b = nodeKey(entry, kBundleIDAttribute);
    return b && b->string() && *b->string() == id.bundle();
}

}  // namespace

StoreFolders StoreFolders::system() {
    StoreFolders s;
    s.apps.home = platform::homeDir();
    s.apps.dataHome = platform::dataHome();
    s.apps.configHome = platform::configHome();
    s.apps.cacheHome = platform::cacheHome();
    s.apps.stateHome = platform::stateHome();
    s.index = platform::appCacheDir() / "store" / "installed-apps.json";
    return s;
}

// Each folder here must also be in applicationsFolders(). A bundle found outside that scope would
// be indexed, then skipped by installedAppsMatching, and so warned about and indexed again on each
// pass.
std::vector<fs::path> StoreFolders::bundleFolders() const {
    return {apps.home / "Applications", apps.home / ".local/opt", apps.home / "opt",
            apps.root / "opt"};
}

std::vector<fs::path> StoreFolders::applicationsFolders() const {
    return {apps.home / "Applications",
            apps.home / ".local/opt",
            apps.home / "opt",
            apps.dataHome / "applications",
            apps.dataHome / "flatpak",
            apps.root / "var/lib/flatpak",
            apps.root / "usr/share/applications",
            apps.root / "opt"};
}

// For the folder /opt/X.app this gives /opt/X.app/Contents/_MASReceipt/receipt; for the file
// /opt/x.AppImage it gives /opt/_MASReceipt/x.AppImage/receipt. The status is that of the path
// itself, so a link to a folder, like a missing path, takes the second form.
fs::path receiptPath(const fs::path& bundle) {
    std::error_code ec;
    if (fs::is_directory(fs::symlink_status(bundle, ec)))
        return bundle / "Contents/_MASReceipt/receipt";
    return bundle.parent_path() / "_MASReceipt" / bundle.filename() / "receipt";
}

std::vector<std::string> receiptHoldingBundles(const StoreFolders& folders) {
    std::vector<std::string> out;
    for (const fs::path& folder : folders.bundleFolders())
        walkForBundles(folder, out);
    // Starts with the walk's results, so a bundle met by both the walk and the catalogue is
    // returned once.
    std::set<std::string> seen(out.begin(), out.end());
    const std::vector<fs::path> scope = folders.applicationsFolders();
    for (const engine::InstalledApp& app : engine::listInstalledApps(folders.apps)) {
        const fs::path bundle = bundleOf(app);
        // Only the last part of the path is tested for a dot, since .local/opt is itself a
        // searched folder.
        if (bundle.filename().string().starts_with(".") || !insideAny(bundle, scope))
            continue;
        struct stat st {};
        if (::lstat(receiptPath(bundle).c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
            st.st_size < 1)
            continue;
        if (seen.insert(bundle.string()).second)
            out.push_back(bundle.string());
    }
    return out;
}

void indexApp(const std::string& path, const StoreFolders& folders) {
    JsonObject entry;
    // The file name, such as "X.app", serves when the catalogue has no app with this bundle. The
    // match is on the path's spelling.
    std::string name = fs::path(path).filename().string();
    for (const engine::InstalledApp& app : engine::listInstalledApps(folders.apps))
        if (bundleOf(app) == path)
            name = app.name;
    // The receipt names the app in the store: {"adamID":…, "bundleID":…, "version":…}.
    JsonObject receipt;
    // An unreadable or damaged receipt does not stop the indexing: the entry is written with name
    // and path but no IDs, so neither an id lookup nor a listing of all apps returns it.
    if (auto text = base::readRegularFile(receiptPath(path), 1024 * 1024))
        try {
            const JsonValue parsed = parseJson(text.value());
            if (const JsonObject* o = parsed.object())
                receipt = *o;
        } catch (const JsonError&) {
        }
    if (const JsonValue* id = nodeKey(receipt, "adamID"); id && id->isNumber())
        entry.emplace_back(kAdamIDAttribute, *id);
    if (const JsonValue* b = nodeKey(receipt, "bundleID"); b && b->string())
        entry.emplace_back(kBundleIDAttribute, *b);
    entry.emplace_back(kDisplayNameAttribute, name);
    entry.emplace_back(kPathAttribute, path);
    if (const JsonValue* v = nodeKey(receipt, "version"); v && v->string())
        entry.emplace_back(kVersionAttribute, *v);
    entry.emplace_back("kMDItemAppStoreHasReceipt", true);
    if (const std::optional<std::string> identity = identityOf(path))
        entry.emplace_back(kIdentityKey, *identity);

    // Taken only now, after the catalogue scan and the receipt read, so other processes wait just
    // for the rewrite.
    const IndexLock lock(folders);
    JsonArray apps = readIndex(folders.index);
    // Drops earlier entries for this path before appending, so renewing an app leaves a single
    // entry, now last in the index.
    std::erase_if(apps, [&](const JsonValue& v) {
        const JsonValue* p = v.object() ? nodeKey(*v.object(), kPathAttribute) : nullptr;
        return p && p->string() && *p->string() == path;
    });
    apps.emplace_back(std::move(entry));
    writeIndex(folders, std::move(apps));
}

bool recordedInIndex(const std::string& path, const StoreFolders& folders) {
    for (const JsonValue& v : readIndex(folders.index)) {
        const JsonObject* entry = v.object();
        const JsonValue* p = entry ? nodeKey(*entry, kPathAttribute) : nullptr;
        if (p && p->string() && *p->string() == path && stillInstalled(*entry))
            return true;
    }
    return false;
}

// "1", "true" and "yes" in any letter case switch the pass off; other values, "0" and "off" among
// them, leave it on.
bool autoIndexingEnabled(const char* value) {
    if (!value)
        return true;
    std::string v = value;
    for (char& c : v)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return v != "1" && v != "true" && v != "yes";
}

// Built at first use and destroyed at normal exit, where the destructors of the remaining jthreads
// join them.
BackgroundWork& BackgroundWork::shared() {
    static BackgroundWork work;
    return work;
}

// An exception that leaves `work` would terminate the process, so the work must catch its own.
void BackgroundWork::start(std::function<void()> work) {
    std::lock_guard lock(mutex_);
    threads_.emplace_back(std::move(work));
}

// The threads are moved out under the mutex and joined when the local vector is destroyed, after
// the mutex is released. Work still running can therefore call start(), but a thread started after
// the swap is not waited for by this call. Work must not call waitAll() itself, as it could end up
// joining its own thread.
void BackgroundWork::waitAll() {
    std::vector<std::jthread> threads;
    {
        std::lock_guard lock(mutex_);
        threads.swap(threads_);
    }
}

std::vector<std::string> autoIndex(const std::vector<InstalledApp>& known,
                                   const StoreFolders& folders, const Printer& printer) {
    if (!autoIndexingEnabled(std::getenv(kNoAutoIndexVariable)))
        return {};
    std::set<std::string> knownPaths;
    for (const InstalledApp& app : known)
        knownPaths.insert(app.path);
    std::vector<std::string> started;
    for (const std::string& path : receiptHoldingBundles(folders)) {
        if (knownPaths.count(path))
            continue;
        printer.warning({"Found a likely App Store app that is not indexed in Spotlight in ",
                         terminalText(path),
                         "\n\nIndexing now; will likely complete sometime after tovra-store "
                         "exits\n\nDisable auto-indexing via: export TOVRA_STORE_NO_AUTO_INDEX=1"},
                        nullptr, "");
        started.push_back(path);
        // Captures copies because the thread may outlive this call and its arguments. Threads
        // started together queue on the index lock inside indexApp.
        BackgroundWork::shared().start([path, folders, printer] {
            try {
                indexApp(path, folders);
            } catch (const std::exception& e) {
                // The caller has moved on by now, so a failure can only be printed, with the path
                // to tell which app it concerns.
                const std::runtime_error error("Failed to index the Spotlight data for " + path +
                                               ":\n" + e.what());
                printer.error({}, &error);
            }
        });
    }
    return started;
}

std::vector<InstalledApp> installedAppsMatching(const std::vector<AppID>& ids, bool fullJSON,
                                                const StoreFolders& folders,
                                                const Printer& printer) {
    const std::vector<fs::path> scope = folders.applicationsFolders();
    std::vector<InstalledApp> apps;
    bool stale = false;
    for (const JsonValue& v : readIndex(folders.index)) {
        const JsonObject* entry = v.object();
        if (!entry)
            continue;
        const JsonValue* path = nodeKey(*entry, kPathAttribute);
        if (!path || !path->string() || !insideAny(*path->string(), scope))
            continue;
        // Tested before the ids are, so a lookup of one app also notices that another one is gone.
        if (!stillInstalled(*entry)) {
            stale = true;
            continue;
        }
        // Without ids, having the attribute is enough; its value is not checked here.
        const bool wanted = ids.empty() ? nodeKey(*entry, kAdamIDAttribute) != nullptr
                                        : std::any_of(ids.begin(), ids.end(), [&](const AppID& id) {
                                              return matches(*entry, id);
                                          });
        if (!wanted)
            continue;
        Attributes attributes;
        if (fullJSON) {
            for (const auto& [k, value] : *entry)
                if (!k.starts_with(kPrivateKeyPrefix))
                    attributes.emplace_back(k, MetaValue{value});
        } else {
            for (const char* name : kReducedAttributes)
                if (const JsonValue* value = nodeKey(*entry, name))
                    attributes.emplace_back(name, MetaValue{*value});
        }
        apps.push_back(InstalledApp::fromAttributes(attributes));
    }
    // Stable, so apps whose names compare equal stay in index order.
    std::stable_sort(apps.begin(), apps.end(), [](const InstalledApp& a, const InstalledApp& b) {
        return localizedStandardCompare(a.name, b.name) < 0;
    });
    // Only a lookup that met a stale entry takes the lock and rewrites the file; others just read.
    if (stale) {
        try {
            pruneIndex(folders);
        } catch (const std::exception& e) {
            // The app is left out all the same; the next lookup tries again.
            printer.warning({"Failed to drop removed apps from the store index"}, &e);
        }
    }
    return apps;
}

std::vector<InstalledApp> installedApps(const std::vector<AppID>& ids, bool fullJSON,
                                        const std::function<void(const AppID&)>& unresolved,
                                        const StoreFolders& folders, const Printer& printer) {
    std::vector<InstalledApp> apps = installedAppsMatching(ids, fullJSON, folders, printer);
    bool missing = false;
    // Checks the ids against the finished records; an id given twice and not found is reported
    // twice.
    for (const AppID& id : ids) {
        const bool found = std::any_of(apps.begin(), apps.end(), [&](const InstalledApp& a) {
            return id.isAdamID() ? a.adamID == id.adam() : a.bundleID == id.bundle();
        });
        if (!found) {
            missing = true;
            if (unresolved)
                unresolved(id);
        }
    }
    if (!ids.empty() && !missing)
        return apps;
    // autoIndex needs all known apps, not just the matches: given only the matches, it would warn
    // about and index again every other app already in the index.
    autoIndex(ids.empty() ? apps : installedAppsMatching({}, false, folders, printer), folders,
              printer);
    // Comes after autoIndex, so that records with ADAM ID 0 still count as known there.
    if (ids.empty())
        std::erase_if(apps, [](const InstalledApp& a) { return a.adamID == 0; });
    return apps;
}

}  // namespace tovra::store
