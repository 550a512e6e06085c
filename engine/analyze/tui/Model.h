#pragma once

// The terminal view's state and the operations on it that navigation, filters and Trash results
// share. One value, owned by the update loop; nothing here touches the terminal or the disk.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/Expected.h"
#include "engine/analyze/ScanRecords.h"
#include "engine/analyze/Simulators.h"

namespace tovra::analyze {
class LiveScanEventStream;
}

namespace tovra::analyze::tui {

// A saved view: where going back returns to, and the last view of each folder met.
struct HistoryEntry {
    ScanState State = ScanState::complete;
    std::string Path;
    std::vector<DirEntry> Entries;
    std::vector<FileEntry> LargeFiles;
    std::int64_t TotalSize = 0;
    std::int64_t TotalFiles = 0;
    int Selected = 0;
    int EntryOffset = 0;
    int LargeSelected = 0;
    int LargeOffset = 0;
    bool NeedsRefresh = false;
    bool IsOverview = false;
};

// Counts the local snapshots of the volume holding a path.
using SnapshotRunner =
    std::function<base::Expected<int, Error>(const Context&, const std::string& volume)>;

struct Model {
    ScanState scanState = ScanState::complete;
    bool scanTransient = false;  // a partial result came from a failure that may not recur
    bool viewNeedsRefresh = false;
    std::string status = "Preparing scan...";
    std::vector<HistoryEntry> history;
    std::map<std::string, HistoryEntry> cache;
    std::int64_t totalFiles = 0;
    std::int64_t lastTotalFiles = 0;
    std::string path;
    bool isOverview = false;
    bool scanning = false;
    bool showLargeFiles = false;

    std::vector<DirEntry> entriesAll;
    std::vector<DirEntry> entries;  // the rows that pass entryFilter
    std::string entryFilter;
    bool entryFiltering = false;
    std::set<std::string> multiSelected;
    int selected = 0;
    int offset = 0;

    std::vector<FileEntry> largeFilesAll;
    std::vector<FileEntry> largeFiles;  // the large files that pass largeFilter
    std::string largeFilter;
    bool largeFiltering = false;
    std::set<std::string> largeMultiSelected;
    int largeSelected = 0;
    int largeOffset = 0;

    std::int64_t totalSize = 0;
    int width = 0;  // the terminal's size, 0 until it is known
    int height = 0;
    int spinner = 0;
    bool tickRunning = false;
    bool overviewScanning = false;
    std::int64_t diskFree = 0;
    int localSnapshotCount = 0;
    bool localSnapshotFresh = false;
    std::uint64_t snapshotProbeID = 0;
    SnapshotRunner snapshotRunner;

    // Complete overview sizes met since the start, the overview rows being measured, and the
    // cache and store writes running in the background; each write is cancelled through its
    // publication when what it describes changes.
    std::map<std::string, std::int64_t> overviewSizeCache;
    std::map<std::string, std::shared_ptr<ScanPublication>> overviewScanningSet;
    std::map<std::string, std::shared_ptr<ScanPublication>> cachePublications;

    // Written by scan workers and the Trash command while the screen reads them.
    std::shared_ptr<ScanProgress> progress = std::make_shared<ScanProgress>();
    std::shared_ptr<std::atomic<std::int64_t>> deleteCount =
        std::make_shared<std::atomic<std::int64_t>>(0);

    bool deleteConfirm = false;
    std::optional<DirEntry> deleteTarget;
    bool deleting = false;

    std::uint64_t liveScanID = 0;
    std::function<void()> liveScanCancel;
    std::shared_ptr<LiveScanEventStream> liveScanEvents;
    std::set<std::string> liveScanningPaths;
    bool liveEntriesDirty = false;
    bool autoSortLiveEntries = false;
    int liveSortMode = 1;  // 0 continuous, 1 freeze-on-move
    // Path -> index in entriesAll; empty means it must be rebuilt before use.
    std::map<std::string, std::size_t> liveEntryIndex;

    // Readable names of the simulator device folders shown, from the probe with this id.
    std::map<std::string, SimulatorInfo> simulators;
    std::uint64_t simulatorProbeID = 0;
    std::function<void()> simulatorCancel;

    // The overview's hidden-row rules only hold at its root.
    bool atOverviewRoot() const { return isOverview && path == "/"; }

    // Stops the scan of the folder shown; its later messages no longer match liveScanID.
    void cancelLiveScan();
    std::string summary() const;
    std::string entryDisplayName(const DirEntry& entry) const;
    // A new scan counts from zero; the old scan's workers keep the counters they were given.
    void resetCounters();

    void moveEntrySelection(int delta);
    void clampEntrySelection();
    void clampLargeSelection();
    void applyEntryFilter();
    void applyLargeFilter();
    void ensureVisibleOverviewSelection();
    void removePathFromView(const std::string& removed);

    void hydrateOverviewEntries();
    void sortOverviewEntriesBySize();
    std::shared_ptr<ScanPublication> newBackgroundCacheWrite(const Context& ctx,
                                                             const std::string& path);
    // No paths: all of them.
    void cancelBackgroundCacheWrites(const std::vector<std::string>& paths = {});
};

Model newModel(const std::string& path, bool overview);

// The view of a scanned folder as it is kept in `cache`; the cursor stays where it was.
HistoryEntry historyEntryFromScanResult(const std::string& path, bool needsRefresh,
                                        const ScanResult& result, const HistoryEntry* existing);

// The rows a result shows: those hidden when empty are left out.
std::vector<DirEntry> visibleRows(const std::vector<DirEntry>& rows);

int visibleEntryRows(int height);
int visibleLargeRows(int height);

// Case-insensitive: the query in the name or in the path as shown (home as "~").
bool filterMatches(const std::string& name, const std::string& path, const std::string& query);

// Equal, or one lies under the other ("a/" and "a" both contain "a/b").
bool pathsRelated(const std::string& a, const std::string& b);

// Rows that a removal touched show as not measured until they are measured again.
void markRemovedOverviewRowsPending(std::vector<DirEntry>& rows,
                                    const std::vector<std::string>& removedPaths);

}  // namespace tovra::analyze::tui
