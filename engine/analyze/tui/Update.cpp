/*
 * Turns keys into changes of the Model and at most one Command for the runtime. updateKey looks at
 * the mode first: a running move to the Trash, then its confirmation, then filter typing, and only
 * then the ordinary keys. Folders are walked through a history stack: enterSelectedDir pushes the
 * current view, goBack pops one, and restoreView puts it on screen. Trashing takes three steps:
 * trashKey asks, confirmKey builds the command, and applyTrashResult removes the rows, marks
 * stored views as outdated and scans again.
 */
#include "engine/analyze/tui/Update.h"

#include <algorithm>

#include "engine/analyze/CacheInvalidation.h"
#include "engine/analyze/DisplayText.h"
#include "engine/analyze/ScanCache.h"
#include "engine/analyze/tui/ScanUpdate.h"

namespace tovra::analyze::tui {
namespace {

using Kind = Command::Kind;

bool isAny(const std::string& key, std::initializer_list<const char*> names) {
    return std::any_of(names.begin(), names.end(), [&](const char* n) { return key == n; });
}

Command withTick(Kind kind, std::string path) {
    // The last field is the command's tick, which asks for the timer that turns the spinner.
    return {kind, {std::move(path)}, {}, true};
}

std::string lastElement(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Removes the last code point, not the last byte.
void popCodePoint(std::string& text) {
    while (!text.empty()) {
        const auto c = static_cast<unsigned char>(text.back());
        text.pop_back();
        // UTF-8 continuation bytes have the form 10xxxxxx, and the loop goes on until another kind
        // of byte is gone. For "é" (C3 A9), A9 is removed and the loop continues; C3 is removed
        // and it stops.
        if ((c & 0xC0) != 0x80)
            return;
    }
}

void clearEntryFilter(Model& m) {
    m.entryFilter.clear();
    m.entryFiltering = false;
    // Runs after the text is emptied, so the hidden rows come back.
    m.applyEntryFilter();
}

void clearLargeFilter(Model& m) {
    m.largeFilter.clear();
    m.largeFiltering = false;
    m.applyLargeFilter();
}

void startScanning(Model& m) {
    m.scanning = true;
    // Saved before the counters are reset, as the size to expect from the next scan; a count of 0
    // leaves the earlier value alone.
    if (m.totalFiles > 0)
        m.lastTotalFiles = m.totalFiles;
    m.resetCounters();
}

Command withSnapshotProbe(Command cmd, const Model& m) {
    cmd.probeSnapshots = true;
    // Must be the current probe id, or applyLocalSnapshot drops the answer. Callers that want a
    // new probe raise the id first.
    cmd.id = m.snapshotProbeID;
    return cmd;
}

// Moves the cursor by one row, whatever the size of delta, and scrolls just enough to keep it in
// view. On an empty list count - 1 is -1, so moving down does nothing.
void moveLarge(Model& m, int delta) {
    const auto count = static_cast<int>(m.largeFiles.size());
    const int visible = visibleLargeRows(m.height);
    if (delta < 0 && m.largeSelected > 0) {
        --m.largeSelected;
        m.largeOffset = std::min(m.largeOffset, m.largeSelected);
    } else if (delta > 0 && m.largeSelected < count - 1) {
        ++m.largeSelected;
        // With 10 visible rows and offset 0, moving to row 10 sets the offset to 1, and row 10
        // becomes the last one shown.
        if (m.largeSelected >= m.largeOffset + visible)
            m.largeOffset = m.largeSelected - visible + 1;
    }
}

Command filterInput(Model& m, const std::string& key, bool large) {
    // References into the model, so the edits below work on whichever of the two filters is in
    // use.
    std::string& filter = large ? m.largeFilter : m.entryFilter;
    bool& typing = large ? m.largeFiltering : m.entryFiltering;
    if (key == "ctrl+c")
        return {Kind::quit};
    if (key == "esc") {
        large ? clearLargeFilter(m) : clearEntryFilter(m);
        m.status = m.summary();
        return {};
    }
    if (key == "enter") {
        // Enter ends the typing but keeps the filter in force, whereas Esc drops both.
        typing = false;
        const std::size_t matches = large ? m.largeFiles.size() : m.entries.size();
        m.status = filter.empty() ? m.summary()
                                  : "Filter " + quotedText(filter) + ", " +
                                        std::to_string(matches) + " matches";
        return {};
    }
    if (key == "backspace" || key == "delete") {
        if (filter.empty())
            return {};
        popCodePoint(filter);
    } else if (!key.empty() && static_cast<unsigned char>(key[0]) >= 0x20 &&
               key.find_first_of(std::string("\x7f", 1)) == std::string::npos &&
               // Special keys are words; typed text never contains one of their names alone.
               !isAny(key,
                      {"up", "down", "left", "right", "tab", "home", "end", "pgup", "pgdown"}) &&
               key.rfind("ctrl+", 0) != 0 && key.rfind("alt+", 0) != 0) {
        // The key is added whole, so a character of several bytes stays together. The unsigned
        // comparison above is needed because UTF-8 lead bytes would be negative in a signed char
        // and look like control characters.
        filter += key;
    } else {
        return {};
    }
    if (large) {
        // A changed filter may hide marked rows, so the marks go too; otherwise a later command
        // could act on items that are not shown.
        m.largeMultiSelected.clear();
        m.applyLargeFilter();
    } else {
        m.multiSelected.clear();
        m.applyEntryFilter();
    }
    return {};
}

Command confirmKey(Model& m, const std::string& key) {
    if (key == "ctrl+c")
        return {Kind::quit};
    if (key == "q" || key == "esc") {
        m.status = "Cancelled";
        m.deleteConfirm = false;
        m.deleteTarget.reset();
        return {};
    }
    // Any other key leaves the question open.
    if (key != "enter")
        return {};
    m.deleteConfirm = false;
    m.deleting = true;
    // Marks take precedence over deleteTarget, which is used only when nothing is marked.
    const auto& marks = m.showLargeFiles ? m.largeMultiSelected : m.multiSelected;
    std::vector<std::string> paths(marks.begin(), marks.end());
    if (paths.empty() && m.deleteTarget)
        paths.push_back(m.deleteTarget->Path);
    // Reset only after its path has been copied.
    m.deleteTarget.reset();
    if (paths.empty()) {
        m.deleting = false;
        m.status = "Nothing to move to Trash";
        return {};
    }
    Command cmd{Kind::trash, paths, {}, true};
    // Known sizes go along with the paths; rows with size 0 or an unknown size are left out. A
    // path in both lists ends with the size from the large files, because that loop runs second.
    for (const auto& e : m.entriesAll)
        if (e.Size > 0 && std::find(paths.begin(), paths.end(), e.Path) != paths.end())
            cmd.sizes[e.Path] = e.Size;
    for (const auto& f : m.largeFilesAll)
        if (f.Size > 0 && std::find(paths.begin(), paths.end(), f.Path) != paths.end())
            cmd.sizes[f.Path] = f.Size;
    m.status = paths.size() == 1 ? "Moving " + lastElement(paths[0]) + " to Trash..."
                                 : "Moving " + std::to_string(paths.size()) + " items to Trash...";
    return cmd;
}

// Throws away what is known about the place shown and measures it again. In the overview that
// means all rows; in a folder, its cache tree and the measurements related to it.
Command refresh(Model& m) {
    m.cancelLiveScan();
    m.multiSelected.clear();
    m.largeMultiSelected.clear();
    m.status = "Refreshing...";
    if (m.atOverviewRoot()) {
        // Must come before scheduleOverviewScans, which skips paths that are still in the running
        // set.
        cancelOverviewScans(m);
        m.cancelBackgroundCacheWrites();
        for (const auto& e : m.entriesAll)
            invalidateCache(e.Path);
        m.overviewSizeCache.clear();
        m.hydrateOverviewEntries();
        m.selected = 0;
        m.offset = 0;
        // A negative size marks a row as unmeasured, which is what scheduleOverviewScans looks
        // for, whatever the rebuilt rows contained.
        for (auto& e : m.entriesAll)
            e.Size = -1;
        m.applyEntryFilter();
        m.totalSize = 0;
        m.overviewScanning = true;
        // An answer to the previous probe no longer matches from here on.
        ++m.snapshotProbeID;
        Command cmd = withSnapshotProbe(scheduleOverviewScans(m), m);
        cmd.tick = true;
        return cmd;
    }
    cancelOverviewScans(m, {m.path});
    // Pending writes are cancelled before the cache is invalidated, so that they do not put the
    // old result back afterwards.
    m.cancelBackgroundCacheWrites({m.path});
    invalidateCacheTree(m.path);
    startScanning(m);
    return withTick(Kind::scanBypassingCache, m.path);
}

// The row under the cursor of the list shown, or none.
std::optional<DirEntry> cursorRow(const Model& m) {
    if (m.showLargeFiles) {
        if (m.largeSelected < 0 || m.largeSelected >= static_cast<int>(m.largeFiles.size()))
            return std::nullopt;
        const FileEntry& f = m.largeFiles[static_cast<std::size_t>(m.largeSelected)];
        // Only name, path and size are filled in. Callers therefore check showLargeFiles before
        // they rely on IsDir or State.
        DirEntry row;
        row.Name = f.Name;
        row.Path = f.Path;
        row.Size = f.Size;
        return row;
    }
    if (m.selected < 0 || m.selected >= static_cast<int>(m.entries.size()))
        return std::nullopt;
    return m.entries[static_cast<std::size_t>(m.selected)];
}

Command openKey(Model& m, bool reveal) {
    // A row under the cursor is required even when the marks decide what is opened.
    const auto row = cursorRow(m);
    if (!row)
        return {};
    const auto& marks = m.showLargeFiles ? m.largeMultiSelected : m.multiSelected;
    const Kind kind = reveal ? Kind::reveal : Kind::open;
    if (marks.empty()) {
        m.status = (reveal ? "Showing " : "Opening ") + row->Name +
                   (reveal ? " in file manager..." : "...");
        return {kind, {row->Path}};
    }
    const std::string count = std::to_string(marks.size());
    // Too many marks refuse the whole request; no first few are opened.
    if (marks.size() > maxOpenAtOnce) {
        m.status = std::string(reveal ? "Too many items to reveal" : "Too many items to open") +
                   ", max " + std::to_string(maxOpenAtOnce) + ", selected " + count;
        return {};
    }
    m.status = reveal ? "Showing " + count + " items in file manager..."
                      : "Opening " + count + " items...";
    return {kind, {marks.begin(), marks.end()}};
}

void markKey(Model& m) {
    // The list may still be sorted and changed by live events, so marking waits for the end of the
    // scan.
    if (m.scanning) {
        m.status = "Selection is available after the scan finishes";
        return;
    }
    if (m.showLargeFiles) {
        const auto row = cursorRow(m);
        if (!row)
            return;
        // erase returns how many paths it removed; 0 means the row was not marked, and it is
        // marked now. The key thus works as a toggle.
        if (!m.largeMultiSelected.erase(row->Path))
            m.largeMultiSelected.insert(row->Path);
        std::int64_t sum = 0;
        for (const auto& f : m.largeFiles)
            if (m.largeMultiSelected.count(f.Path))
                sum += f.Size;
        m.status = m.largeMultiSelected.empty()
                       ? m.summary()
                       : std::to_string(m.largeMultiSelected.size()) + " selected, " + BytesSI(sum);
        return;
    }
    const auto row = cursorRow(m);
    if (m.isOverview || !row)
        return;
    if (!m.multiSelected.erase(row->Path)) {
        // Tested only when a mark is added, so an existing mark can be removed whatever the row's
        // state.
        if (row->State == ScanState::unavailable) {
            m.status = "Cannot select " + row->Name + ", size unknown";
            return;
        }
        m.multiSelected.insert(row->Path);
    }
    std::int64_t sum = 0;
    bool partial = false;
    for (const auto& e : m.entries)
        if (m.multiSelected.count(e.Path)) {
            // An unknown size counts as 0 but makes the label partial, so the sum is not shown as
            // exact.
            sum += std::max<std::int64_t>(e.Size, 0);
            partial = partial || e.Size < 0 || e.State != ScanState::complete;
        }
    m.status = m.multiSelected.empty()
                   ? m.summary()
                   : std::to_string(m.multiSelected.size()) + " selected, " +
                         measuredSizeLabel(sum, partial ? ScanState::partial : ScanState::complete);
}

void trashKey(Model& m) {
    if (m.scanning) {
        m.status = "Move to Trash is available after the scan finishes";
        return;
    }
    // Which marks count depends on the list on screen; marks in the other list are ignored here
    // and in confirmKey.
    const auto& marks = m.showLargeFiles ? m.largeMultiSelected : m.multiSelected;
    if (!m.showLargeFiles && m.isOverview)
        return;
    const auto row = cursorRow(m);
    if (!row)
        return;
    if (!marks.empty()) {
        // Only the first mark becomes the target, which the confirmation needs. confirmKey then
        // sends all marks, not just this one.
        DirEntry target;
        target.Path = *marks.begin();
        target.Name = lastElement(target.Path);
        m.deleteTarget = target;
        m.deleteConfirm = true;
        return;
    }
    // Rows from the large files carry no State of their own, so the test applies to folder entries
    // only.
    if (!m.showLargeFiles && row->State == ScanState::unavailable) {
        m.status = "Cannot move " + row->Name + " to Trash, size unknown";
        return;
    }
    m.deleteTarget = row;
    m.deleteConfirm = true;
}

void toggleLargeFiles(Model& m) {
    if (m.scanning) {
        m.status = "Top files are available after the scan finishes";
        return;
    }
    if (m.isOverview)
        return;
    m.showLargeFiles = !m.showLargeFiles;
    // Both filters go, so neither list is still narrowed when it comes into view. Below, the marks
    // of the list now shown are cleared as well.
    clearEntryFilter(m);
    clearLargeFilter(m);
    if (m.showLargeFiles) {
        m.largeSelected = 0;
        m.largeOffset = 0;
        m.largeMultiSelected.clear();
    } else {
        m.multiSelected.clear();
    }
    m.status = m.summary();
}

void closeLargeFiles(Model& m) {
    m.showLargeFiles = false;
    clearLargeFilter(m);
}

// Undoes one layer per key press: first the marks, then the filter, and only with both gone does
// it leave the large files or the folder. On the overview it goes back at once.
Command escKey(Model& m) {
    if (m.atOverviewRoot() && !m.showLargeFiles)
        return goBack(m);
    auto& marks = m.showLargeFiles ? m.largeMultiSelected : m.multiSelected;
    const std::string& filter = m.showLargeFiles ? m.largeFilter : m.entryFilter;
    if (!marks.empty()) {
        marks.clear();
        m.status = m.summary();
        return {};
    }
    if (filter.empty()) {
        if (m.showLargeFiles) {
            m.showLargeFiles = false;
            return {};
        }
        return goBack(m);
    }
    m.showLargeFiles ? clearLargeFilter(m) : clearEntryFilter(m);
    m.status = m.summary();
    return {};
}

void switchLiveSort(Model& m) {
    if (!m.scanning || m.isOverview)
        return;
    if (m.liveSortMode == 1) {
        m.liveSortMode = 0;
        // Going back to continuous order sorts right away instead of waiting for the next tick.
        m.autoSortLiveEntries = true;
        sortLiveEntriesForActiveMode(m);
    } else {
        m.liveSortMode = 1;
        // Rows stop being re-sorted from this moment, even if the cursor has not moved. The next
        // applyLiveScanStart turns automatic sorting on again.
        m.autoSortLiveEntries = false;
    }
    m.status = std::string("Live sort: ") + (m.liveSortMode == 1 ? "freeze-on-move" : "continuous");
}

HistoryEntry currentView(const Model& m) {
    HistoryEntry h;
    h.State = m.scanState;
    h.Path = m.path;
    // The unfiltered rows are saved, so the saved cursor must be an index into them.
    // enterSelectedDir converts it and clears the filter before calling this.
    h.Entries = m.entriesAll;
    h.LargeFiles = m.largeFilesAll;
    h.TotalSize = m.totalSize;
    h.TotalFiles = m.totalFiles;
    h.Selected = m.selected;
    h.EntryOffset = m.offset;
    h.LargeSelected = m.largeSelected;
    h.LargeOffset = m.largeOffset;
    // True for a view shown from outdated data, one whose scan is still running, and an incomplete
    // one whose failure may pass. A partial result with a lasting cause is not scanned again on
    // return.
    h.NeedsRefresh =
        m.viewNeedsRefresh || m.scanning || (m.scanState != ScanState::complete && m.scanTransient);
    h.IsOverview = m.isOverview;
    return h;
}

void restoreView(Model& m, const HistoryEntry& h) {
    m.entriesAll = h.Entries;
    m.largeFilesAll = h.LargeFiles;
    m.entryFilter.clear();
    m.entryFiltering = false;
    m.largeFilter.clear();
    m.largeFiltering = false;
    // The filters are empty by now, so both lists hold the same rows.
    m.entries = m.entriesAll;
    m.largeFiles = m.largeFilesAll;
    m.totalSize = h.TotalSize;
    m.totalFiles = h.TotalFiles;
    m.scanState = h.State;
    m.selected = h.Selected;
    m.offset = h.EntryOffset;
    m.largeSelected = h.LargeSelected;
    m.largeOffset = h.LargeOffset;
    m.scanTransient = h.NeedsRefresh;
    // If the user leaves again before the refresh has finished, currentView reads this flag and
    // the need for a refresh is not lost.
    m.viewNeedsRefresh = h.NeedsRefresh;
    // Comes last, because the saved positions have to be checked against the rows just restored.
    m.clampEntrySelection();
    m.clampLargeSelection();
}

}  // namespace

Command switchToOverviewMode(Model& m) {
    m.cancelLiveScan();
    m.isOverview = true;
    m.path = "/";
    m.scanning = false;
    m.showLargeFiles = false;
    m.entriesAll.clear();
    m.entries.clear();
    m.largeFilesAll.clear();
    m.largeFiles.clear();
    m.entryFilter.clear();
    m.entryFiltering = false;
    m.largeFilter.clear();
    m.largeFiltering = false;
    m.selected = m.offset = m.largeSelected = m.largeOffset = 0;
    m.deleteConfirm = false;
    m.deleteTarget.reset();
    m.hydrateOverviewEntries();
    ++m.snapshotProbeID;
    Command cmd = scheduleOverviewScans(m);
    // A measurement was started, and the command already asks for the timer.
    if (cmd.kind != Kind::none)
        return withSnapshotProbe(cmd, m);
    // Nothing was started. Either no measurement is running and the overview is done, or earlier
    // ones still are, and then the timer has to be requested below.
    if (!m.overviewScanning) {
        m.status = "Ready";
        return withSnapshotProbe({}, m);
    }
    m.status = "Checking system folders...";
    cmd = withSnapshotProbe({}, m);
    cmd.tick = true;
    return cmd;
}

Command goBack(Model& m) {
    m.cancelLiveScan();
    m.multiSelected.clear();
    m.largeMultiSelected.clear();
    // Without history, the overview is the outermost place and going back quits; a folder opened
    // directly leads to the overview.
    if (m.history.empty())
        return m.isOverview ? Command{Kind::quit} : switchToOverviewMode(m);
    // Moved into a local value first, since pop_back destroys the element.
    const HistoryEntry h = std::move(m.history.back());
    m.history.pop_back();
    m.path = h.Path;
    m.isOverview = h.IsOverview;
    restoreView(m, h);
    if (m.isOverview) {
        // These flags drive folder scans. The overview renews itself by measuring its rows, so
        // they are cleared here.
        m.scanning = false;
        m.scanTransient = false;
        m.viewNeedsRefresh = false;
        m.ensureVisibleOverviewSelection();
        const bool pending = std::any_of(m.entriesAll.begin(), m.entriesAll.end(),
                                         [](const DirEntry& e) { return e.Size < 0; });
        if (pending) {
            // Added up again from the rows, because the saved total may belong to a time when
            // other sizes were known.
            m.totalSize = 0;
            bool partial = false;
            for (const auto& e : m.entriesAll) {
                m.totalSize += std::max<std::int64_t>(e.Size, 0);
                partial = partial || e.Size < 0 || e.State != ScanState::complete;
            }
            m.scanState = partial ? ScanState::partial : ScanState::complete;
            Command cmd = scheduleOverviewScans(m);
            // Nothing new could be started while measurements from before are still running, so
            // the timer must be requested here.
            if (cmd.kind == Kind::none && m.overviewScanning) {
                m.status = "Checking system folders...";
                cmd.tick = true;
            }
            return cmd;
        }
        m.status = m.summary();
        return {};
    }
    if (h.NeedsRefresh) {
        m.status = "Loaded cached data for " + displayPath(m.path) + ", refreshing...";
        startScanning(m);
        return withTick(Kind::scanFresh, m.path);
    }
    m.status = m.summary();
    m.scanning = false;
    return {};
}

Command enterSelectedDir(Model& m) {
    // A copy, so it stays valid while the filter is cleared and the lists are emptied below.
    const auto row = cursorRow(m);
    if (!row || (m.atOverviewRoot() && row->hiddenWhenEmpty()))
        return {};
    if (!row->IsDir) {
        m.status = "File: " + row->Name + ", " + BytesSI(row->Size);
        return {};
    }
    m.cancelLiveScan();
    // The history keeps unfiltered rows, so the cursor must be translated: the first match of a
    // filter may be row 7 of the full list. Done before clearEntryFilter, which rebuilds the
    // filtered list.
    if (!m.entryFilter.empty()) {
        const auto at = std::find_if(m.entriesAll.begin(), m.entriesAll.end(),
                                     [&](const DirEntry& e) { return e.Path == row->Path; });
        if (at != m.entriesAll.end())
            m.selected = static_cast<int>(at - m.entriesAll.begin());
        clearEntryFilter(m);
    }
    // Must happen before the path, cursor and flags below change, as currentView reads them. The
    // check on the last entry avoids pushing the same folder twice in a row.
    if (m.history.empty() || m.history.back().Path != m.path)
        m.history.push_back(currentView(m));
    m.path = row->Path;
    m.selected = m.offset = 0;
    m.isOverview = false;
    m.viewNeedsRefresh = false;
    m.status = "Scanning...";
    m.scanning = true;
    m.multiSelected.clear();
    m.largeMultiSelected.clear();
    m.largeFilter.clear();
    m.largeFiltering = false;
    m.resetCounters();
    // A view from earlier in this session is shown at once. If it is current, no command is
    // needed; if it is outdated, a fresh scan follows while its rows stay visible.
    if (const auto cached = m.cache.find(m.path); cached != m.cache.end()) {
        const HistoryEntry h = cached->second;
        restoreView(m, h);
        if (h.NeedsRefresh) {
            m.status = "Loaded cached data for " + displayPath(m.path) + ", refreshing...";
            if (h.TotalFiles > 0)
                m.lastTotalFiles = h.TotalFiles;
            return withTick(Kind::scanFresh, m.path);
        }
        m.status = "Cached view for " + displayPath(m.path);
        m.scanning = false;
        return {};
    }
    m.entriesAll.clear();
    m.entries.clear();
    m.largeFilesAll.clear();
    m.largeFiles.clear();
    m.totalSize = 0;
    m.totalFiles = 0;
    // The folder's previous count, when it was scanned before, gives the scan a percentage.
    const auto raw = loadRawCacheFromDisk(m.path);
    // Becomes 0 when the disk holds no usable count, so the number of the folder just left is not
    // carried over.
    m.lastTotalFiles = raw && raw->TotalFiles > 0 ? raw->TotalFiles : 0;
    return withTick(Kind::scan, m.path);
}

Command applyTrashResult(Model& m, int count, const std::optional<Error>& err,
                         const std::vector<std::string>& removed, const std::string& logWarning) {
    m.deleting = false;
    m.multiSelected.clear();
    m.largeMultiSelected.clear();
    for (const auto& p : removed)
        m.removePathFromView(p);
    const std::string note = logWarning.empty() ? "" : " · " + logWarning;
    // No path was removed, so the caches still hold and no new scan is needed. Without an error
    // the count is reported all the same.
    if (removed.empty()) {
        m.status = (err ? "Failed to move to Trash: " + err->message
                        : "Moved " + std::to_string(count) + " items to Trash") +
                   note;
        return {};
    }
    // Scans, measurements and cache writes are stopped before the invalidation, so that none of
    // them stores sizes from before the removal afterwards.
    m.cancelLiveScan();
    cancelOverviewScans(m, removed);
    m.cancelBackgroundCacheWrites(removed);
    invalidateCacheAncestry(removed);
    m.status =
        (err ? "Moved " + std::to_string(count) + " items to Trash, some failed: " + err->message
             : "Moved " + std::to_string(count) + " items to Trash") +
        note;
    auto touched = [&](const std::string& p) {
        return std::any_of(removed.begin(), removed.end(),
                           [&](const std::string& r) { return pathsRelated(p, r); });
    };
    // Cached views are marked, not erased: entering such a folder still shows its rows at once and
    // then scans it again.
    for (auto& [p, record] : m.cache)
        if (touched(p))
            record.NeedsRefresh = true;
    // Sizes have no such mark, so they are erased for all related paths.
    std::erase_if(m.overviewSizeCache, [&](const auto& known) { return touched(known.first); });
    for (auto& record : m.history)
        // The folder shown and the folders that hold it, not those below it.
        if (pathsRelated(m.path, record.Path) && record.Path.size() <= m.path.size()) {
            // With "/a/b" on screen, the record of "/a" is marked and one of "/a/b/c" is not.
            record.NeedsRefresh = true;
            if (record.IsOverview)
                markRemovedOverviewRowsPending(record.Entries, removed);
        }
    // Called after the cache invalidation, so the new scan does not start from the entries dropped
    // above.
    startScanning(m);
    return withTick(Kind::scan, m.path);
}

Command updateKey(Model& m, const std::string& key) {
    // Only quitting and refreshing work while items are being moved; the other keys are swallowed.
    if (m.deleting) {
        if (isAny(key, {"q", "Q", "ctrl+c"}))
            return {Kind::quit};
        if (isAny(key, {"r", "R"}))
            return refresh(m);
        return {};
    }
    // These modes come before the ordinary keys, so a "q" typed into a filter is text and one at
    // the confirmation cancels instead of quitting.
    if (m.deleteConfirm)
        return confirmKey(m, key);
    if (m.largeFiltering)
        return filterInput(m, key, true);
    if (m.entryFiltering)
        return filterInput(m, key, false);

    // The large files have their own behaviour even if the root is shown, so they do not count as
    // overview.
    const bool overview = m.atOverviewRoot() && !m.showLargeFiles;
    const bool large = m.showLargeFiles;
    if (isAny(key, {"up", "k", "K"}))
        large ? moveLarge(m, -1) : m.moveEntrySelection(-1);
    else if (isAny(key, {"down", "j", "J"}))
        large ? moveLarge(m, +1) : m.moveEntrySelection(+1);
    else if (isAny(key, {"left", "h", "H", "b", "B"}))
        return large ? (closeLargeFiles(m), Command{}) : goBack(m);
    else if (isAny(key, {"enter", "right", "l", "L"}))
        return large ? Command{} : enterSelectedDir(m);
    else if (key == "esc")
        return escKey(m);
    else if (isAny(key, {"q", "Q", "ctrl+c"}))
        return {Kind::quit};
    else if (isAny(key, {"r", "R"}))
        return refresh(m);
    else if (isAny(key, {"o", "O"}))
        return openKey(m, false);
    else if (isAny(key, {"f", "F"}))
        return openKey(m, true);
    else if (isAny(key, {"p", "P"})) {
        const auto row = cursorRow(m);
        // Folders have no preview. large is tested first because its rows do not carry a
        // meaningful IsDir.
        if (row && (large || !row->IsDir)) {
            m.status = "Previewing " + row->Name + "...";
            return {Kind::preview, {row->Path}};
        }
    } else if (overview) {
        // Marking, filtering, live sort, large files and trashing do not apply to the overview.
        // The order of the branches enforces this, so a key meant to work there has to be handled
        // above this point.
        return {};
    } else if (key == " ")
        markKey(m);
    else if (key == "/") {
        // An empty list gives nothing to filter, so typing mode is not entered.
        if (large && !m.largeFilesAll.empty())
            m.largeFiltering = true;
        else if (!large && !m.entriesAll.empty())
            m.entryFiltering = true;
        else
            return {};
        m.status = "Filter: type to match, Enter to apply, Esc to clear";
    } else if (isAny(key, {"s", "S"}))
        switchLiveSort(m);
    else if (isAny(key, {"t", "T"}))
        toggleLargeFiles(m);
    else if (isAny(key, {"delete", "backspace"}))
        trashKey(m);
    // Reached by the keys that change only the model, and by those not known here.
    return {};
}

}  // namespace tovra::analyze::tui
