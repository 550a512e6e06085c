/*
 * Checks how one key press, or one finished move to the Trash, changes a Model and which Command
 * comes back. The tests build a small folder or overview by hand, pass key names to updateKey,
 * then compare the command, the status text and the model's fields. Presses on one model build on
 * each other, so their order within a test is part of what is checked. One helper starts a step
 * earlier and decodes raw terminal bytes into key names. Tests that go back to the overview create
 * an IsolatedHome first, because that step reads stored sizes.
 */
#include "engine/analyze/tui/Update.h"

#include <gtest/gtest.h>

#include <set>

#include "engine/analyze/OverviewStore.h"
#include "engine/analyze/tests/Fixtures.h"
#include "engine/common/term/KeyDecoder.h"

namespace tovra::analyze::tui {
namespace {

using Kind = Command::Kind;

// The path is derived from the name, so "alpha" becomes /data/alpha, and the tests use that path
// as the key for marks, cache entries and command paths. A row that belongs elsewhere needs its
// Path overwritten afterwards.
DirEntry dir(std::string name, std::int64_t size, ScanState state = ScanState::complete) {
    DirEntry e;
    e.Name = name;
    e.Path = "/data/" + name;
    e.Size = size;
    e.State = state;
    e.IsDir = true;
    return e;
}

// Builds on dir, so a file gets the same kind of path and the complete state. Just the IsDir flag
// differs, and it decides whether Enter scans the row or merely describes it.
DirEntry file(std::string name, std::int64_t size) {
    DirEntry e = dir(std::move(name), size);
    e.IsDir = false;
    return e;
}

// A finished scan of /data with two folders, a file and a folder of unknown size.
Model folder() {
    Model m;
    m.path = "/data";
    // Tests pick rows by position: 0 is alpha, 1 beta, 2 notes.txt and 3 locked. Reordering or
    // inserting rows here breaks the tests that set selected to a number.
    m.entriesAll = {dir("alpha", 3000), dir("beta", 2000), file("notes.txt", 1000),
                    dir("locked", 0, ScanState::unavailable)};
    m.largeFilesAll = {{"big.iso", "/data/alpha/big.iso", 2500},
                       {"log.txt", "/data/beta/log.txt", 1500},
                       {"notes.txt", "/data/notes.txt", 1000}};
    // The sum of the known sizes, 3000 + 2000 + 1000, which the summary prints as "Scanned 6.0
    // kB". The row of unknown size adds nothing.
    m.totalSize = 6000;
    m.totalFiles = 3;
    // Keys act on the filtered lists, not on entriesAll and largeFilesAll, so a test that changes
    // the source rows has to call this again. The filter is empty here and all four rows pass.
    m.applyEntryFilter();
    m.applyLargeFilter();
    m.status = m.summary();
    return m;
}

Model overview() {
    Model m;
    m.path = "/";
    m.isOverview = true;
    // The zero-sized row in the middle is hidden: the cursor steps from row 0 to row 2, and
    // entering row 1 does nothing.
    m.entriesAll = {dir("Home", 5000), dir("Empty", 0), dir("Library", 100)};
    m.applyEntryFilter();
    return m;
}

TEST(TuiUpdate, KeyTablePerView) {
    testing::IsolatedHome home;
    resetOverviewStoreForTesting();  // going back to the overview reads the stored sizes
    struct Case {
        const char* view;
        const char* key;
        Kind kind;
        const char* status;  // nullptr: unchanged; "*": any
    };
    // The same key can mean different things per view: "p" does nothing on the folder row alpha
    // but previews big.iso, and "enter" scans from the folder list but does nothing among the
    // large files.
    const Case cases[] = {
        {"folder", "q", Kind::quit, nullptr},
        {"folder", "ctrl+c", Kind::quit, nullptr},
        {"large", "Q", Kind::quit, nullptr},
        {"overview", "q", Kind::quit, nullptr},
        {"folder", "r", Kind::scanBypassingCache, "Refreshing..."},
        {"folder", "o", Kind::open, "Opening alpha..."},
        {"large", "o", Kind::open, "Opening big.iso..."},
        {"folder", "p", Kind::none, nullptr},  // a folder is not previewed
        {"large", "p", Kind::preview, "Previewing big.iso..."},
        {"overview", " ", Kind::none, nullptr},
        {"overview", "/", Kind::none, nullptr},
        {"overview", "t", Kind::none, nullptr},
        {"overview", "delete", Kind::none, nullptr},
        {"folder", "/", Kind::none, "Filter: type to match, Enter to apply, Esc to clear"},
        {"folder", "x", Kind::none, nullptr},
        {"large", "enter", Kind::none, nullptr},
        {"folder", "enter", Kind::scan, "Scanning..."},
        {"overview", "right", Kind::scan, "Scanning..."},
        {"folder", "left", Kind::measureOverview, "*"},  // empty history: to the overview
    };
    for (const Case& c : cases) {
        const std::string view = c.view;
        // A new model per case keeps one key's effect out of the next. The large view has no
        // builder of its own; it is the folder model with showLargeFiles set.
        Model m = view == "overview" ? overview() : folder();
        // A known text no handler writes, so a key that leaves the status alone can be told from
        // one that sets it.
        m.status = "before";
        m.showLargeFiles = view == "large";
        const Command cmd = updateKey(m, c.key);
        EXPECT_EQ(cmd.kind, c.kind) << c.view << " " << c.key;
        if (!c.status || std::string(c.status) != "*") {
            EXPECT_EQ(m.status, c.status ? c.status : "before") << c.view << " " << c.key;
        }
    }
}

TEST(TuiUpdate, CursorKeysScrollAndStopAtTheEnds) {
    Model m = folder();
    m.showLargeFiles = true;
    updateKey(m, "up");
    EXPECT_EQ(m.largeSelected, 0);
    // Five presses on three large files must stop at index 2 instead of running past the end.
    for (int i = 0; i < 5; ++i)
        updateKey(m, "j");
    EXPECT_EQ(m.largeSelected, 2);

    Model tall = folder();
    tall.height = 20;  // 14 rows fit
    tall.entriesAll.clear();
    // Three-digit names, d100 to d119, keep text order and number order the same, and the sizes
    // fall from 100 to 81, so the rows are already largest first.
    for (int i = 0; i < 20; ++i)
        tall.entriesAll.push_back(dir("d" + std::to_string(100 + i), 100 - i));
    tall.applyEntryFilter();
    // Fourteen steps from row 0 reach row 14. A window of 14 rows starting at 0 ends at row 13, so
    // it has to scroll by one and show rows 1 to 14.
    for (int i = 0; i < 14; ++i)
        updateKey(tall, "down");
    EXPECT_EQ(std::pair(tall.selected, tall.offset), std::pair(14, 1));

    Model ov = overview();
    updateKey(ov, "down");  // over the empty row
    EXPECT_EQ(ov.selected, 2);
}

TEST(TuiUpdate, EscapeClearsMarksThenFilterThenGoesBack) {
    testing::IsolatedHome home;
    resetOverviewStoreForTesting();
    Model m = folder();
    // Sets the filter directly instead of typing it, so the view is not in typing mode and the
    // space below marks a row.
    m.entryFilter = "a";
    m.applyEntryFilter();
    updateKey(m, " ");
    ASSERT_EQ(m.multiSelected.size(), 1u);
    // One press undoes one layer. Marks go first and the filter text survives, so a user who drops
    // a selection keeps the narrowed list.
    EXPECT_EQ(updateKey(m, "esc").kind, Kind::none);
    EXPECT_TRUE(m.multiSelected.empty());
    EXPECT_EQ(m.entryFilter, "a");
    EXPECT_EQ(updateKey(m, "esc").kind, Kind::none);
    EXPECT_EQ(m.entryFilter, "");
    EXPECT_EQ(m.entries.size(), m.entriesAll.size());
    EXPECT_EQ(m.status, "Scanned 6.0 kB");
    // With marks and filter gone and the history empty, the third press leaves the folder for the
    // overview, whose sizes then have to be measured.
    EXPECT_EQ(updateKey(m, "esc").kind, Kind::measureOverview);
    EXPECT_TRUE(m.atOverviewRoot());

    Model large = folder();
    large.showLargeFiles = true;
    large.largeFilter = "iso";
    large.applyLargeFilter();
    // In the large view the first press clears the filter and brings back all three files; the
    // second returns to the folder list.
    updateKey(large, "esc");
    EXPECT_TRUE(large.showLargeFiles);
    EXPECT_EQ(large.largeFiles.size(), 3u);
    updateKey(large, "esc");
    EXPECT_FALSE(large.showLargeFiles);

    Model ov = overview();
    EXPECT_EQ(updateKey(ov, "esc").kind, Kind::quit);  // no history left
}

TEST(TuiUpdate, ActionsThatNeedAFinishedScanAreRefused) {
    const std::pair<const char*, const char*> cases[] = {
        {" ", "Selection is available after the scan finishes"},
        {"t", "Top files are available after the scan finishes"},
        {"delete", "Move to Trash is available after the scan finishes"},
        {"backspace", "Move to Trash is available after the scan finishes"},
    };
    for (auto [key, status] : cases) {
        // The rows are fully usable here, so the scanning flag alone causes the refusal.
        Model m = folder();
        m.scanning = true;
        EXPECT_EQ(updateKey(m, key).kind, Kind::none) << key;
        EXPECT_EQ(m.status, status) << key;
        EXPECT_TRUE(m.multiSelected.empty());
        EXPECT_FALSE(m.deleteConfirm || m.showLargeFiles) << key;
    }
    Model sorting = folder();
    sorting.scanning = true;
    // Sorting stays available during a scan. Lower and upper case act as the same toggle, so the
    // second press undoes the first.
    updateKey(sorting, "s");
    EXPECT_EQ(sorting.status, "Live sort: continuous");
    EXPECT_TRUE(sorting.autoSortLiveEntries);
    updateKey(sorting, "S");
    EXPECT_EQ(sorting.status, "Live sort: freeze-on-move");
}

TEST(TuiUpdate, RowsOfUnknownSizeCannotBeMarkedOrTrashed) {
    Model m = folder();
    // Row 3 is locked, whose state is unavailable. Its size of 0 is no measurement, so both
    // marking and trashing are refused with the name in the message.
    m.selected = 3;
    updateKey(m, " ");
    EXPECT_EQ(m.status, "Cannot select locked, size unknown");
    EXPECT_TRUE(m.multiSelected.empty());
    updateKey(m, "delete");
    EXPECT_EQ(m.status, "Cannot move locked to Trash, size unknown");
    EXPECT_FALSE(m.deleteConfirm);

    Model marks = folder();
    updateKey(marks, " ");
    EXPECT_EQ(marks.status, "1 selected, 3.0 kB");
    // A second space on the same row removes the mark. With none left the status falls back to the
    // scan summary rather than reporting zero selected.
    updateKey(marks, " ");
    EXPECT_EQ(marks.status, "Scanned 6.0 kB");
}

TEST(TuiUpdate, ConfirmationKeys) {
    const std::tuple<const char*, bool, Kind, const char*> cases[] = {
        {"Q", true, Kind::none, "before"},
        {"y", true, Kind::none, "before"},
        {"q", false, Kind::none, "Cancelled"},
        {"esc", false, Kind::none, "Cancelled"},
        {"ctrl+c", true, Kind::quit, "before"},
        {"enter", false, Kind::trash, "Moving notes.txt to Trash..."},
    };
    // Case matters while the question is open: "q" cancels but "Q" is ignored, as is "y". Just
    // Enter confirms, and ctrl+c quits without answering.
    for (auto [key, stillAsking, kind, status] : cases) {
        Model m = folder();
        m.selected = 2;
        updateKey(m, "delete");
        ASSERT_TRUE(m.deleteConfirm);
        // Overwritten after the prompt opened, so the comparison below sees what the answering key
        // wrote.
        m.status = "before";
        const Command cmd = updateKey(m, key);
        EXPECT_EQ(cmd.kind, kind) << key;
        EXPECT_EQ(m.deleteConfirm, stillAsking) << key;
        EXPECT_EQ(m.status, status) << key;
        // The command carries both the paths and their sizes keyed by path, so the result can be
        // accounted for without looking at the rows again.
        if (kind == Kind::trash) {
            EXPECT_TRUE(m.deleting);
            EXPECT_TRUE(cmd.tick);
            EXPECT_EQ(cmd.paths, std::vector<std::string>{"/data/notes.txt"});
            EXPECT_EQ(cmd.sizes.at("/data/notes.txt"), 1000);
        }
    }

    Model several = folder();
    // Marking does not move the cursor, hence the explicit step down between the two marks. Marked
    // rows take the place of the row under the cursor when the move starts.
    updateKey(several, " ");
    updateKey(several, "down");
    updateKey(several, " ");
    updateKey(several, "backspace");
    const Command cmd = updateKey(several, "enter");
    EXPECT_EQ(cmd.paths, (std::vector<std::string>{"/data/alpha", "/data/beta"}));
    EXPECT_EQ(several.status, "Moving 2 items to Trash...");

    // While the move runs only quitting and refreshing are heard.
    EXPECT_EQ(updateKey(several, "enter").kind, Kind::none);
    EXPECT_EQ(updateKey(several, "down").kind, Kind::none);
    EXPECT_EQ(updateKey(several, "r").kind, Kind::scanBypassingCache);
    EXPECT_EQ(updateKey(several, "q").kind, Kind::quit);
}

TEST(TuiUpdate, FilterTyping) {
    Model m = folder();
    updateKey(m, "/");
    ASSERT_TRUE(m.entryFiltering);
    updateKey(m, "a");
    updateKey(m, "l");
    EXPECT_EQ(m.entries.size(), 1u);  // alpha
    // Inserted by hand, because a space would be typed into the filter at this point. Editing the
    // filter drops the marks, so rows that the list no longer shows cannot stay selected unseen.
    m.multiSelected.insert("/data/alpha");
    updateKey(m, "backspace");
    EXPECT_EQ(m.entryFilter, "a");
    EXPECT_TRUE(m.multiSelected.empty());
    updateKey(m, "q");  // typed, not quit
    EXPECT_EQ(m.entryFilter, "aq");
    updateKey(m, "backspace");
    // This letter takes two bytes in UTF-8. Removing one byte would leave a broken sequence behind
    // the "a".
    updateKey(m, "é");
    updateKey(m, "backspace");  // a whole code point
    EXPECT_EQ(m.entryFilter, "a");
    updateKey(m, "enter");
    EXPECT_FALSE(m.entryFiltering);
    EXPECT_EQ(m.status, "Filter \"a\", 4 matches");  // every path has "/data"

    Model empty = folder();
    updateKey(empty, "/");
    updateKey(empty, "enter");
    EXPECT_EQ(empty.status, "Scanned 6.0 kB");
    // While the filter is open "q" is text, which leaves ctrl+c as a way to quit.
    Model quit = folder();
    updateKey(quit, "/");
    EXPECT_EQ(updateKey(quit, "ctrl+c").kind, Kind::quit);
}

// What a terminal really sends, through the decoder the interactive view uses.
Command press(Model& m, const std::string& bytes) {
    term::KeyDecoder decoder;
    Command last;
    for (const term::Key& k : decoder.feed(bytes, true))
        last = updateKey(m, term::keyName(k));
    return last;
}

TEST(TuiUpdate, RealKeyBytesReachTheirActions) {
    // Every name the key table matches, from the bytes a terminal sends for it.
    const std::pair<const char*, const char*> names[] = {
        {"q", "q"},
        {"/", "/"},
        {" ", " "},
        {"\x1b[A", "up"},
        {"\x1b[B", "down"},
        {"\x1b[D", "left"},
        {"\x1b[C", "right"},
        {"\r", "enter"},
        {"\x1b", "esc"},
        {"\x1b[3~", "delete"},
        {"\x7f", "backspace"},
        {"\x03", "ctrl+c"},
    };
    // A new decoder per entry, and exactly one key from it: an arrow's three bytes must not fall
    // apart into Esc followed by letters.
    for (const auto& [bytes, name] : names) {
        term::KeyDecoder decoder;
        const auto keys = decoder.feed(bytes, true);
        ASSERT_EQ(keys.size(), 1u) << name;
        EXPECT_EQ(term::keyName(keys[0]), name);
    }

    // The space bar marks rows, so several items go to the Trash at once.
    Model m = folder();
    // Three keys in one feed: space marks alpha, the arrow moves down, and space marks beta.
    press(m, " \x1b[B ");
    EXPECT_EQ(m.multiSelected, (std::set<std::string>{"/data/alpha", "/data/beta"}));
    press(m, "\x7f");
    ASSERT_TRUE(m.deleteConfirm);
    EXPECT_EQ(press(m, "\r").kind, Kind::trash);

    Model large = folder();
    large.showLargeFiles = true;
    press(large, " ");
    EXPECT_EQ(large.largeMultiSelected.size(), 1u);

    // In the filter the space bar types a space.
    Model filter = folder();
    press(filter, "/a b");
    EXPECT_EQ(filter.entryFilter, "a b");
}

TEST(TuiUpdate, EnteringAndGoingBack) {
    testing::IsolatedHome home;
    Model m = folder();
    m.selected = 2;
    // Row 2 is a file, so Enter describes it and leaves the path where it was.
    EXPECT_EQ(updateKey(m, "enter").kind, Kind::none);
    EXPECT_EQ(m.status, "File: notes.txt, 1.0 kB");
    EXPECT_EQ(m.path, "/data");

    m.selected = 1;
    const Command cmd = updateKey(m, "enter");
    // Compares the whole command, so a stray path or size would fail as well as a wrong kind.
    EXPECT_EQ(cmd, (Command{Kind::scan, {"/data/beta"}, {}, true}));
    EXPECT_TRUE(m.scanning);
    EXPECT_TRUE(m.entries.empty());
    ASSERT_EQ(m.history.size(), 1u);

    // Going back during the scan needs no command: the saved history entry restores the rows, the
    // cursor on beta and the summary, and the scanning flag is cleared.
    EXPECT_EQ(updateKey(m, "b").kind, Kind::none);
    EXPECT_EQ(m.path, "/data");
    EXPECT_EQ(m.selected, 1);
    EXPECT_EQ(m.entries.size(), 4u);
    EXPECT_FALSE(m.scanning);
    EXPECT_EQ(m.status, "Scanned 6.0 kB");

    // A cached folder that needs no refresh shows at once.
    HistoryEntry cached;
    cached.Path = "/data/alpha";
    cached.Entries = {dir("inner", 3000)};
    cached.TotalSize = 3000;
    // Keyed by the full path of the row to be entered. A hit replaces the scan, so the single
    // cached row is visible without waiting.
    m.cache["/data/alpha"] = cached;
    m.selected = 0;
    EXPECT_EQ(updateKey(m, "l").kind, Kind::none);
    EXPECT_EQ(m.status, "Cached view for /data/alpha");
    EXPECT_FALSE(m.scanning);
    EXPECT_EQ(m.entries.size(), 1u);

    Model ov = overview();
    ov.selected = 1;  // the hidden row is not entered
    // Called directly, since the cursor keys skip the hidden row and could not bring the selection
    // there.
    EXPECT_EQ(enterSelectedDir(ov).kind, Kind::none);
}

TEST(TuiUpdate, OpeningManyMarksIsCapped) {
    // The limit itself and one above it: 20 marks still open, while 21 are refused as a whole
    // rather than cut down to the first 20.
    for (int count : {20, 21}) {
        Model m = folder();
        m.entriesAll.clear();
        for (int i = 0; i < count; ++i)
            m.entriesAll.push_back(dir("d" + std::to_string(100 + i), 10));
        m.applyEntryFilter();
        for (int i = 0; i < count; ++i) {
            updateKey(m, " ");
            updateKey(m, "down");
        }
        const Command cmd = updateKey(m, "o");
        if (count == 20) {
            EXPECT_EQ(cmd.paths.size(), 20u);
            EXPECT_EQ(m.status, "Opening 20 items...");
        } else {
            EXPECT_EQ(cmd.kind, Kind::none);
            EXPECT_EQ(m.status, "Too many items to open, max 20, selected 21");
        }
    }
}

TEST(TuiUpdate, TrashResults) {
    testing::IsolatedHome home;
    Error denied;
    denied.message = "permission denied";

    Model failed = folder();
    failed.deleting = true;
    failed.multiSelected = {"/data/alpha"};
    // Nothing was moved, so there is no rescan and the rows stay, but the deleting flag and the
    // marks are cleared and the user can try again.
    EXPECT_EQ(applyTrashResult(failed, 0, denied, {}, "").kind, Kind::none);
    EXPECT_EQ(failed.status, "Failed to move to Trash: permission denied");
    EXPECT_FALSE(failed.deleting);
    EXPECT_TRUE(failed.multiSelected.empty());
    EXPECT_EQ(failed.entries.size(), 4u);

    Model some = folder();
    some.deleting = true;
    HistoryEntry parent;
    parent.Path = "/";
    parent.IsOverview = true;
    parent.Entries = {dir("data", 9000), dir("other", 50)};
    // The helper would have made this /data/data. The path has to equal the open folder for the
    // parent's row to be recognised as the one that shrank.
    parent.Entries[0].Path = "/data";
    some.history = {parent};
    some.cache["/data/alpha/inner"] = HistoryEntry{};
    // One item moved and another failed. The 3000 bytes of alpha come off the total, 6000 - 3000,
    // its row disappears at once, and a rescan of /data follows. The status joins the count, the
    // error and the extra note.
    const Command cmd = applyTrashResult(some, 1, denied, {"/data/alpha"}, "audit log unavailable");
    EXPECT_EQ(cmd, (Command{Kind::scan, {"/data"}, {}, true}));
    EXPECT_EQ(some.status,
              "Moved 1 items to Trash, some failed: permission denied · audit log unavailable");
    EXPECT_EQ(some.totalSize, 3000);
    EXPECT_EQ(some.entries.size(), 3u);
    EXPECT_TRUE(some.scanning);
    // The cached folder lies inside the moved one, so its contents are stale too.
    EXPECT_TRUE(some.cache["/data/alpha/inner"].NeedsRefresh);
    EXPECT_TRUE(some.history[0].NeedsRefresh);
    EXPECT_EQ(some.history[0].Entries[0].Size, -1);  // measured again when shown
    EXPECT_EQ(some.history[0].Entries[1].Size, 50);
}

}  // namespace
}  // namespace tovra::analyze::tui
