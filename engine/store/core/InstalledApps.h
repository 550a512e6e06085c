#pragma once

// The store apps installed on this system. The installed apps come from the app catalogue the
// uninstaller reads (desktop entries, AppImages, Flatpaks, packages); one is a store app when it
// carries a store receipt. A small index of their attributes, kept under the cache folder, is
// what lookups ask, and the auto-indexing pass adds receipt-holding apps it does not know yet.

#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/runner/uninstall/AppCatalog.h"
#include "engine/store/core/AppID.h"
#include "engine/store/core/InstalledApp.h"
#include "engine/store/core/Printer.h"

namespace tovra::store {

inline constexpr const char* kNoAutoIndexVariable = "TOVRA_STORE_NO_AUTO_INDEX";

struct StoreFolders {
    engine::AppFolders apps;
    std::filesystem::path index;  // the index file

    // The user's folders and the system's, the index under Tovra's cache folder.
    static StoreFolders system();
    // Where installed store apps are sought, in order.
    std::vector<std::filesystem::path> applicationsFolders() const;
    // Those of them where app folders ("<Name>.app") are installed, walked for receipts; the
    // others hold desktop entries and Flatpak installations, which the app catalogue reads.
    std::vector<std::filesystem::path> bundleFolders() const;
};

// Where a bundle keeps its receipt: Contents/_MASReceipt/receipt inside a folder bundle;
// _MASReceipt/<name>/receipt beside a one-file bundle (an AppImage, a desktop entry).
std::filesystem::path receiptPath(const std::filesystem::path& bundle);

// The bundles of installed apps that hold a receipt of at least one byte: the app folders met
// walking the bundle folders (hidden ones left out, none looked for inside another app), in
// walk order, then the other bundles of the app catalogue.
std::vector<std::string> receiptHoldingBundles(const StoreFolders& folders);

// Adds (or renews) the index entry of the bundle at `path`, from its receipt, with the identity
// of the bundle it read. Safe against concurrent indexers of this and other processes; the file
// is replaced whole.
void indexApp(const std::string& path, const StoreFolders& folders);

// Whether the index records the bundle now at `path` as a store app it installed or found: an
// entry for the path whose recorded identity is the bundle's (an entry without one, of an older
// index, only needs its bundle there).
bool recordedInIndex(const std::string& path, const StoreFolders& folders);

// Whether the pass runs, from the variable's value (absent: on).
bool autoIndexingEnabled(const char* value);

// Indexing started in the background, finished before the process ends.
class BackgroundWork {
  public:
    static BackgroundWork& shared();
    void start(std::function<void()> work);
    void waitAll();

  private:
    std::mutex mutex_;
    std::vector<std::jthread> threads_;
};

// Warns about each receipt-holding app not among `known` and indexes it in the background.
// Returns the paths handed to indexing.
std::vector<std::string> autoIndex(const std::vector<InstalledApp>& known,
                                   const StoreFolders& folders,
                                   const Printer& printer = storePrinter());

// The index's apps matching any of the ids (every app with an ADAM ID when none), sorted by
// name; with fullJSON every attribute, else the five the records read. An app whose bundle is
// gone, or is another one than was indexed (moved to the Trash, replaced), is left out and
// dropped from the index; a failure to rewrite the index is warned about.
std::vector<InstalledApp> installedAppsMatching(const std::vector<AppID>& ids, bool fullJSON,
                                                const StoreFolders& folders,
                                                const Printer& printer = storePrinter());

// The lookup the commands use: reports each id that matched nothing through `unresolved`,
// runs the auto-indexing pass when something may be missing, and leaves apps without an ADAM
// ID out of a lookup of all apps.
std::vector<InstalledApp> installedApps(const std::vector<AppID>& ids, bool fullJSON,
                                        const std::function<void(const AppID&)>& unresolved,
                                        const StoreFolders& folders = StoreFolders::system(),
                                        const Printer& printer = storePrinter());

}  // namespace tovra::store
