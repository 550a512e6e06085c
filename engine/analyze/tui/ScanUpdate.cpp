/*
 * Feeds the answers of background work into the Model and returns the Command that should follow.
 * A live scan is a chain: newLiveScanRequest sets the id, applyLiveScanStart fills the rows, and
 * each accepted event asks for the next one until the scan is done. Scan and simulator messages
 * must match the model's current id and path, so a late answer cannot change another folder's
 * view. The overview instead keeps a set of running measurements, and each one that ends makes
 * room for scheduleOverviewScans to start another.
 */
#include "engine/analyze/tui/ScanUpdate.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "engine/analyze/DisplayText.h"
#include "engine/analyze/FolderSizing.h"
#include "engine/analyze/Simulators.h"

namespace tovra::analyze::tui {
namespace {

using Kind = Command::Kind;
constexpr auto kSimulatorProbeLimit = std::chrono::seconds(3);

// Empty when the cursor is on no row, which reselect takes as nothing to look for.
std::string selectedPath(const Model& m) {
    if (m.selected < 0 || m.selected >= static_cast<int>(m.entries.size()))
        return "";
    return m.entries[static_cast<std::size_t>(m.selected)].Path;
}

// Puts the cursor back on the row with this path after the rows were replaced, sorted or filtered.
// When the path is empty or no longer listed, the old index stays and is only clamped.
void reselect(Model& m, const std::string& path) {
    if (!path.empty())
        for (std::size_t i = 0; i < m.entries.size(); ++i)
            if (m.entries[i].Path == path) {
                m.selected = static_cast<int>(i);
                break;
            }
    m.clampEntrySelection();
}

bool accepted(const Model& m, std::uint64_t id, const std::string& path) {
    // An id of 0 is refused even if the model holds 0 too, so a message without a real id cannot
    // match.
    return id != 0 && id == m.liveScanID && path == m.path;
}

std::string scanningStatus(const Model& m) {
    return "Scanning " + displayPath(m.path) + "...";
}

ScanResult withVisibleRows(ScanResult result) {
    result.Entries = visibleRows(result.Entries);
    return result;
}

// The folder's rows and totals become those of a whole result; both filters apply again.
void showResult(Model& m, const ScanResult& visible, bool needsRefresh) {
    m.entriesAll = visible.Entries;
    m.largeFilesAll = visible.LargeFiles;
    m.totalSize = visible.TotalSize;
    m.scanState = visible.State;
    m.scanTransient = visible.transientFailure;
    m.totalFiles = visible.TotalFiles;
    m.viewNeedsRefresh = needsRefresh;
    m.applyEntryFilter();
    m.applyLargeFilter();
}

void keepInCache(Model& m, const std::string& path, bool needsRefresh, const ScanResult& result) {
    // Looked up before m.cache[path] can insert a blank entry, so null below really means that the
    // path was not cached yet.
    const auto existing = m.cache.find(path);
    m.cache[path] = historyEntryFromScanResult(
        path, needsRefresh, result, existing == m.cache.end() ? nullptr : &existing->second);
}

// The caller adds what is to be written: finishLiveScan the result and, for a complete scan, the
// overview size; applyScanResult only the size.
Command backgroundWrite(Model& m, const std::string& path) {
    Command cmd{Kind::backgroundWrite, {path}};
    cmd.publications = {m.newBackgroundCacheWrite(Context::background(), path)};
    return cmd;
}

// One row replaced (or added) through the path index; sorting and filtering wait for the
// next tick so a burst of events costs one sort.
void applyLiveChildSize(Model& m, bool final, const DirEntry& entry, const ScanResult& result) {
    // One incomplete child makes the whole folder partial. finishLiveScan later replaces this
    // state with that of the whole result.
    if (final && entry.State != ScanState::complete)
        m.scanState = ScanState::partial;
    if (final)
        m.liveScanningPaths.erase(entry.Path);
    // Sorting clears the index because the rows change places; the first event after a sort builds
    // it again.
    if (m.liveEntryIndex.empty())
        for (std::size_t i = 0; i < m.entriesAll.size(); ++i)
            m.liveEntryIndex[m.entriesAll[i].Path] = i;
    // Stands for a row that was not listed yet; it counts as 0 in the total below.
    std::int64_t oldSize = -1;
    const bool unfiltered = m.entryFilter.empty();
    if (const auto at = m.liveEntryIndex.find(entry.Path); at != m.liveEntryIndex.end()) {
        oldSize = m.entriesAll[at->second].Size;
        m.entriesAll[at->second] = entry;
        // Without a filter both lists hold the same rows in the same order.
        if (unfiltered && at->second < m.entries.size() && m.entries[at->second].Path == entry.Path)
            m.entries[at->second] = entry;
        else if (unfiltered)
            m.entries = m.entriesAll;
    } else {
        // Taken before push_back, so the old length is the position of the new row.
        m.liveEntryIndex[entry.Path] = m.entriesAll.size();
        m.entriesAll.push_back(entry);
        // entriesAll has already grown by one here. The single append is enough only if both lists
        // were equally long before; otherwise the whole list is copied.
        if (unfiltered && m.entries.size() + 1 == m.entriesAll.size())
            m.entries.push_back(entry);
        else if (unfiltered)
            m.entries = m.entriesAll;
    }
    // Only the change is added, with unknown sizes as 0: a row going from -1 to 500 adds 500, and
    // from 500 to 700 adds another 200.
    m.totalSize += std::max<std::int64_t>(entry.Size, 0) - std::max<std::int64_t>(oldSize, 0);
    // Progress events come with an empty ScanResult, so the file count grows only when a child is
    // done.
    if (final && result.TotalFiles > 0)
        m.totalFiles += result.TotalFiles;
    // Entering the child later shows these rows at once and measures it again.
    if (final && (!result.Entries.empty() || !result.LargeFiles.empty() || result.TotalSize > 0 ||
                  result.TotalFiles > 0))
        keepInCache(m, entry.Path, true, withVisibleRows(result));
    // The row is in place but perhaps out of order; flushLiveEntryUpdates reads this flag at the
    // next tick.
    m.liveEntriesDirty = true;
    m.clampEntrySelection();
    m.status = scanningStatus(m);
}

Command finishLiveScan(Model& m, const ScanResult& result) {
    // Both this and the path below are read before the scan state and the rows are replaced. In
    // mode 1 with automatic sorting still on, the finished list is shown from its top; otherwise
    // the cursor follows its row.
    const bool cursorFree = m.liveSortMode == 1 && m.autoSortLiveEntries;
    const std::string keep = selectedPath(m);
    m.scanning = false;
    m.liveScanCancel = nullptr;  // the scan has ended; nothing is left to stop
    m.cancelLiveScan();
    const ScanResult visible = withVisibleRows(result);
    showResult(m, visible, false);
    if (cursorFree) {
        m.selected = 0;
        m.offset = 0;
    } else {
        reselect(m, keep);
    }
    keepInCache(m, m.path, false, visible);
    Command cmd = backgroundWrite(m, m.path);
    cmd.save = visible;
    // Only a complete size above 0 reaches the overview, so a partial one cannot pass there for
    // the size of the folder.
    if (m.scanState == ScanState::complete && m.totalSize > 0) {
        m.overviewSizeCache[m.path] = m.totalSize;
        cmd.storeOverviewSize = m.totalSize;
    }
    m.status = m.summary();
    return cmd;
}

}  // namespace

Command initialize(Model& m) {
    if (!m.atOverviewRoot())
        return {Kind::scan, {m.path}, {}, true};
    // The snapshot probe travels on the same command, even when there is nothing to measure. Its
    // id lets applyLocalSnapshot drop the answer of an older probe.
    Command cmd = scheduleOverviewScans(m);
    cmd.probeSnapshots = true;
    cmd.id = m.snapshotProbeID;
    return cmd;
}

std::pair<std::uint64_t, std::shared_ptr<ScanPublication>> newLiveScanRequest(Model& m) {
    m.cancelLiveScan();
    const std::uint64_t id = nextLiveScanID();
    auto publication = std::make_shared<ScanPublication>(Context::background().withCancel(), true);
    m.liveScanID = id;
    // The callback shares ownership of the publication, so the request can be cancelled even
    // before applyLiveScanStart swaps in the callback of the started scan.
    m.liveScanCancel = [publication] { publication->cancel(); };
    return {id, publication};
}

Command applyLiveScanStart(Model& m, const LiveScanStartMsg& msg) {
    if (!accepted(m, msg.id, msg.path)) {
        // The model will not store the callback of an outdated start, so the scan behind it has to
        // be stopped here.
        if (msg.cancel)
            msg.cancel();
        return {};
    }
    if (msg.err) {
        m.cancelLiveScan();
        m.scanning = false;
        m.status = "Scan failed: " + msg.err->message;
        return {};
    }
    m.liveScanCancel = msg.cancel;
    m.liveScanEvents = msg.events;
    m.liveScanningPaths = {msg.scanningPaths.begin(), msg.scanningPaths.end()};
    m.autoSortLiveEntries = true;
    // Read while the old rows are still listed. Mode 1 uses no path, which leaves the cursor at
    // the top, where the sort puts it.
    const std::string keep = m.liveSortMode == 0 ? selectedPath(m) : "";
    m.entriesAll = msg.entries;
    m.largeFilesAll = msg.largeFiles;
    m.totalSize = msg.totalSize;
    m.scanState = msg.state;
    m.totalFiles = msg.totalFiles;
    m.viewNeedsRefresh = false;
    m.scanning = true;
    m.status = scanningStatus(m);
    // Applies the entry filter as well, so only the filter of the large files is left to do by
    // hand.
    sortLiveEntriesForActiveMode(m);
    m.applyLargeFilter();
    reselect(m, keep);
    return {Kind::waitLiveEvent};
}

Command applyLiveScanEvent(Model& m, const LiveScanEventMsg& msg) {
    // Returning an empty command instead of waitLiveEvent ends the chain of an outdated scan.
    if (!accepted(m, msg.id, msg.path) || !m.liveScanEvents)
        return {};
    switch (msg.kind) {
        case LiveEventKind::childProgress:
            applyLiveChildSize(m, false, msg.entry, ScanResult{});
            break;
        case LiveEventKind::childDone:
            applyLiveChildSize(m, true, msg.entry, msg.result);
            break;
        case LiveEventKind::scanDone:
            return finishLiveScan(m, msg.result);
        case LiveEventKind::childFailed: {
            // The child is handled as finished with an empty result: it leaves the set of paths
            // being scanned, adds no files, and puts nothing in the cache.
            ScanResult failed;
            failed.State = ScanState::unavailable;
            applyLiveChildSize(m, true, msg.entry, failed);
            // Set after applyLiveChildSize, which writes the scanning status itself and would hide
            // the error.
            m.status = "Scan failed: " + (msg.err ? msg.err->message : std::string("unknown"));
            break;
        }
    }
    return {Kind::waitLiveEvent};
}

// Takes a whole result at once. A stale one is shown immediately and followed by a fresh scan, a
// current one ends the scan, and an error leaves the rows as they were.
Command applyScanResult(Model& m, const ScanResultMsg& msg) {
    if (!accepted(m, msg.id, msg.path))
        return {};
    m.cancelLiveScan();
    m.scanning = false;
    if (msg.err) {
        m.status = "Scan failed: " + msg.err->message;
        return {};
    }
    const std::string keep = selectedPath(m);
    const ScanResult visible = withVisibleRows(msg.result);
    showResult(m, visible, msg.stale);
    reselect(m, keep);
    keepInCache(m, m.path, msg.stale, visible);
    if (!msg.stale) {
        Command cmd;
        // Already cached on disk; only the overview's store learns the size.
        if (m.scanState == ScanState::complete && m.totalSize > 0) {
            m.overviewSizeCache[m.path] = m.totalSize;
            // The command's save field stays unset, unlike in finishLiveScan, so only the size
            // goes along.
            cmd = backgroundWrite(m, m.path);
            cmd.storeOverviewSize = m.totalSize;
        }
        m.status = m.summary();
        return cmd;
    }
    m.status = "Loaded cached data for " + displayPath(m.path) + ", refreshing...";
    m.scanning = true;
    // Copied before resetCounters. A count of 0 does not replace an older, useful one.
    if (m.totalFiles > 0)
        m.lastTotalFiles = m.totalFiles;
    m.resetCounters();
    return {Kind::scanFresh, {m.path}, {}, true};
}

void flushLiveEntryUpdates(Model& m) {
    if (!m.liveEntriesDirty)
        return;
    m.liveEntriesDirty = false;
    // Sorting clears the dirty flag, applies the filter and places the cursor, so nothing is left
    // to do after it.
    if (m.autoSortLiveEntries) {
        sortLiveEntriesForActiveMode(m);
        return;
    }
    // The cursor was moved: new rows stay in arrival order below, nothing jumps under it.
    const std::string keep = selectedPath(m);
    m.applyEntryFilter();
    reselect(m, keep);
}

void sortLiveEntriesForActiveMode(Model& m) {
    const bool continuous = m.liveSortMode == 0;
    // Has to be read before the filter rebuilds the list, since afterwards the index may point at
    // another row.
    const std::string keep = continuous ? selectedPath(m) : "";
    sortBySizePath(m.entriesAll);
    // Every position may have changed; applyLiveChildSize rebuilds the index when it next needs
    // it.
    m.liveEntryIndex.clear();
    m.liveEntriesDirty = false;
    m.applyEntryFilter();
    if (continuous) {
        reselect(m, keep);
    } else {
        m.selected = 0;
        m.offset = 0;
    }
}

// Starts measurements for rows of unknown size (below 0) that are not being measured yet, up to
// the limit. With 6 running and 5 more rows waiting, it picks 2 and leaves 3 for later calls.
Command scheduleOverviewScans(Model& m) {
    if (!m.atOverviewRoot())
        return {};
    const std::size_t running = m.overviewScanningSet.size();
    if (running >= maxOverviewMeasurements) {
        // No slot is free. Each measurement that ends while the overview is shown calls this again
        // through applyOverviewSize.
        m.overviewScanning = true;
        return {};
    }
    // Holds pointers into entriesAll, so that list must not grow or be reordered before the last
    // use below.
    std::vector<const DirEntry*> picked;
    for (const DirEntry& row : m.entriesAll) {
        if (picked.size() + running >= maxOverviewMeasurements)
            break;
        if (row.Size < 0 && !m.overviewScanningSet.count(row.Path))
            picked.push_back(&row);
    }
    // Also counts rows whose measurement is still running, so the number left can be larger than
    // the number picked.
    const auto pending = std::count_if(m.entriesAll.begin(), m.entriesAll.end(),
                                       [](const DirEntry& e) { return e.Size < 0; });
    // A slot is free but nothing was picked, so each row still without a size is already being
    // measured. Sorting waits until no such row is left, which keeps the rows in place while sizes
    // arrive.
    if (picked.empty()) {
        m.overviewScanning = running > 0;
        if (pending > 0)
            return {};
        m.sortOverviewEntriesBySize();
        m.status = "Ready";
        return {};
    }
    Command cmd{Kind::measureOverview, {}, {}, true};
    for (const DirEntry* row : picked) {
        auto publication =
            std::make_shared<ScanPublication>(Context::background().withCancel(), true);
        // The set and the command hold the same publication; applyOverviewSize compares the two to
        // recognise its answer.
        m.overviewScanningSet[row->Path] = publication;
        cmd.paths.push_back(row->Path);
        cmd.publications.push_back(publication);
    }
    m.overviewScanning = true;
    const std::string left = std::to_string(pending) + " left";
    m.status = picked.size() == 1
                   ? "Scanning " + picked[0]->Name + "..., " + left
                   : "Scanning " + std::to_string(picked.size()) + " directories..., " + left;
    return cmd;
}

Command applyOverviewSize(Model& m, const OverviewSizeMsg& msg) {
    const auto running = m.overviewScanningSet.find(msg.Path);
    // A path can be cancelled and then measured again. Comparing the publication as well as the
    // path drops the answer of the earlier run.
    if (running == m.overviewScanningSet.end() || running->second != msg.publication)
        return {};
    m.overviewScanningSet.erase(running);
    // Kept even when the user has left the overview, so the measurement is not lost; only the rows
    // below need the overview on screen.
    if (!msg.err)
        m.overviewSizeCache[msg.Path] = msg.Size;
    if (!m.atOverviewRoot())
        return {};
    std::string name;
    const auto row = std::find_if(m.entriesAll.begin(), m.entriesAll.end(),
                                  [&](const DirEntry& e) { return e.Path == msg.Path; });
    if (row != m.entriesAll.end()) {
        row->Size = msg.Size;
        // Without an error the row is complete. With one, a size of 0 means unavailable, while
        // 4096 is kept as a partial size.
        row->State = !msg.err        ? ScanState::complete
                     : msg.Size <= 0 ? ScanState::unavailable
                                     : ScanState::partial;
        name = row->Name;
    }
    m.applyEntryFilter();
    // Added up anew from all rows. One that is unknown or incomplete adds what it has and makes
    // the whole overview partial.
    m.totalSize = 0;
    bool partial = false;
    for (const DirEntry& e : m.entriesAll) {
        m.totalSize += std::max<std::int64_t>(e.Size, 0);
        partial = partial || e.Size < 0 || e.State != ScanState::complete;
    }
    m.scanState = partial ? ScanState::partial : ScanState::complete;
    m.ensureVisibleOverviewSelection();
    if (msg.err) {
        // The row is not listed or has no name, so the last path element is used: "/var/lib" gives
        // "lib".
        if (name.empty())
            name = msg.Path.substr(msg.Path.find_last_of('/') + 1);
        m.status = std::string(msg.Size <= 0 ? "Size unavailable" : "Partial size") + ": " + name +
                   " (" + measurementErrorReason(*msg.err) + ")";
    }
    // The slot freed above can be filled at once.
    return scheduleOverviewScans(m);
}

void cancelOverviewScans(Model& m, const std::vector<std::string>& paths) {
    // Erasing frees the slot immediately and makes a late answer fail the lookup in
    // applyOverviewSize. erase returns the next position, so the iterator moves on by itself only
    // in the other branch.
    for (auto it = m.overviewScanningSet.begin(); it != m.overviewScanningSet.end();) {
        const bool related =
            paths.empty() || std::any_of(paths.begin(), paths.end(), [&](const std::string& p) {
                return pathsRelated(it->first, p);
            });
        if (related) {
            it->second->cancel();
            it = m.overviewScanningSet.erase(it);
        } else {
            ++it;
        }
    }
}

void applyLocalSnapshot(Model& m, const LocalSnapshotMsg& msg) {
    if (msg.probeID != m.snapshotProbeID)
        return;
    if (msg.err) {
        // The last count is kept but no longer marked as fresh.
        m.localSnapshotFresh = false;
        return;
    }
    m.localSnapshotCount = msg.count;
    m.localSnapshotFresh = true;
}

Command refreshSimulatorMetadata(Model& m) {
    if (m.simulatorCancel)
        m.simulatorCancel();
    m.simulatorCancel = nullptr;
    // Raised even when no new probe follows, so an answer still under way is refused by
    // applySimulatorMetadata.
    ++m.simulatorProbeID;
    m.simulators.clear();
    if (m.isOverview || m.path != simulatorDevicesPath())
        return {};
    auto probe = std::make_shared<ScanPublication>(
        Context::background().withTimeout(kSimulatorProbeLimit), true);
    m.simulatorCancel = [probe] { probe->cancel(); };
    Command cmd{Kind::probeSimulators, {m.path}};
    cmd.id = m.simulatorProbeID;
    cmd.publications = {probe};
    return cmd;
}

void applySimulatorMetadata(Model& m, const SimulatorMetadataMsg& msg) {
    // The code below can change rows and marks, which must stay as they are while a move to the
    // Trash is being confirmed or carried out.
    if (msg.id != m.simulatorProbeID || msg.path != m.path || m.deleting || m.deleteConfirm)
        return;
    const std::string keep = selectedPath(m);
    m.simulators = msg.devices;
    m.applyEntryFilter();
    reselect(m, keep);
    // Opening and trashing act on the marks, so a mark whose row is no longer listed is dropped.
    std::erase_if(m.multiSelected, [&](const std::string& path) {
        return std::none_of(m.entries.begin(), m.entries.end(),
                            [&](const DirEntry& e) { return e.Path == path; });
    });
}

bool tick(Model& m) {
    // Comes first, so the last live changes are shown even if the timer stops in this very call.
    flushLiveEntryUpdates(m);
    const bool pending = std::any_of(m.entriesAll.begin(), m.entriesAll.end(),
                                     [](const DirEntry& e) { return e.Size < 0; });
    const bool overviewBusy = m.atOverviewRoot() && (m.overviewScanning || pending);
    if (!m.scanning && !m.deleting && !overviewBusy) {
        m.tickRunning = false;
        return false;
    }
    m.spinner = (m.spinner + 1) % 4;
    // Until the first item is counted, the status written by confirmKey stays.
    if (m.deleting && m.deleteCount->load() > 0)
        m.status = "Moving to Trash... " + formatNumber(m.deleteCount->load()) + " items";
    m.tickRunning = true;
    return true;
}

void stopMeasurementsForExit(Model& m) {
    if (m.simulatorCancel)
        m.simulatorCancel();
    m.cancelLiveScan();
    cancelOverviewScans(m);
    m.cancelBackgroundCacheWrites();
    // Everything is cancelled by now. The wait polls every 5 ms and gives up after about half a
    // second, so a measurement that does not end cannot hold up the exit.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    while (activeDuRuns.load() > 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

}  // namespace tovra::analyze::tui
