/*
 * Renders the analyzer's Model as the text of one terminal screen, without changing the model.
 * view calls screen, which appends the header, status or progress, rows, key hints and any Trash
 * confirmation to one string; the result is then cut to the terminal's width and after that to its
 * height. Text from the model is cleaned, shortened and padded before colour codes go round it,
 * since columns are counted in cells. The folder and overview lists share measure for their
 * figures. A scanning model must hold progress, and a deleting one deleteCount, because both are
 * dereferenced without a check.
 */
#include "engine/analyze/tui/View.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "engine/analyze/DisplayText.h"
#include "engine/analyze/Overview.h"
#include "engine/common/term/Renderer.h"
#include "engine/common/term/TextWidth.h"

namespace tovra::analyze::tui {
namespace {

// The colours that begin with "0;" clear earlier attributes before they set their own. kBold has
// no such reset and adds to the colour in force, so it has to follow the colour: kBold and then
// kAccent would lose the bold.
constexpr const char* kTitle = "\x1b[1;35m";
constexpr const char* kDim = "\x1b[0;38;5;244m";
constexpr const char* kAccent = "\x1b[0;36m";
constexpr const char* kBold = "\x1b[1m";
constexpr const char* kCount = "\x1b[0;33m";
constexpr const char* kMark = "\x1b[0;32m";
constexpr const char* kDanger = "\x1b[0;31m";
constexpr const char* kInfo = "\x1b[0;34m";
constexpr const char* kReset = "\x1b[0m";
// Each frame is one cell wide, and the column and status widths below count on that. The frame
// count is also written as "% 4" wherever the array is indexed, so a change of length has to be
// made there too.
constexpr std::array<const char*, 4> kSpinner = {"⠖", "⠲", "⠴", "⠦"};

// Names, paths, filters and status text go through here before they reach the screen. It is
// applied to the raw text, ahead of any colour code, so that the codes added afterwards are not
// part of what gets filtered.
std::string safe(const std::string& text) {
    return term::sanitizeForTerminal(text);
}

std::string spin(const Model& m) {
    return std::string(kAccent) + kBold + kSpinner[static_cast<std::size_t>(m.spinner) % 4] +
           kReset;
}

std::string cursorArrow() {
    return std::string(" ") + kAccent + kBold + "▶" + kReset + " ";
}

std::string markText(bool marked) {
    return marked ? std::string(kMark) + "●" + kReset : std::string("○");
}

// Pads by display cells and not by bytes, so multi-byte characters such as the spinner line up.
// Text that already fills or exceeds the column comes back whole and pushes the rest of the row to
// the right.
std::string rightAlign(const std::string& text, std::size_t cells) {
    const std::size_t w = term::displayWidth(text);
    return w >= cells ? text : std::string(cells - w, ' ') + text;
}

// The order matters: cleaning can change the text's width, so it comes before the cut, and padding
// comes last to give a column of fixed width. Callers add colour round the result, never inside
// it.
std::string fitted(const std::string& text, int cells) {
    return padName(truncateMiddle(safe(text), cells), cells);
}

// Picks the colour from the share of the total, with each lower bound included: 50 is kDanger,
// 49.9 is kCount, 5 is kInfo and 4.9 is kDim.
const char* sizeColour(double pct) {
    if (pct >= 50)
        return kDanger;
    if (pct >= 20)
        return kCount;
    if (pct >= 5)
        return kInfo;
    return kDim;
}

// Width of the name or path column. The 61 cells taken off leave room for the rest of the row: a
// width of 100 gives 39, one of 80 gives the minimum of 24, and from 121 up it stays at 60. An
// unknown width of 0 also gives 24.
int pathCells(const Model& m) {
    return std::clamp(m.width - 61, 24, 60);
}

// The figures of one entry, ready to print. pct stays a number beside its text because the callers
// choose the size's colour from it.
struct Row {
    double pct = 0;
    std::string percent;
    std::string bar;
    std::string size;  // right-aligned in 10 cells, without colour
    bool pending = false;
};

// Works out the figures for one row. A negative Size means the entry is not measured yet; it
// counts as 0 in the share and the bar, so the sentinel never reaches the arithmetic. largest is
// the scale of the bar, while the percentage is taken from the model's total.
Row measure(const Model& m, const DirEntry& e, std::int64_t largest, bool spinnerSize) {
    Row r;
    r.pending = e.Size < 0;
    const std::int64_t total = m.totalSize;
    r.pct = total < 1 || r.pending ? 0 : static_cast<double>(e.Size) / total * 100;
    // A percentage counts as known only if both this entry and the whole view are completely
    // measured. With a partial total the share would shift as more sizes arrive, though pct is
    // still worked out for the bar and the colour.
    const bool known = total > 0 && !r.pending && e.State == ScanState::complete &&
                       m.scanState == ScanState::complete;
    r.percent = formatPercent(known, r.pct);
    r.bar = coloredProgressBar(r.pending ? 0 : e.Size, largest, r.pct);
    // With spinnerSize set, a pending row leaves its size empty, and the caller fills the same 10
    // cells with the spinner and "scanning".
    r.size = r.pending && spinnerSize
                 ? ""
                 : rightAlign(sizeColumn(measuredSizeLabel(e.Size, e.State)), 10);
    return r;
}

void header(std::string& out, const Model& m) {
    if (m.atOverviewRoot()) {
        out += std::string(kTitle) + "Analyze Disk" + kReset;
        if (m.diskFree > 0)
            out += std::string("  ") + kDim + "(" + BytesSI(m.diskFree) + " free)" + kReset;
        out += "\n";
        if (m.localSnapshotCount > 0)
            out += std::string(kDim) + std::to_string(m.localSnapshotCount) + " local " +
                   (m.localSnapshotCount == 1 ? "snapshot" : "snapshots") +
                   " · snapshot-only space is not listed below" +
                   (m.localSnapshotFresh ? "" : " · last successful check") + kReset + "\n";
        return;
    }
    out += std::string(kTitle) + "Analyze Disk" + kReset + "  " + kDim + safe(displayPath(m.path)) +
           kReset;
    // The total is left out while a scan has found nothing, so a new scan does not open with a
    // total of zero. A total already known stays visible during a refresh.
    if (!(m.scanning && m.totalSize <= 0))
        out += "  |  Total: " + measuredSizeLabel(m.totalSize, m.scanState);
    out += "\n\n";
}

// The overview's status line: the status while rows are measured or pending, "Analyzing disk
// usage..." while nothing is measured yet, and the prompt alone once every row is known.
// Elsewhere the status goes under the key hints, so a failure is seen where it happened.
void overviewStatus(std::string& out, const Model& m) {
    const std::string prompt = "Select a location to explore:";
    const bool measured = std::any_of(m.entries.begin(), m.entries.end(),
                                      [](const DirEntry& e) { return e.Size >= 0; });
    const bool pending = std::any_of(m.entries.begin(), m.entries.end(),
                                     [](const DirEntry& e) { return e.Size < 0; });
    // This case comes first because no row has a size yet, so there is no measured result for the
    // status to go with. An empty entry list during a scan lands here too.
    if (m.overviewScanning && !measured) {
        out +=
            std::string(kDim) + prompt + kReset + "  " + spin(m) + " Analyzing disk usage...\n\n";
        return;
    }
    if (!m.overviewScanning && !pending) {
        out += std::string(kDim) + prompt + kReset + "\n\n";
        return;
    }
    const std::string status = safe(m.status);
    // Counts the cells of the one-line form: the 29 of the prompt, two spaces, the spinner, a
    // space and the status. A status of 20 cells thus needs 53; at a width of 52 the prompt gets
    // its own line, and the status below may use the width less 2 for the spinner and its space.
    const auto need = term::displayWidth(prompt) + 1 + term::displayWidth(status) + 3;
    std::string shown = status;
    if (m.width > 0 && static_cast<std::size_t>(m.width) < need) {
        out += std::string(kDim) + prompt + kReset + "\n";
        shown = truncateMiddle(status, std::max(0, m.width - 2));
    } else {
        out += std::string(kDim) + prompt + kReset + "  ";
    }
    out += spin(m) + " " + shown + "\n\n";
}

// False when the screen ends after the progress lines.
bool progress(std::string& out, const Model& m) {
    const ScanProgress& p = *m.progress;
    const std::int64_t files = p.filesScanned.load();
    std::string percent;
    // A percentage needs the file count of an earlier scan to compare with; without one only the
    // running counts are shown. If this scan reaches or passes the old count, say 1,200 files
    // against 1,000, the value is held at 99 because the work is still going on.
    if (m.lastTotalFiles >= 1) {
        double pct = std::min(100.0, static_cast<double>(files) / m.lastTotalFiles * 100);
        if (pct >= 100)
            pct = 99;
        char buf[16];
        std::snprintf(buf, sizeof buf, "%.0f%%", pct);
        percent = std::string(" ") + kAccent + buf + kReset;
    }
    std::string text = spin(m) + " Scanning" + percent + ": " + kCount + formatNumber(files) +
                       " files" + kReset + ", " + kCount + formatNumber(p.dirsScanned.load()) +
                       " dirs" + kReset + ", " + kMark + BytesSI(p.bytesScanned.load()) + kReset;
    // Taken once into a local, so the test for an empty path and the text drawn below use the same
    // value even if the scan moves on in between.
    const std::string current = p.currentPath();
    if (!current.empty()) {
        const std::string shown = safe(displayPath(current));
        // What is left of the line after the counters and two spaces. With less than 24 cells the
        // path goes on a line of its own, where it gets at least 24 even if the width is 0 or
        // unknown.
        const int room = m.width - static_cast<int>(term::displayWidth(text)) - 2;
        if (room >= 24)
            text += std::string("  ") + kDim + truncateMiddle(shown, room) + kReset;
        else
            text +=
                std::string("\n") + kDim + truncateMiddle(shown, std::max(24, m.width)) + kReset;
    }
    out += text + "\n";
    // Rows from an earlier result may stay below the progress while the folder is read again, and
    // the note tells the user they are not fresh. Returning true lets screen go on to draw them.
    if (!m.isOverview && m.viewNeedsRefresh && !m.entries.empty()) {
        out += std::string(kDim) + "Showing cached results while refreshing..." + kReset + "\n\n";
        return true;
    }
    // A live scan already has some rows to show, so the list is drawn and keeps filling. In the
    // remaining cases there is nothing useful to list and the screen stops after the progress.
    if (!m.isOverview && !m.entries.empty() && (m.liveScanEvents || !m.liveScanningPaths.empty())) {
        out += "\n";
        return true;
    }
    return false;
}

// Draws nothing unless the user is typing or a filter is in force. While typing, even an empty
// filter gets its line, so the block cursor shows where the keys go.
void filterLine(std::string& out, const std::string& filter, bool typing, std::size_t matches) {
    if (!typing && filter.empty())
        return;
    out += std::string("  ") + kAccent + "Filter:" + kReset + " " + safe(filter) +
           (typing ? "▌" : "") + "  " + kDim + "(" + std::to_string(matches) + " matches)" +
           kReset + "\n\n";
}

void largeFiles(std::string& out, const Model& m) {
    filterLine(out, m.largeFilter, m.largeFiltering, m.largeFiles.size());
    if (m.largeFiles.empty()) {
        out += m.largeFilter.empty() ? "  No large files found\n"
                                     : "  No matches for " + quotedText(safe(m.largeFilter)) + "\n";
        return;
    }
    // Starts at 1 so the bars have a positive scale even if every file is empty.
    std::int64_t largest = 1;
    for (const auto& f : m.largeFiles)
        largest = std::max(largest, f.Size);
    const int count = static_cast<int>(m.largeFiles.size());
    // A negative offset is read as 0 and the end is held to the list's length. An offset past the
    // end makes the loop run zero times instead of reading outside the list.
    const int first = std::max(0, m.largeOffset);
    const int last = std::min(count, first + visibleLargeRows(m.height));
    for (int i = first; i < last; ++i) {
        const FileEntry& f = m.largeFiles[static_cast<std::size_t>(i)];
        const bool cursor = i == m.largeSelected;
        const bool marked = m.largeMultiSelected.count(f.Path) > 0;
        char number[16];
        std::snprintf(number, sizeof number, "%2d.", i + 1);
        // A mark outranks the cursor in the colour of the path, so a marked file stays
        // recognisable under the cursor; the arrow, the number and the size still show where the
        // cursor is.
        out += (cursor ? cursorArrow() : "   ") + markText(marked) + " " + (cursor ? kAccent : "") +
               number + kReset + " " + coloredProgressBar(f.Size, largest, 0) + "  |  📄 " +
               (marked   ? kMark
                : cursor ? kAccent
                         : "") +
               fitted(displayPath(f.Path), pathCells(m)) + kReset + "  " +
               (cursor ? kAccent : kDim) + rightAlign(BytesSI(f.Size), 10) + kReset + "\n";
    }
}

void overviewRows(std::string& out, const Model& m) {
    std::int64_t largest = 1;
    for (const auto& e : m.entries)
        largest = std::max(largest, e.Size);
    // A short terminal shows a window of the rows that holds the cursor.
    std::vector<std::size_t> shownRows;
    // shownRows holds indexes into m.entries, leaving out the entries that hide when empty. From
    // here on there are two countings: first, cursorAt and room are positions in shownRows,
    // whereas m.selected and m.offset are indexes into m.entries.
    for (std::size_t i = 0; i < m.entries.size(); ++i)
        if (!m.entries[i].hiddenWhenEmpty())
            shownRows.push_back(i);
    // If the selected entry is hidden or does not exist, find returns the end and cursorAt equals
    // shownRows.size(). The tests below compare against that size so that a missing cursor does
    // not move the window.
    const auto cursorAt = static_cast<std::size_t>(
        std::find(shownRows.begin(), shownRows.end(), static_cast<std::size_t>(m.selected)) -
        shownRows.begin());
    std::size_t first = 0, room = shownRows.size();
    if (m.height > 0) {
        room = static_cast<std::size_t>(visibleEntryRows(m.height));
        // Turns the offset into a position, then moves the window to hold the cursor. With shown
        // rows 0, 2, 3, 5, 6, an offset of 2, room for 2 and entry 5 selected, first becomes 1;
        // the cursor is at position 3, past the window's end, so first becomes 3 - 2 + 1 = 2 and
        // entries 3 and 5 are drawn.
        while (first < shownRows.size() && shownRows[first] < static_cast<std::size_t>(m.offset))
            ++first;
        first = std::min(first, cursorAt);
        if (cursorAt < shownRows.size() && cursorAt >= first + room)
            first = cursorAt - room + 1;
    }
    // Rows are numbered by their place among the shown ones, so hidden entries leave no gaps, and
    // a scrolled window starts at first + 1.
    int number = static_cast<int>(first);
    for (std::size_t k = first; k < shownRows.size() && k < first + room; ++k) {
        const std::size_t i = shownRows[k];
        const DirEntry& e = m.entries[i];
        const Row r = measure(m, e, largest, true);
        const bool cursor = static_cast<int>(i) == m.selected;
        const std::string numberColour = cursor ? kAccent : "";
        // The spinner and " scanning" fill exactly the 10 cells of a measured size, so the columns
        // do not jump when the size arrives.
        std::string size =
            r.pending
                ? std::string(kAccent) +
                      rightAlign(std::string(kSpinner[static_cast<std::size_t>(m.spinner) % 4]) +
                                     " scanning",
                                 10)
                : std::string(cursor            ? kAccent
                              : m.totalSize < 1 ? kDim
                                                : sizeColour(r.pct)) +
                      r.size;
        std::string name = fitted(e.Name, 22);
        if (cursor)
            name = kAccent + name + kReset;
        char num[16];
        std::snprintf(num, sizeof num, "%2d.", ++number);
        out += (cursor ? cursorArrow() : "   ") + numberColour + num + kReset + " " + r.bar + " " +
               numberColour + r.percent + kReset + "  |  " + name + " " + size + kReset;
        const std::string age = formatUnusedTime(e.LastAccess);
        if (!age.empty())
            out += std::string("  ") + kDim + age + kReset;
        out += "\n";
    }
    // number is still 0 when the list is empty or all its entries are hidden.
    if (number == 0)
        out += "  Empty directory\n";
}

// The cleanable mark takes the place of the age, so a row has at most one hint. An empty string
// tells folderRows to add no gap either.
std::string hintLabel(const DirEntry& e) {
    if (e.IsDir && isCleanableDir(e.Path))
        return std::string(kCount) + "🧹" + kReset;
    const std::string age = formatUnusedTime(e.LastAccess);
    return age.empty() ? "" : std::string(kDim) + age + kReset;
}

void folderRows(std::string& out, const Model& m) {
    filterLine(out, m.entryFilter, m.entryFiltering, m.entries.size());
    if (m.entries.empty()) {
        out += m.entryFilter.empty() ? "  Empty directory\n"
                                     : "  No matches for " + quotedText(safe(m.entryFilter)) + "\n";
        return;
    }
    const int count = static_cast<int>(m.entries.size());
    // The number column is as wide as the highest row number, and at least 2, so names do not
    // shift sideways while scrolling from row 99 to row 100.
    const int digits = std::max(2, static_cast<int>(std::to_string(count).size()));
    std::int64_t largest = 1;
    for (const auto& e : m.entries)
        largest = std::max(largest, e.Size);
    // The name column gives way so a row never wraps: 57 cells and the number are fixed.
    int nameCells = pathCells(m) - digits + 2;
    // For 120 entries at a width of 80, digits is 3 and the column starts at 24 - 3 + 2 = 23; the
    // terminal leaves 80 - 57 - 3 = 20, so 20 is used. Below 10 cells the column shrinks no
    // further, and clipLines cuts the row instead.
    if (m.width > 0)
        nameCells = std::max(10, std::min(nameCells, m.width - 57 - digits));
    const int first = std::max(0, m.offset);
    const int last = std::min(count, first + visibleEntryRows(m.height));
    for (int i = first; i < last; ++i) {
        const DirEntry& e = m.entries[static_cast<std::size_t>(i)];
        const Row r = measure(m, e, largest, true);
        const bool cursor = i == m.selected;
        const bool marked = m.multiSelected.count(e.Path) > 0;
        std::string item =
            std::string(e.IsDir ? "📁" : "📄") + " " + fitted(m.entryDisplayName(e), nameCells);
        if (marked)
            item = kMark + item + kReset;
        else if (cursor)
            item = kAccent + item + kReset;
        // A folder still being scanned shows the spinner in place of the bar character. Both take
        // one cell, so the columns after it stay put.
        const std::string separator =
            m.liveScanningPaths.count(e.Path) ? spin(m) : std::string("|");
        const std::string size =
            r.pending
                ? std::string(kAccent) +
                      rightAlign(std::string(kSpinner[static_cast<std::size_t>(m.spinner) % 4]) +
                                     " scanning",
                                 10)
                : std::string(cursor ? kAccent : sizeColour(r.pct)) + r.size;
        // The row count fixes `digits`, so the number always fits; padded here rather than with
        // "%*d", whose unbounded width the release build's format check refuses.
        const std::string num = rightAlign(std::to_string(i + 1), digits) + ".";
        const std::string numberColour = cursor ? kAccent : "";
        out += (cursor ? cursorArrow() : "   ") + markText(marked) + " " + numberColour + num +
               kReset + " " + r.bar + " " + numberColour + r.percent + kReset + "  " + separator +
               "  " + item + " " + size + kReset;
        const std::string hint = hintLabel(e);
        if (!hint.empty())
            out += "  " + hint;
        out += "\n";
    }
}

// Picks the key line for the current mode, testing the narrower states first: typing a filter,
// then a filter in force, then marks. The texts are also the keys of the table in fitHints, which
// compares whole hints, so a hint reworded here has to be reworded there or it will no longer be
// shortened or dropped.
std::string hints(const Model& m) {
    // Each list keeps its own marks, and only those of the list on screen are counted.
    const std::size_t marks =
        m.showLargeFiles ? m.largeMultiSelected.size() : m.multiSelected.size();
    const std::string n = std::to_string(marks);
    if (m.atOverviewRoot() && !m.showLargeFiles)
        return m.history.empty()
                   ? "↑↓→ | Enter | R Refresh | O Open | P Preview | F File | Esc/Q Quit"
                   : "↑↓←→ | Enter | R Refresh | O Open | P Preview | F File | Esc Back | "
                     "Q/Ctrl+C Quit";
    if (m.showLargeFiles) {
        if (m.largeFiltering)
            return "Type to filter  |  Enter Apply  |  Esc Clear  |  Ctrl+C Quit";
        if (!m.largeFilter.empty())
            return "↑↓← | Space Select | / Edit | Esc Clear filter | O Open | P Preview | F File | "
                   "⌫ Del | Q Quit";
        if (marks == 0)
            return "↑↓← | Space Select | / Filter | R Refresh | O Open | P Preview | F File | ⌫ "
                   "Del | Esc Back | Q/Ctrl+C Quit";
        return "↑↓← | Space Select | / Filter | R Refresh | O Open | P Preview | F File | ⌫ Del " +
               n + " | Esc Clear | Q/Ctrl+C Quit";
    }
    if (m.entryFiltering)
        return "Type to filter  |  Enter Apply  |  Esc Clear  |  Ctrl+C Quit";
    if (!m.entryFilter.empty())
        return "↑↓←→ | Enter | Space Select | / Edit | Esc Clear filter | O Open | P Preview | F "
               "File | ⌫ Del | Q Quit";
    const std::string base =
        "↑↓←→ | Space Select | Enter | / Filter | R Refresh | O Open | P Preview | F File | ⌫ Del";
    const std::string top =
        m.largeFiles.empty() ? "" : " | T Top " + std::to_string(m.largeFiles.size());
    if (marks == 0)
        return base + top + " | Esc Back | Q/Ctrl+C Quit";
    return base + " " + n + top + " | Esc Clear | Q/Ctrl+C Quit";
}

// The full hint line names every key; a narrower terminal drops the hints a user needs least
// first, so the keys that change or leave the view (Delete, Top, Back, Quit) stay in sight.
std::string fitHints(const std::string& full, int width) {
    if (width <= 0 || term::displayWidth(full) <= static_cast<std::size_t>(width))
        return full;
    // The wide separator contains the narrow one, so it is looked for first; splitting on the
    // narrow one would leave stray spaces on the hints, and they would match no step.
    const std::string sep = full.find("  |  ") != std::string::npos ? "  |  " : " | ";
    std::vector<std::string> parts;
    for (std::size_t start = 0;;) {
        const std::size_t end = full.find(sep, start);
        parts.push_back(full.substr(start, end == std::string::npos ? end : end - start));
        if (end == std::string::npos)
            break;
        start = end + sep.size();
    }
    // The hints are joined again with the narrow separator whatever the original had. That alone
    // can be enough: the filter-typing line shrinks from 60 cells to 54 with no hint lost.
    auto joined = [&] {
        std::string line;
        for (const auto& p : parts)
            line += (line.empty() ? "" : " | ") + p;
        return line;
    };
    auto fits = [&] { return term::displayWidth(joined()) <= static_cast<std::size_t>(width); };
    // Each step is taken only while the line is still too wide: "" drops the hint.
    const std::array<std::pair<const char*, const char*>, 16> steps = {{
        {"Q/Ctrl+C Quit", "Q Quit"},
        {"Esc Clear filter", "Esc Clear"},
        {"P Preview", ""},
        {"F File", ""},
        {"O Open", ""},
        {"R Refresh", ""},
        {"Space Select", "Space Mark"},
        {"Enter", ""},
        {"/ Filter", ""},
        {"/ Edit", ""},
        {"Enter Apply", ""},
        {"Esc/Q Quit", "Q Quit"},
        {"↑↓←→", "↑↓"},
        {"↑↓→", ""},
        {"↑↓←", ""},
        {"↑↓", ""},
    }};
    // Steps run in table order, and some build on earlier ones: the four arrows first become "↑↓",
    // which the last step can then drop. If the line is still too wide after all of them it is
    // returned as it is, and clipLines cuts it.
    for (const auto& [from, to] : steps) {
        if (fits())
            break;
        for (auto it = parts.begin(); it != parts.end(); ++it)
            if (*it == from) {
                // An erase invalidates the iterator, so the search has to stop after the first
                // match.
                if (*to)
                    *it = to;
                else
                    parts.erase(it);
                break;
            }
    }
    return joined();
}

// Asks before a Trash move. The caller makes sure deleteTarget is set. Marks count only for the
// list on screen; with none, or just one, the question names deleteTarget, so a single mark and
// the target have to agree.
void confirmation(std::string& out, const Model& m) {
    const DirEntry& target = *m.deleteTarget;
    std::size_t count = 0;
    std::int64_t sum = 0;
    bool partial = false, app = false;
    if (m.showLargeFiles && !m.largeMultiSelected.empty()) {
        count = m.largeMultiSelected.size();
        for (const auto& f : m.largeFiles)
            if (m.largeMultiSelected.count(f.Path))
                sum += f.Size;
    } else if (!m.showLargeFiles && !m.multiSelected.empty()) {
        count = m.multiSelected.size();
        for (const auto& e : m.entries)
            if (m.multiSelected.count(e.Path)) {
                // A row not measured yet has a negative size and would lower the sum, so it adds 0
                // and makes the total partial instead: 500 bytes and a pending folder give 500,
                // labelled as partial.
                sum += std::max<std::int64_t>(e.Size, 0);
                partial = partial || e.Size < 0 || e.State != ScanState::complete;
                app = app || isAppBundleEntry(e);
            }
    }
    const std::string ask =
        std::string("  ") + kDim + "Press Enter to confirm  |  ESC cancel" + kReset;
    out += "\n";
    if (count < 2) {
        out += std::string(kDanger) + "Move to Trash:" + kReset + " " +
               safe(m.entryDisplayName(target)) + ", " +
               measuredSizeLabel(target.Size, target.State) + ask + "\n";
        if (isAppBundleEntry(target))
            out += std::string(kCount) + "App bundle: only the bundle moves to Trash. Use " +
                   safe(uninstallCommandForApp(target.Name)) +
                   " to also remove its support files." + kReset + "\n";
        return;
    }
    out += std::string(kDanger) + "Move to Trash:" + kReset + " " + std::to_string(count) +
           " items, " + measuredSizeLabel(sum, partial ? ScanState::partial : ScanState::complete) +
           ask + "\n";
    if (app)
        out += std::string(kCount) +
               "Only the app bundle moves to Trash. Use tovra uninstall <App> to also remove "
               "support files." +
               kReset + "\n";
}

}  // namespace

// Goes by the last four characters in any letter case, so "Foo.APP" counts, but only for folders.
// The length test has to come first, since size() - 4 would wrap round on a shorter name.
bool isAppBundleEntry(const DirEntry& row) {
    if (!row.IsDir || row.Name.size() < 4)
        return false;
    std::string ext = row.Name.substr(row.Name.size() - 4);
    // tolower is only defined for values of unsigned char, and a byte of a UTF-8 name can be
    // negative as a plain char.
    for (char& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".app";
}

// Builds a command the user can paste into a shell, with the app's name as one argument. "Foo.app"
// gives "tovra uninstall Foo"; a name that cannot be given plainly falls back to the <App>
// placeholder.
std::string uninstallCommandForApp(const std::string& name) {
    std::string bare = name;
    const auto dot = bare.find_last_of('.');
    const auto slash = bare.find_last_of('/');
    // Only the last extension goes, so "My.Tool.app" becomes "My.Tool". A dot before the last
    // slash belongs to a folder, and a leading dot is kept so that ".app" does not become empty.
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash) && dot > 0)
        bare = bare.substr(0, dot);
    const bool control = std::any_of(bare.begin(), bare.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
    });
    // A leading dash would be read as an option, and control characters cannot be shown faithfully
    // in the message.
    if (bare.empty() || bare[0] == '-' || control)
        return "tovra uninstall <App>";
    const bool plain = std::all_of(bare.begin(), bare.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '+' ||
               c == '-';
    });
    if (plain)
        return "tovra uninstall " + bare;
    // Inside single quotes the shell takes everything literally except the quote itself, so each
    // one closes the string, adds an escaped quote and opens it again: "Bob's Notes.app" gives
    // 'Bob'\''s Notes'.
    std::string quotedName;
    for (char c : bare)
        quotedName += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return "tovra uninstall '" + quotedName + "'";
}

// A line wider than the terminal would wrap and push every later line down.
std::string clipLines(const std::string& screen, int width) {
    if (width <= 0)
        return screen;
    std::string out;
    std::size_t start = 0;
    while (start < screen.size()) {
        std::size_t end = screen.find('\n', start);
        if (end == std::string::npos)
            end = screen.size();
        const std::string_view line(screen.data() + start, end - start);
        // The cut can remove the reset at the end of the line, so one is added to keep the colour
        // from running into the next line.
        if (term::displayWidth(line) > static_cast<std::size_t>(width))
            out += term::cutToWidth(line, static_cast<std::size_t>(width)) + kReset;
        else
            out += line;
        // A last line without a newline stays without one; start then goes past the end and the
        // loop finishes.
        if (end < screen.size())
            out += '\n';
        start = end + 1;
    }
    return out;
}

std::string screen(const Model& m) {
    std::string out = "\n";
    header(out, m);
    // A running Trash move takes over the screen: no rows, hints or status are drawn until it
    // ends.
    if (m.deleting) {
        const std::int64_t moved = m.deleteCount->load();
        out += moved > 0 ? spin(m) + " Moving to Trash: " + kCount + formatNumber(moved) +
                               " items" + kReset + " moved, please wait...\n"
                         : spin(m) + " Moving to Trash, please wait...\n";
        return out;
    }
    if (m.atOverviewRoot())
        overviewStatus(out, m);
    // progress also draws, so the order in this condition matters: it runs only during a scan.
    // When it returns false the hints are left out, and a folder's status is added here because
    // the lines that normally show it are not reached.
    if (m.scanning && !progress(out, m)) {
        if (!m.atOverviewRoot() && !m.status.empty())
            out += "\n" + safe(m.status) + "\n";
        return out;
    }
    if (m.showLargeFiles)
        largeFiles(out, m);
    else if (m.atOverviewRoot())
        overviewRows(out, m);
    else
        folderRows(out, m);
    out += "\n" + std::string(kDim) + fitHints(hints(m), m.width) + kReset + "\n";
    // In the overview root overviewStatus has already dealt with the status, so it is not repeated
    // under the hints.
    if (!m.atOverviewRoot() && !m.status.empty())
        out += safe(m.status) + "\n";
    if (m.deleteConfirm && m.deleteTarget)
        confirmation(out, m);
    return out;
}

// More lines than the terminal has would scroll the title away: blank spacer lines go first,
// then what is at the bottom.
static std::string fitHeight(const std::string& text, int height) {
    std::vector<std::string> lines = term::splitLines(text);
    if (height <= 0 || lines.size() <= static_cast<std::size_t>(height))
        return text;
    // Removes blank lines from the top down and stops as soon as the text fits. With 30 lines, 4
    // of them blank, and a height of 24, all 4 go and the resize below drops the last 2.
    for (auto it = lines.begin();
         it != lines.end() && lines.size() > static_cast<std::size_t>(height);)
        it = it->empty() ? lines.erase(it) : it + 1;
    lines.resize(std::min(lines.size(), static_cast<std::size_t>(height)));
    std::string out;
    for (const auto& line : lines)
        out += line + "\n";
    return out;
}

// Width comes before height: once clipped, each line takes one terminal row, so counting lines
// gives the true height.
std::string view(const Model& m) {
    return fitHeight(clipLines(screen(m), m.width), m.height);
}

}  // namespace tovra::analyze::tui
