/*
 * Implements the state changes behind the terminal view: cursor and scrolling, filters, overview
 * sizes, saved views and the cancelling of background writes. entriesAll and largeFilesAll are the
 * full lists, while entries and largeFiles are filtered copies, so a change to a full list has to
 * be followed by applyEntryFilter or applyLargeFilter, which also bring the cursor back into
 * range. Overview rows take their size from memory first and from the store second; a negative
 * size marks a row not yet measured. cachePublications keeps one publication per path, through
 * which a write is cancelled when its path is affected.
 */
#include "engine/analyze/tui/Model.h"

#include <algorithm>
#include <cctype>

#include "base/Utf8.h"
#include "engine/analyze/DisplayText.h"
#include "engine/analyze/LiveScan.h"
#include "engine/analyze/LocalSnapshots.h"
#include "engine/analyze/Overview.h"
#include "engine/analyze/OverviewStore.h"
#include "engine/analyze/ScanCache.h"
#include "platform/DiskSpace.h"

namespace tovra::analyze::tui {
namespace {

// An unknown height gives 12 rows. Otherwise the result stays within 1 to 30: with 6 lines
// reserved, a height of 24 gives 18, 40 gives 30 and 5 gives 1.
int rowsFor(int height, int reserved) {
    if (height <= 0)
        return 12;
    return std::clamp(height - reserved, 1, 30);
}

// Strictly below: equal paths do not count. The slash added to outer keeps "/ab" from passing as a
// child of "/a", and a root of "/" is used as it stands.
bool liesUnder(const std::string& inner, const std::string& outer) {
    if (outer.empty())
        return false;
    const std::string prefix = outer.back() == '/' ? outer : outer + "/";
    return inner.size() > prefix.size() && inner.compare(0, prefix.size(), prefix) == 0;
}

// Brings the cursor into the list, then scrolls just enough to show it. With 50 rows, 10 visible,
// selected 25 and offset 0, the offset becomes 16 and rows 16 to 25 show. visible must be at least
// 1, which rowsFor guarantees.
void clamp(int& selected, int& offset, int rows, int visible) {
    if (rows == 0) {
        selected = 0;
        offset = 0;
        return;
    }
    selected = std::clamp(selected, 0, rows - 1);
    // Limits the offset so that a list that has become shorter still fills the screen where it
    // can: 12 rows with 10 visible allow an offset of at most 2.
    offset = std::clamp(offset, 0, std::max(0, rows - visible));
    if (selected < offset)
        offset = selected;
    if (selected >= offset + visible)
        offset = selected - visible + 1;
}

// The name comes from a callable because the text shown for a row can differ from its stored name.
// An empty query copies the whole list.
template <typename T, typename Name>
std::vector<T> filterByQuery(const std::vector<T>& all, const std::string& query, Name name) {
    if (query.empty())
        return all;
    std::vector<T> kept;
    for (const T& item : all)
        if (filterMatches(name(item), item.Path, query))
            kept.push_back(item);
    return kept;
}

}  // namespace

int visibleEntryRows(int height) {
    return rowsFor(height, 6);
}
int visibleLargeRows(int height) {
    return rowsFor(height, 5);
}

bool filterMatches(const std::string& name, const std::string& path, const std::string& query) {
    const std::string q = base::asciiLower(query);
    return base::asciiLower(name).find(q) != std::string::npos ||
           base::asciiLower(displayPath(path)).find(q) != std::string::npos;
}

bool pathsRelated(const std::string& a, const std::string& b) {
    return a == b || liesUnder(a, b) || liesUnder(b, a);
}

void markRemovedOverviewRowsPending(std::vector<DirEntry>& rows,
                                    const std::vector<std::string>& removedPaths) {
    for (DirEntry& row : rows)
        for (const std::string& removed : removedPaths)
            if (pathsRelated(row.Path, removed)) {
                // -1 is the mark for not measured. The state is reset too, so that an earlier
                // partial result does not stay attached to the row.
                row.Size = -1;
                row.State = ScanState::complete;
                break;
            }
}

// Also works with no scan running, when the hook is empty. The rows found so far stay in
// entriesAll; only the bookkeeping of the live list is dropped.
void Model::cancelLiveScan() {
    if (liveScanCancel)
        liveScanCancel();
    liveScanID = 0;
    liveScanCancel = nullptr;
    liveScanEvents.reset();
    liveScanningPaths.clear();
    liveEntryIndex.clear();
    liveEntriesDirty = false;
    autoSortLiveEntries = false;
}

std::string Model::summary() const {
    return scanSummary(totalSize, scanState);
}

// A simulator named "Phone" with runtime "17.0" in folder "1A2B3C4D-99" shows as "Phone · 17.0 ·
// 1A2B3C4D". The start of the folder name helps tell devices with equal names apart. Without a
// known name, the folder name is shown unchanged.
std::string Model::entryDisplayName(const DirEntry& entry) const {
    const auto known = simulators.find(entry.Path);
    if (known == simulators.end() || known->second.name.empty() || !isSimulatorEntry(entry))
        return entry.Name;
    std::string name = known->second.name;
    if (!known->second.runtime.empty())
        name += " · " + known->second.runtime;
    return name + " · " + entry.Name.substr(0, 8);
}

void Model::resetCounters() {
    progress = std::make_shared<ScanProgress>();
}

void Model::hydrateOverviewEntries() {
    entriesAll = createOverviewEntries();
    for (DirEntry& row : entriesAll) {
        // Its size depends on file ages, so no stored size stands for it.
        if (isOldDownloadsOverviewPath(row.Path))
            continue;
        if (const auto known = overviewSizeCache.find(row.Path); known != overviewSizeCache.end()) {
            row.Size = known->second;
            continue;
        }
        if (const auto stored = loadOverviewCachedMeasurement(row.Path)) {
            row.Size = stored->size;
            row.State = stored->partial ? ScanState::partial : ScanState::complete;
            // Only complete sizes go into memory. A partial one is shown, but the next call reads
            // the store again and may find a better value.
            if (!stored->partial)
                overviewSizeCache[row.Path] = stored->size;
        }
    }
    // The filter is cleared before it is applied, so the rebuilt overview starts with all its rows
    // in entries.
    entryFilter.clear();
    entryFiltering = false;
    applyEntryFilter();
    totalSize = 0;
    bool partial = false;
    for (const DirEntry& row : entriesAll) {
        // An unmeasured row adds nothing to the total but makes it partial: sizes 10, -1 and 5
        // give 15 with the state partial.
        totalSize += std::max<std::int64_t>(row.Size, 0);
        partial = partial || row.Size < 0 || row.State != ScanState::complete;
    }
    scanState = partial ? ScanState::partial : ScanState::complete;
    scanTransient = false;
    ensureVisibleOverviewSelection();
}

// The selected index is not moved with its row, so after sorting the cursor may be on another
// entry at the same position.
void Model::sortOverviewEntriesBySize() {
    sortBySizePath(entriesAll);
    applyEntryFilter();
    ensureVisibleOverviewSelection();
}

std::shared_ptr<ScanPublication> Model::newBackgroundCacheWrite(const Context& ctx,
                                                                const std::string& path) {
    // The earlier write for this path is cancelled before it is replaced, since the map would no
    // longer hold a handle to it.
    if (const auto old = cachePublications.find(path); old != cachePublications.end())
        old->second->cancel();
    // The publication gets a child context of its own, so cancelling one path leaves others under
    // the same ctx running.
    auto publication = std::make_shared<ScanPublication>(ctx.withCancel(), true);
    cachePublications[path] = publication;
    return publication;
}

void Model::cancelBackgroundCacheWrites(const std::vector<std::string>& paths) {
    for (auto it = cachePublications.begin(); it != cachePublications.end();) {
        // Related works in both directions: a change to "/a/b" cancels the write for "/a", whose
        // total includes it, and the one for "/a/b/c".
        const bool related =
            paths.empty() || std::any_of(paths.begin(), paths.end(), [&](const std::string& p) {
                return pathsRelated(it->first, p);
            });
        if (related) {
            it->second->cancel();
            it = cachePublications.erase(it);
        } else {
            ++it;
        }
    }
}

Model newModel(const std::string& path, bool overview) {
    Model m;
    m.path = path;
    // If the free space cannot be read, diskFree stays 0.
    if (const auto space = platform::readDiskSpace(path))
        m.diskFree = static_cast<std::int64_t>(space->available);
    m.scanning = !overview;
    m.isOverview = overview;
    m.snapshotRunner = runLocalSnapshotCommand;
    if (overview) {
        m.hydrateOverviewEntries();
        // Hydrating may already have moved the cursor. It goes back to the top here, and the call
        // below then moves it on if that row is hidden.
        m.selected = 0;
        m.offset = 0;
        const bool pending = std::any_of(m.entriesAll.begin(), m.entriesAll.end(),
                                         [](const DirEntry& e) { return e.Size < 0; });
        m.overviewScanning = pending;
        m.status = pending ? "Checking system folders..." : "Ready";
        m.ensureVisibleOverviewSelection();
    } else if (const auto raw = loadRawCacheFromDisk(path); raw && raw->TotalFiles > 0) {
        // Keeps the file count of an earlier scan of this folder; a missing or empty cache entry
        // leaves it at 0.
        m.lastTotalFiles = raw->TotalFiles;
    }
    return m;
}

// Starts from the existing entry, if there is one, so its cursor, offsets and IsOverview survive
// while the scan's fields are overwritten.
HistoryEntry historyEntryFromScanResult(const std::string& path, bool needsRefresh,
                                        const ScanResult& result, const HistoryEntry* existing) {
    HistoryEntry h;
    if (existing)
        h = *existing;
    h.Path = path;
    h.State = result.State;
    h.Entries = result.Entries;
    h.LargeFiles = result.LargeFiles;
    h.TotalSize = result.TotalSize;
    h.TotalFiles = result.TotalFiles;
    // A partial result asks for a refresh only if its cause may pass. One that is partial for a
    // lasting reason is kept, as scanning again would give the same.
    h.NeedsRefresh = needsRefresh || result.State == ScanState::unavailable ||
                     (result.State == ScanState::partial && result.transientFailure);
    return h;
}

std::vector<DirEntry> visibleRows(const std::vector<DirEntry>& rows) {
    std::vector<DirEntry> out;
    for (const DirEntry& row : rows)
        if (!row.hiddenWhenEmpty())
            out.push_back(row);
    return out;
}

// Leaves a cursor that is already on a visible row alone, and otherwise takes the first visible
// one. If every row is hidden, selected does not change.
void Model::ensureVisibleOverviewSelection() {
    if (!atOverviewRoot() || entries.empty())
        return;
    const auto rows = static_cast<int>(entries.size());
    if (selected >= 0 && selected < rows &&
        !entries[static_cast<std::size_t>(selected)].hiddenWhenEmpty())
        return;
    for (int i = 0; i < rows; ++i)
        if (!entries[static_cast<std::size_t>(i)].hiddenWhenEmpty()) {
            selected = i;
            return;
        }
}

// Moves by one step only; any other delta is ignored. At the overview root hidden rows are passed
// over: with row 1 hidden, moving down from 0 lands on 2.
void Model::moveEntrySelection(int delta) {
    if (entries.empty() || (delta != -1 && delta != 1))
        return;
    const auto rows = static_cast<int>(entries.size());
    int candidate = selected + delta;
    if (atOverviewRoot())
        while (candidate >= 0 && candidate < rows &&
               entries[static_cast<std::size_t>(candidate)].hiddenWhenEmpty())
            candidate += delta;
    // No visible row remains in that direction, so the cursor stays where it was.
    if (candidate < 0 || candidate >= rows)
        return;
    // A moved cursor must not have its row re-sorted away from under it.
    if (scanning && !showLargeFiles && liveSortMode == 1)
        autoSortLiveEntries = false;
    selected = candidate;
    // Scrolls by as little as needed: with 10 visible rows and offset 0, moving down to row 10
    // makes the offset 1.
    const int visible = visibleEntryRows(height);
    if (delta > 0 && candidate >= offset + visible)
        offset = candidate - visible + 1;
    if (delta < 0 && candidate < offset)
        offset = candidate;
}

void Model::clampEntrySelection() {
    clamp(selected, offset, static_cast<int>(entries.size()), visibleEntryRows(height));
}

void Model::clampLargeSelection() {
    clamp(largeSelected, largeOffset, static_cast<int>(largeFiles.size()),
          visibleLargeRows(height));
}

void Model::applyEntryFilter() {
    // Matches against the displayed name, so a simulator folder can be found by its device name.
    entries = filterByQuery(entriesAll, entryFilter,
                            [this](const DirEntry& e) { return entryDisplayName(e); });
    clampEntrySelection();
}

void Model::applyLargeFilter() {
    largeFiles =
        filterByQuery(largeFilesAll, largeFilter, [](const FileEntry& f) { return f.Name; });
    clampLargeSelection();
}

// The path may be in either list, in both or in neither. Only a row of entriesAll lowers the
// total; a file listed just among the large files leaves it unchanged.
void Model::removePathFromView(const std::string& removed) {
    if (removed.empty())
        return;
    std::int64_t removedSize = 0;
    const auto row = std::find_if(entriesAll.begin(), entriesAll.end(),
                                  [&](const DirEntry& e) { return e.Path == removed; });
    if (row != entriesAll.end()) {
        removedSize = std::max<std::int64_t>(row->Size, 0);
        entriesAll.erase(row);
    }
    // Erasing a row shifts the positions of those after it, so the stored indices can no longer be
    // used.
    liveEntryIndex.clear();
    const auto file = std::find_if(largeFilesAll.begin(), largeFilesAll.end(),
                                   [&](const FileEntry& f) { return f.Path == removed; });
    if (file != largeFilesAll.end())
        largeFilesAll.erase(file);
    // Held at zero in case the row is larger than the recorded total: 5 minus 8 gives 0.
    if (removedSize > 0)
        totalSize = std::max<std::int64_t>(totalSize - removedSize, 0);
    applyEntryFilter();
    applyLargeFilter();
}

}  // namespace tovra::analyze::tui
