#include "engine/analyze/tui/Model.h"

#include <algorithm>
#include <cctype>

#include "engine/analyze/DisplayText.h"

namespace tovra::analyze::tui {
namespace {

int rowsFor(int height, int reserved) {
    if (height <= 0)
        return 12;
    return std::clamp(height - reserved, 1, 30);
}

std::string lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool liesUnder(const std::string& inner, const std::string& outer) {
    if (outer.empty())
        return false;
    const std::string prefix = outer.back() == '/' ? outer : outer + "/";
    return inner.size() > prefix.size() && inner.compare(0, prefix.size(), prefix) == 0;
}

void clamp(int& selected, int& offset, int rows, int visible) {
    if (rows == 0) {
        selected = 0;
        offset = 0;
        return;
    }
    selected = std::clamp(selected, 0, rows - 1);
    offset = std::clamp(offset, 0, std::max(0, rows - visible));
    if (selected < offset)
        offset = selected;
    if (selected >= offset + visible)
        offset = selected - visible + 1;
}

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
    const std::string q = lower(query);
    return lower(name).find(q) != std::string::npos ||
           lower(displayPath(path)).find(q) != std::string::npos;
}

bool pathsRelated(const std::string& a, const std::string& b) {
    return a == b || liesUnder(a, b) || liesUnder(b, a);
}

void markRemovedOverviewRowsPending(std::vector<DirEntry>& rows,
                                    const std::vector<std::string>& removedPaths) {
    for (DirEntry& row : rows)
        for (const std::string& removed : removedPaths)
            if (pathsRelated(row.Path, removed)) {
                row.Size = -1;
                row.State = ScanState::complete;
                break;
            }
}

void Model::cancelLiveScan() {
    if (liveScanCancel)
        liveScanCancel();
    liveScanID = 0;
    liveScanCancel = nullptr;
    liveScanningPaths.clear();
    liveEntryIndex.clear();
    liveEntriesDirty = false;
    autoSortLiveEntries = false;
}

std::string Model::summary() const {
    return scanSummary(totalSize, scanState);
}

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

void Model::moveEntrySelection(int delta) {
    if (entries.empty() || (delta != -1 && delta != 1))
        return;
    const auto rows = static_cast<int>(entries.size());
    int candidate = selected + delta;
    if (atOverviewRoot())
        while (candidate >= 0 && candidate < rows &&
               entries[static_cast<std::size_t>(candidate)].hiddenWhenEmpty())
            candidate += delta;
    if (candidate < 0 || candidate >= rows)
        return;
    // A moved cursor must not have its row re-sorted away from under it.
    if (scanning && !showLargeFiles && liveSortMode == 1)
        autoSortLiveEntries = false;
    selected = candidate;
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
    entries = filterByQuery(entriesAll, entryFilter, [](const DirEntry& e) { return e.Name; });
    clampEntrySelection();
}

void Model::applyLargeFilter() {
    largeFiles =
        filterByQuery(largeFilesAll, largeFilter, [](const FileEntry& f) { return f.Name; });
    clampLargeSelection();
}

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
    liveEntryIndex.clear();
    const auto file = std::find_if(largeFilesAll.begin(), largeFilesAll.end(),
                                   [&](const FileEntry& f) { return f.Path == removed; });
    if (file != largeFilesAll.end())
        largeFilesAll.erase(file);
    if (removedSize > 0)
        totalSize = std::max<std::int64_t>(totalSize - removedSize, 0);
    applyEntryFilter();
    applyLargeFilter();
}

}  // namespace tovra::analyze::tui
