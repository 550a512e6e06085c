/*
 * Builds small row models by hand, applies a move, filter or removal, and compares the selection,
 * scroll offset and totals. Rows enter through entriesAll, and applyEntryFilter derives the
 * visible entries that moves and most checks then read, so it has to run after the rows change.
 * The overview cases set isOverview and the path "/" on top of such a model, because hidden rows
 * depend on both. The last test works on a plain row list without a model and checks how paths are
 * related.
 */
#include "engine/analyze/tui/Model.h"

#include <gtest/gtest.h>

#include "engine/analyze/tests/Fixtures.h"

namespace tovra::analyze::tui {
namespace {

// The path is derived from the name under /data, the folder folderOf sets, so a test can remove
// "/data/a" and hit the row "a". A size of -1 makes the row pending.
DirEntry row(std::string name, std::int64_t size, ScanState state = ScanState::complete) {
    DirEntry e;
    e.Name = name;
    e.Path = "/data/" + name;
    e.Size = size;
    e.State = state;
    e.IsDir = true;
    return e;
}

Model folderOf(std::vector<DirEntry> rows) {
    Model m;
    m.path = "/data";
    m.entriesAll = std::move(rows);
    // Moves and checks read entries, which stays empty until the filter has copied the rows over
    // from entriesAll.
    m.applyEntryFilter();
    return m;
}

TEST(TuiModel, VisibleRowCountsFollowTheHeight) {
    // Height 20 leaves 14 entry rows (six fewer) and 15 file rows (five fewer). At 100 both stop
    // at 30, at 4 one row remains, and zero or a negative height falls back to 12.
    const std::tuple<int, int, int> cases[] = {
        {0, 12, 12}, {-3, 12, 12}, {4, 1, 1}, {20, 14, 15}, {100, 30, 30}};
    for (auto [height, rows, large] : cases) {
        EXPECT_EQ(visibleEntryRows(height), rows) << height;
        EXPECT_EQ(visibleLargeRows(height), large) << height;
    }
}

TEST(TuiModel, MovingScrollsTheListAndStopsAtItsEnds) {
    Model m = folderOf({row("a", 5), row("b", 4), row("c", 3), row("d", 2)});
    m.height = 8;  // two rows shown
    m.moveEntrySelection(+1);
    EXPECT_EQ(std::pair(m.selected, m.offset), std::pair(1, 0));
    // The window shows rows 0 and 1, so selecting row 2 pushes the offset to 1.
    m.moveEntrySelection(+1);
    EXPECT_EQ(std::pair(m.selected, m.offset), std::pair(2, 1));
    m.moveEntrySelection(+1);
    m.moveEntrySelection(+1);  // already on the last row
    EXPECT_EQ(std::pair(m.selected, m.offset), std::pair(3, 2));
    m.moveEntrySelection(-1);
    // The first step up, to row 2, stays inside the window starting at 2; the second reaches row 1
    // and pulls the offset back with it.
    m.moveEntrySelection(-1);
    EXPECT_EQ(std::pair(m.selected, m.offset), std::pair(1, 1));
    m.moveEntrySelection(2);  // only single steps
    EXPECT_EQ(m.selected, 1);
}

TEST(TuiModel, MovingWhileScanningFreezesTheLiveOrderOnlyInFreezeMode) {
    for (int mode : {0, 1}) {
        Model m = folderOf({row("a", 5), row("b", 4)});
        m.scanning = true;
        m.autoSortLiveEntries = true;
        m.liveSortMode = mode;
        m.moveEntrySelection(+1);
        // Mode 0 keeps sorting after the move; mode 1 switches it off.
        EXPECT_EQ(m.autoSortLiveEntries, mode == 0) << mode;
    }
}

TEST(TuiModel, OverviewMovesSkipEmptyRows) {
    Model m = folderOf({row("a", 5), row("empty", 0), row("b", 4), row("gone", 0)});
    m.isOverview = true;
    m.path = "/";
    m.moveEntrySelection(+1);
    // Hidden rows stay in entries and are stepped over, so the index goes from 0 straight to 2.
    EXPECT_EQ(m.selected, 2);
    m.moveEntrySelection(+1);  // only hidden rows follow
    EXPECT_EQ(m.selected, 2);
    m.moveEntrySelection(-1);
    EXPECT_EQ(m.selected, 0);

    // A pending or failed row of 0 bytes stays reachable, and so does a mount point.
    Model shown =
        folderOf({row("a", 5), row("pending", -1), row("bad", 0, ScanState::unavailable)});
    shown.isOverview = true;
    shown.path = "/";
    shown.moveEntrySelection(+1);
    shown.moveEntrySelection(+1);
    EXPECT_EQ(shown.selected, 2);

    // Outside the overview's root an empty row is an ordinary row.
    Model folder = folderOf({row("a", 5), row("empty", 0)});
    folder.moveEntrySelection(+1);
    EXPECT_EQ(folder.selected, 1);
}

TEST(TuiModel, OverviewSelectionLeavesAHiddenRow) {
    Model m = folderOf({row("empty", 0), row("a", 5)});
    m.isOverview = true;
    m.path = "/";
    // The cursor starts on row 0, which is hidden here; without this step it would sit on a row
    // the user cannot see.
    m.ensureVisibleOverviewSelection();
    EXPECT_EQ(m.selected, 1);
}

TEST(TuiModel, FiltersMatchNameOrShownPathIgnoringCase) {
    testing::IsolatedHome home;
    const std::string inHome = home.home().string() + "/Projects/build";
    EXPECT_TRUE(filterMatches("build", inHome, "BUI"));
    EXPECT_TRUE(filterMatches("x", inHome, "~/proj"));
    // The home folder's own name is part of the full path but not of the shown one, where "~"
    // replaces it, so it must not match.
    EXPECT_FALSE(filterMatches("x", inHome, home.home().filename().string()));
    EXPECT_TRUE(filterMatches("anything", "/a", ""));

    Model m = folderOf({row("Movies", 9), row("music", 8), row("docs", 7)});
    // Row 2 no longer exists once "M" leaves two rows.
    m.selected = 2;
    m.entryFilter = "M";
    m.applyEntryFilter();
    ASSERT_EQ(m.entries.size(), 2u);
    EXPECT_EQ(m.entries[1].Name, "music");
    EXPECT_EQ(m.selected, 1);  // clamped into the shorter list
    m.entryFilter = "zzz";
    m.applyEntryFilter();
    EXPECT_TRUE(m.entries.empty());
    EXPECT_EQ(std::pair(m.selected, m.offset), std::pair(0, 0));

    m.largeFilesAll = {{"big.iso", "/data/big.iso", 9}, {"small.txt", "/data/small.txt", 1}};
    m.largeFilter = "ISO";
    m.applyLargeFilter();
    ASSERT_EQ(m.largeFiles.size(), 1u);
    EXPECT_EQ(m.largeFiles[0].Name, "big.iso");
}

TEST(TuiModel, RemovingAPathDropsItsRowFileAndSize) {
    Model m = folderOf({row("a", 5'000'000'000), row("b", 10)});
    // Smaller than the row about to go: 3 GB less 5 GB would be negative.
    m.totalSize = 3'000'000'000;
    m.largeFilesAll = {{"a", "/data/a", 5}, {"c", "/data/c", 4}};
    m.liveEntryIndex = {{"/data/a", 0}};
    m.selected = 1;
    m.removePathFromView("/data/a");
    EXPECT_EQ(m.totalSize, 0);  // never below zero
    ASSERT_EQ(m.entries.size(), 1u);
    EXPECT_EQ(m.entries[0].Name, "b");
    EXPECT_EQ(m.selected, 0);
    // applyLargeFilter was not called on this model, so the removal itself has to rebuild the
    // visible file list.
    ASSERT_EQ(m.largeFiles.size(), 1u);
    EXPECT_EQ(m.largeFiles[0].Name, "c");
    EXPECT_TRUE(m.liveEntryIndex.empty());

    // Subtracting the -1 would raise the total from 10 to 11.
    Model pending = folderOf({row("p", -1), row("b", 10)});
    pending.totalSize = 10;
    pending.removePathFromView("/data/p");
    EXPECT_EQ(pending.totalSize, 10);  // a pending row has no size to give back
    // An empty path matches no row, so "b" survives.
    pending.removePathFromView("");
    EXPECT_EQ(pending.entries.size(), 1u);
}

TEST(TuiModel, RemovalsMarkRelatedOverviewRowsPending) {
    // Rows start as partial with 100 bytes, so a reset shows in both fields.
    auto at = [](std::string name, std::string path) {
        DirEntry e;
        e.Name = std::move(name);
        e.Path = std::move(path);
        e.Size = 100;
        e.State = ScanState::partial;
        return e;
    };
    // Covers ancestors, one with a trailing slash, a descendant, an unrelated folder, and a
    // sibling whose name merely begins with "Homebrew".
    std::vector<DirEntry> rows = {at("Home", "/home/u"),
                                  at("User Library", "/home/u/Library/"),
                                  at("Homebrew Cache", "/home/u/Library/Caches/Homebrew"),
                                  at("Applications", "/Applications"),
                                  at("Inner", "/home/u/Library/Caches/Homebrew/x/y"),
                                  at("Sibling", "/home/u/Library/Caches/Homebrewer")};
    markRemovedOverviewRowsPending(rows, {"/home/u/Library/Caches/Homebrew/x"});
    for (const auto& r : rows) {
        const bool touched = r.Name != "Applications" && r.Name != "Sibling";
        EXPECT_EQ(r.Size, touched ? -1 : 100) << r.Name;
        EXPECT_EQ(r.State, touched ? ScanState::complete : ScanState::partial) << r.Name;
    }
    EXPECT_TRUE(pathsRelated("/a", "/a"));
    EXPECT_TRUE(pathsRelated("/", "/a"));
    // Sharing leading text is not enough; the match has to end at a path separator.
    EXPECT_FALSE(pathsRelated("/ab", "/a"));
}

}  // namespace
}  // namespace tovra::analyze::tui
