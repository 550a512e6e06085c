// The terminal view's answers from its background work, driven with messages: a live scan's
// rows, cached results, the overview's measurements, the snapshot probe and the timer.

#include <gtest/gtest.h>

#include "engine/analyze/LocalSnapshots.h"
#include "engine/analyze/Overview.h"
#include "engine/analyze/OverviewStore.h"
#include "engine/analyze/ScanCache.h"
#include "engine/analyze/tests/Fixtures.h"
#include "engine/analyze/tui/ScanUpdate.h"

namespace tovra::analyze::tui {
namespace {

using Kind = Command::Kind;

// The name may hold a slash: "b/x" becomes "/data/b/x", a row inside the child b. The name is used
// twice, so it is not moved.
DirEntry scanEntry(std::string name, std::int64_t size, bool isDir = true,
                   ScanState state = ScanState::complete) {
    return DirEntry{state, name, "/data/" + name, size, isDir, std::nullopt, false};
}

// A model waiting for its scan of /data. It has no request yet; tests call newLiveScanRequest on
// it and use the returned id in their messages, since answers are matched by id and path.
Model scanning() {
    Model m;
    m.path = "/data";
    m.scanning = true;
    return m;
}

// The counter is shared with the message's cancel function, so the test can still read how often
// the scan was stopped after the message has been copied or handed over.
struct Started {
    LiveScanStartMsg msg;
    std::shared_ptr<int> cancels = std::make_shared<int>(0);
};

// The first listing of /data: one file, two folders still to measure.
Started startOf(std::uint64_t id, std::shared_ptr<ScanPublication> publication) {
    Started s;
    s.msg.id = id;
    s.msg.path = "/data";
    s.msg.entries = {scanEntry("notes.txt", 100, false), scanEntry("b", -1), scanEntry("c", -1)};
    // Counts the file alone; the two folders at -1 add nothing until they are measured.
    s.msg.totalSize = 100;
    s.msg.totalFiles = 1;
    s.msg.scanningPaths = {"/data/b", "/data/c"};
    s.msg.events = std::make_shared<LiveScanEventStream>(publication, 2);
    // Captures the shared pointer by value, which keeps the counter alive as long as a copy of the
    // message exists.
    s.msg.cancel = [cancels = s.cancels] { ++*cancels; };
    return s;
}

// Builds an event for /data without an error; tests that need another folder or a failure
// overwrite path or err afterwards.
LiveScanEventMsg event(std::uint64_t id, LiveEventKind kind, DirEntry entry,
                       ScanResult result = {}) {
    LiveScanEventMsg e;
    e.id = id;
    e.path = "/data";
    e.kind = kind;
    e.entry = std::move(entry);
    e.result = std::move(result);
    return e;
}

std::vector<std::string> names(const std::vector<DirEntry>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows)
        out.push_back(r.Name);
    return out;
}

TEST(TuiScan, LiveScanRowsAppearAndGrow) {
    testing::IsolatedHome home;
    Model m = scanning();
    auto [id, publication] = newLiveScanRequest(m);
    // Zero is the value liveScanID takes when no live scan is wanted, so a request must not be
    // given it.
    ASSERT_NE(id, 0u);

    // A start for another scan or another folder is stopped, not shown.
    Started late = startOf(id + 100, publication);
    EXPECT_EQ(applyLiveScanStart(m, late.msg).kind, Kind::none);
    // The unwanted scan is cancelled exactly once; ignoring the message alone would leave it
    // working for nobody.
    EXPECT_EQ(*late.cancels, 1);
    EXPECT_TRUE(m.entriesAll.empty());

    Started start = startOf(id, publication);
    // The returned command asks the caller to read the next event, so this value is what keeps the
    // stream being read.
    EXPECT_EQ(applyLiveScanStart(m, start.msg).kind, Kind::waitLiveEvent);
    EXPECT_EQ(*start.cancels, 0);
    EXPECT_EQ(m.entries.size(), 3u);
    EXPECT_EQ(m.status, "Scanning /data...");
    EXPECT_EQ(m.liveScanningPaths, (std::set<std::string>{"/data/b", "/data/c"}));

    // Progress keeps the child in the measuring set; a pending child counted 0 before.
    EXPECT_EQ(
        applyLiveScanEvent(m, event(id, LiveEventKind::childProgress, scanEntry("b", 10))).kind,
        Kind::waitLiveEvent);
    // The 100 bytes of notes.txt plus 10. Taking the old -1 literally would give 111.
    EXPECT_EQ(m.totalSize, 110);
    EXPECT_TRUE(m.liveScanningPaths.count("/data/b"));

    // The final size may be below the last progress: the total follows it down.
    ScanResult bInside;
    bInside.Entries = {scanEntry("b/x", 4), scanEntry("b/empty", 0)};
    bInside.TotalSize = 4;
    bInside.TotalFiles = 2;
    applyLiveScanEvent(m, event(id, LiveEventKind::childDone, scanEntry("b", 4), bInside));
    // 110 less the 10 already counted for b, plus its final 4.
    EXPECT_EQ(m.totalSize, 104);
    // One file from the first listing plus the two reported inside b.
    EXPECT_EQ(m.totalFiles, 3);
    EXPECT_FALSE(m.liveScanningPaths.count("/data/b"));
    ASSERT_TRUE(m.cache.count("/data/b"));
    // The child's listing is kept under its own path, but marked so that it is refreshed rather
    // than taken as final.
    EXPECT_TRUE(m.cache["/data/b"].NeedsRefresh);
    EXPECT_EQ(m.cache["/data/b"].Entries.size(), 1u);  // the empty row is not kept

    // A child without a row yet is appended.
    applyLiveScanEvent(m, event(id, LiveEventKind::childDone, scanEntry("d", 50)));
    EXPECT_EQ(m.entries.size(), 4u);
    // 104 plus 50; the new row had no earlier size to take off.
    EXPECT_EQ(m.totalSize, 154);

    Error denied = systemError(EACCES, "open /data/c");
    LiveScanEventMsg failed =
        event(id, LiveEventKind::childFailed, scanEntry("c", 0, true, ScanState::unavailable));
    failed.err = denied;
    EXPECT_EQ(applyLiveScanEvent(m, failed).kind, Kind::waitLiveEvent);
    EXPECT_EQ(m.status, "Scan failed: " + denied.message);
    // One unreadable child makes the total a lower bound, so the state of the whole scan drops to
    // partial while the other events go on.
    EXPECT_EQ(m.scanState, ScanState::partial);
    // A failure also ends the measuring of c, and b left when it was done.
    EXPECT_TRUE(m.liveScanningPaths.empty());

    // Events of another scan or folder change nothing and stop that stream being read.
    LiveScanEventMsg elsewhere = event(id, LiveEventKind::childDone, scanEntry("b", 999));
    elsewhere.path = "/other";
    for (const auto& stray :
         {event(0, LiveEventKind::childDone, scanEntry("b", 999)),
          event(id + 1, LiveEventKind::childDone, scanEntry("b", 999)), elsewhere}) {
        EXPECT_EQ(applyLiveScanEvent(m, stray).kind, Kind::none);
        EXPECT_EQ(m.totalSize, 154);
    }

    // The final result replaces the rows gathered so far. It carries one row of 0 bytes, to show
    // that such rows are dropped both from the view's cache and from what is saved.
    ScanResult whole;
    whole.State = ScanState::partial;
    whole.Entries = {scanEntry("d", 50), scanEntry("b", 4), scanEntry("notes.txt", 100, false),
                     scanEntry("zero", 0)};
    sortBySizePath(whole.Entries);
    whole.TotalSize = 154;
    whole.TotalFiles = 3;
    const Command done = applyLiveScanEvent(m, event(id, LiveEventKind::scanDone, {}, whole));
    EXPECT_EQ(done.kind, Kind::backgroundWrite);
    ASSERT_TRUE(done.save);
    // Largest first: 100, 50, 4, with "zero" gone.
    EXPECT_EQ(names(done.save->Entries), (std::vector<std::string>{"notes.txt", "d", "b"}));
    EXPECT_EQ(done.storeOverviewSize, 0);  // partial: not an overview size
    // The pending write is registered under its folder until it is dealt with.
    EXPECT_EQ(m.cachePublications.count("/data"), 1u);
    EXPECT_FALSE(m.scanning);
    // Letting go of the stream ends the reading; the check at the end of this test relies on it,
    // since its event still carries the matching id and folder.
    EXPECT_FALSE(m.liveScanEvents);
    // 100 + 50 + 4 bytes; the plus sign says that the true size may be larger.
    EXPECT_EQ(m.status, "Partial scan · 154 B+");
    EXPECT_EQ(m.cache["/data"].Entries.size(), 3u);
    // After the final event the stream is not read again.
    EXPECT_EQ(applyLiveScanEvent(m, event(id, LiveEventKind::childDone, scanEntry("b", 1))).kind,
              Kind::none);
}

TEST(TuiScan, AReaderTakesEveryQueuedEventAtOnceInOrder) {
    auto publication = std::make_shared<ScanPublication>(Context::background().withCancel(), true);
    // Three events are published below before anything reads, all on one thread, so publishing
    // must not block here.
    LiveScanEventStream stream(publication, 3);
    for (const char* name : {"a", "b", "c"})
        stream.publish(event(1, LiveEventKind::childDone, scanEntry(name, 1)));
    stream.close();
    stream.publish(
        event(1, LiveEventKind::childDone, scanEntry("late", 1)));  // after close: dropped
    std::vector<LiveScanEventMsg> batch;
    // Closing does not discard what is already queued: the first read after close still delivers
    // it.
    ASSERT_TRUE(stream.nextBatch(batch));
    std::vector<std::string> got;
    for (const auto& e : batch)
        got.push_back(e.entry.Name);
    EXPECT_EQ(got, (std::vector<std::string>{"a", "b", "c"}));
    batch.clear();
    // False with an empty batch is how a reader learns that the stream is closed and drained.
    EXPECT_FALSE(stream.nextBatch(batch));
    EXPECT_TRUE(batch.empty());
}

TEST(TuiScan, AFailedStartIsShown) {
    Model m = scanning();
    auto [id, publication] = newLiveScanRequest(m);
    LiveScanStartMsg failed;
    // Id and folder match the request; otherwise the failure would be dropped as a stale answer
    // and the view would keep scanning.
    failed.id = id;
    failed.path = "/data";
    failed.err = systemError(ENOENT, "open /data");
    EXPECT_EQ(applyLiveScanStart(m, failed).kind, Kind::none);
    EXPECT_FALSE(m.scanning);
    // Back to zero, so later messages with the old id no longer match.
    EXPECT_EQ(m.liveScanID, 0u);
    EXPECT_EQ(m.status, "Scan failed: " + failed.err->message);
}

TEST(TuiScan, RowsStopMovingOnceTheCursorMoves) {
    testing::IsolatedHome home;
    Model m = scanning();
    auto [id, publication] = newLiveScanRequest(m);
    applyLiveScanStart(m, startOf(id, publication).msg);
    applyLiveScanEvent(m, event(id, LiveEventKind::childDone, scanEntry("c", 500)));
    EXPECT_EQ(names(m.entries), (std::vector<std::string>{"notes.txt", "b", "c"}));  // not yet
    // Events update the rows, while sorting waits for this flush, which spares the list a
    // reshuffle on each event. Now c with 500 goes first, then notes.txt with 100, then the
    // pending b.
    flushLiveEntryUpdates(m);
    EXPECT_EQ(names(m.entries), (std::vector<std::string>{"c", "notes.txt", "b"}));

    m.moveEntrySelection(+1);  // onto notes.txt: freeze-on-move stops the sorting
    EXPECT_FALSE(m.autoSortLiveEntries);
    applyLiveScanEvent(m, event(id, LiveEventKind::childDone, scanEntry("b", 900)));
    applyLiveScanEvent(m, event(id, LiveEventKind::childDone, scanEntry("e", 2000)));
    flushLiveEntryUpdates(m);
    // Sizes are now 500, 100, 900 and 2000: b has grown but keeps its place, and the new row e
    // goes to the end.
    EXPECT_EQ(names(m.entries), (std::vector<std::string>{"c", "notes.txt", "b", "e"}));
    EXPECT_EQ(m.entries[static_cast<std::size_t>(m.selected)].Name, "notes.txt");

    // Continuous: sorted at once, and the cursor stays on its row.
    EXPECT_EQ(updateKey(m, "s").kind, Kind::none);
    EXPECT_EQ(m.status, "Live sort: continuous");
    // Pressing the key sorts without waiting for a flush: 2000, 900, 500, 100.
    EXPECT_EQ(names(m.entries), (std::vector<std::string>{"e", "b", "c", "notes.txt"}));
    // The cursor follows the row and not the index, which changed from 1 to 3.
    EXPECT_EQ(m.entries[static_cast<std::size_t>(m.selected)].Name, "notes.txt");

    // With a filter typed, new rows wait for the next tick to be filtered.
    m.entryFilter = "c";
    m.applyEntryFilter();
    applyLiveScanEvent(m, event(id, LiveEventKind::childDone, scanEntry("cc", 1)));
    // "cc" matches the filter too, yet it stays out of sight until the flush.
    EXPECT_EQ(names(m.entries), (std::vector<std::string>{"c"}));
    flushLiveEntryUpdates(m);
    EXPECT_EQ(names(m.entries), (std::vector<std::string>{"c", "cc"}));
}

TEST(TuiScan, CachedResults) {
    testing::IsolatedHome home;
    // Clears sizes remembered by earlier tests in the same process, which could otherwise leak
    // into this one.
    resetOverviewStoreForTesting();
    ScanResult cached;
    cached.Entries = {scanEntry("a", 3000), scanEntry("empty", 0)};
    cached.TotalSize = 3000;
    cached.TotalFiles = 40;

    Model stale = scanning();
    const auto id = newLiveScanRequest(stale).first;
    // The last field marks the cached result as stale: it is shown at once, and the command asks
    // for a fresh scan of the same folder.
    const Command refresh = applyScanResult(stale, ScanResultMsg{id, "/data", cached, {}, true});
    EXPECT_EQ(refresh, (Command{Kind::scanFresh, {"/data"}, {}, true}));
    EXPECT_EQ(stale.status, "Loaded cached data for /data, refreshing...");
    // Still on, because the fresh scan has yet to answer.
    EXPECT_TRUE(stale.scanning);
    EXPECT_TRUE(stale.viewNeedsRefresh);
    EXPECT_EQ(stale.lastTotalFiles, 40);
    EXPECT_EQ(names(stale.entries), (std::vector<std::string>{"a"}));

    Model fresh = scanning();
    const auto freshID = newLiveScanRequest(fresh).first;
    // An answer with the wrong id must leave the model waiting, since the same model takes the
    // right answer next.
    EXPECT_EQ(applyScanResult(fresh, ScanResultMsg{freshID + 1, "/data", cached, {}, false}).kind,
              Kind::none);
    EXPECT_TRUE(fresh.entries.empty());
    const Command store =
        applyScanResult(fresh, ScanResultMsg{freshID, "/data", cached, {}, false});
    EXPECT_EQ(store.kind, Kind::backgroundWrite);
    // A complete size may be stored for the overview, unlike the partial one in the live scan
    // test.
    EXPECT_EQ(store.storeOverviewSize, 3000);
    EXPECT_FALSE(store.save);  // the cache file is already there
    EXPECT_FALSE(fresh.scanning);
    // Units are decimal: 3000 bytes are 3.0 kB.
    EXPECT_EQ(fresh.status, "Scanned 3.0 kB");
    EXPECT_EQ(fresh.overviewSizeCache.at("/data"), 3000);
}

// Makes an overview whose rows are all pending. Numbering from 10 keeps the names at two digits,
// so their text order equals their index order: row 0 is /data/r10 and row 6 is /data/r16.
Model overviewOf(int rows) {
    Model m;
    m.path = "/";
    m.isOverview = true;
    for (int i = 0; i < rows; ++i) {
        DirEntry r = scanEntry("r" + std::to_string(10 + i), -1);
        m.entriesAll.push_back(r);
    }
    m.applyEntryFilter();
    return m;
}

// Each call returns a distinct object. Measurements are told apart by this pointer, so an answer
// carrying another publication does not count.
std::shared_ptr<ScanPublication> publication() {
    return std::make_shared<ScanPublication>(Context::background().withCancel(), true);
}

TEST(TuiScan, OverviewRowsAreMeasuredEightAtATime) {
    Model busy = overviewOf(12);
    for (int i = 0; i < 8; ++i)
        busy.overviewScanningSet[busy.entriesAll[static_cast<std::size_t>(i)].Path] = publication();
    // Eight running measurements fill the limit, so the four waiting rows start nothing, while
    // overviewScanning still reports the work under way.
    EXPECT_EQ(scheduleOverviewScans(busy).kind, Kind::none);
    EXPECT_TRUE(busy.overviewScanning);

    Model six = overviewOf(11);
    for (int i = 0; i < 6; ++i)
        six.overviewScanningSet[six.entriesAll[static_cast<std::size_t>(i)].Path] = publication();
    // Eight slots less six in use leaves two, which go to the first rows not yet running.
    const Command two = scheduleOverviewScans(six);
    EXPECT_EQ(two.kind, Kind::measureOverview);
    EXPECT_TRUE(two.tick);
    EXPECT_EQ(two.paths, (std::vector<std::string>{"/data/r16", "/data/r17"}));
    EXPECT_EQ(two.publications.size(), 2u);
    // Paths and publications run in parallel, and the same pointer is kept in the set so that the
    // answer can be recognised later.
    EXPECT_EQ(six.overviewScanningSet.at("/data/r16"), two.publications[0]);
    // The 11 includes the rows being measured, since none of them has a size yet.
    EXPECT_EQ(six.status, "Scanning 2 directories..., 11 left");

    Model m = overviewOf(3);
    const Command first = scheduleOverviewScans(m);
    ASSERT_EQ(first.paths.size(), 3u);
    EXPECT_EQ(m.status, "Scanning 3 directories..., 3 left");

    // An answer from a replaced measurement is ignored, even with a size.
    EXPECT_EQ(applyOverviewSize(m, OverviewSizeMsg{publication(), "/data/r10", 5, {}}).kind,
              Kind::none);
    EXPECT_EQ(m.entriesAll[0].Size, -1);

    applyOverviewSize(m, OverviewSizeMsg{first.publications[0], "/data/r10", 100, {}});
    EXPECT_EQ(m.entriesAll[0].Size, 100);
    EXPECT_EQ(m.totalSize, 100);
    // Two rows are still without a size, so the total of 100 is not the whole.
    EXPECT_EQ(m.scanState, ScanState::partial);
    EXPECT_EQ(m.overviewSizeCache.at("/data/r10"), 100);

    applyOverviewSize(m, OverviewSizeMsg{first.publications[1], "/data/r11", 0,
                                         systemError(EACCES, "open /data/r11")});
    EXPECT_EQ(m.status, "Size unavailable: r11 (access denied)");
    EXPECT_EQ(m.entriesAll[1].State, ScanState::unavailable);
    // A failed measurement leaves no size behind; a cached 0 would look like an empty folder.
    EXPECT_FALSE(m.overviewSizeCache.count("/data/r11"));

    // The last row: partial, then everything sorted by size and ready.
    applyOverviewSize(m, OverviewSizeMsg{first.publications[2], "/data/r12", 700, deadlineError()});
    // The last answer timed out, but "Ready" wins over its partial-size message because no row is
    // left to measure.
    EXPECT_EQ(m.status, "Ready");
    EXPECT_FALSE(m.overviewScanning);
    EXPECT_EQ(names(m.entries), (std::vector<std::string>{"r12", "r10", "r11"}));
    // A timeout that still brought a size keeps it, marked partial, whereas the denied row became
    // unavailable.
    EXPECT_EQ(m.entries[0].State, ScanState::partial);
    // 100 plus 700; the failed row adds nothing.
    EXPECT_EQ(m.totalSize, 800);

    Model partial = overviewOf(2);
    const Command both = scheduleOverviewScans(partial);
    applyOverviewSize(partial,
                      OverviewSizeMsg{both.publications[0], "/data/r10", 700, deadlineError()});
    // The other row is still pending here, so the message about the timeout stays visible.
    EXPECT_EQ(partial.status, "Partial size: r10 (timed out)");
}

TEST(TuiScan, CancellingOverviewMeasurementsByPath) {
    Model m = overviewOf(0);
    for (const char* p : {"/home/u", "/home/u/Library", "/home/user2", "/usr"})
        m.overviewScanningSet[p] = publication();
    // Cancelling erases the entry from the set, so the test keeps its own pointer to see that the
    // context has ended.
    const auto library = m.overviewScanningSet["/home/u/Library"];
    // Both /home/u and its Library contain this path, so their running sizes are out of date.
    // /home/user2 shares the leading text but is a different folder.
    cancelOverviewScans(m, {"/home/u/Library/Caches/x"});
    EXPECT_TRUE(library->context().ended());
    EXPECT_EQ(m.overviewScanningSet.size(), 2u);  // home and library went; user2 and /usr stay
    EXPECT_TRUE(m.overviewScanningSet.count("/home/user2"));
    // Without paths, whatever is still running is cancelled.
    cancelOverviewScans(m);
    EXPECT_TRUE(m.overviewScanningSet.empty());
}

TEST(TuiScan, SnapshotAnswers) {
    Model m;
    m.snapshotProbeID = 3;
    // Probe 2 is older than the expected probe 3, so its count of 5 is dropped.
    applyLocalSnapshot(m, LocalSnapshotMsg{2, 5, {}});
    EXPECT_EQ(m.localSnapshotCount, 0);
    applyLocalSnapshot(m, LocalSnapshotMsg{3, 2, {}});
    EXPECT_EQ(m.localSnapshotCount, 2);
    EXPECT_TRUE(m.localSnapshotFresh);
    // A failed probe keeps the last known 2 and marks it as no longer fresh, instead of showing 0.
    applyLocalSnapshot(m, LocalSnapshotMsg{3, 0, deadlineError()});
    EXPECT_EQ(m.localSnapshotCount, 2);
    EXPECT_FALSE(m.localSnapshotFresh);

    // The heading is not counted and spaces around a name are ignored. System update snapshots,
    // names without a dot and names with a space inside do not count either, which leaves one in
    // the third listing.
    const std::pair<const char*, int> listings[] = {
        {"Snapshots for disk /:\n"
         "com.apple.TimeMachine.2024-01-02-030405.local\n"
         "  com.apple.TimeMachine.2024-01-03-030405.local  \n"
         "com.apple.TimeMachine.2024-01-04-030405.local\n",
         3},
        {"com.apple.os.update-ABCDEF\n", 0},
        {"com.example.backup.1\nnodots\nspaced name.x\n", 1},
        {"", 0},
    };
    for (auto [text, count] : listings)
        EXPECT_EQ(parseLocalSnapshotCount(text), count) << text;
}

TEST(TuiScan, SnapshotListComesFromThePlatform) {
    base::TempDir dir;
    const auto state = dir.path() / "snapshots.json";
    // The unnamed stream is destroyed at the end of this statement, so the file is flushed and
    // closed before the command reads it.
    std::ofstream(state) << R"({"snapshots": ["com.apple.TimeMachine.2024-01-02-030405.local",
                                              "com.apple.os.update-1"]})";
    ::setenv("TOVRA_SIM_LOCAL_SNAPSHOTS", state.c_str(), 1);
    auto count = runLocalSnapshotCommand(Context::background(), "/");
    ::unsetenv("TOVRA_SIM_LOCAL_SNAPSHOTS");
    // The variable is process-wide, so it is removed before this check, which leaves the test
    // early on failure and would let the setting reach other tests.
    ASSERT_TRUE(count);
    EXPECT_EQ(count.value(), 1);  // the system's own update snapshot does not count
}

TEST(TuiScan, TheTimerRunsOnlyWhileWorkDoes) {
    Model idle;
    idle.path = "/data";
    // Set by hand so that the tick can be seen clearing it; a stopped timer has to record that it
    // stopped.
    idle.tickRunning = true;
    EXPECT_FALSE(tick(idle));
    EXPECT_FALSE(idle.tickRunning);

    Model m = scanning();
    EXPECT_TRUE(tick(m));
    EXPECT_EQ(m.spinner, 1);
    // With the scan off, the deletion alone has to keep the timer going.
    m.scanning = false;
    m.deleting = true;
    m.deleteCount->store(1500);
    EXPECT_TRUE(tick(m));
    // The text is rebuilt from the shared counter at each tick: 1500 becomes 1.5k.
    EXPECT_EQ(m.status, "Moving to Trash... 1.5k items");

    Model ov = overviewOf(1);  // a pending row keeps it going
    EXPECT_TRUE(tick(ov));
    // The row now has a size, nothing is pending, and the timer may stop.
    ov.entriesAll[0].Size = 5;
    EXPECT_FALSE(tick(ov));
}

TEST(TuiScan, NewModelStartsFromWhatIsKnown) {
    testing::IsolatedHome home;
    resetOverviewStoreForTesting();
    const auto rows = createOverviewEntries();
    ASSERT_FALSE(rows.empty());
    // The call returns an error if it fails, so false means that the size was stored.
    for (const auto& r : rows)
        ASSERT_FALSE(storeOverviewMeasurement(r.Path, 1000, false)) << r.Path;
    Model ready = newModel("/", true);
    EXPECT_EQ(ready.status, "Ready");
    EXPECT_FALSE(ready.overviewScanning);
    // Each row starts with its stored 1000 bytes, so the total is known before any measuring.
    EXPECT_EQ(ready.totalSize, 1000 * static_cast<std::int64_t>(rows.size()));
    // There is nothing to measure, yet the snapshot count is still asked for.
    const Command probeOnly = initialize(ready);
    EXPECT_EQ(probeOnly.kind, Kind::none);
    EXPECT_TRUE(probeOnly.probeSnapshots);

    // Forgets one stored size, so that row alone starts as pending and is the one path that gets
    // measured.
    removeOverviewSnapshots({rows[0].Path});
    Model checking = newModel("/", true);
    EXPECT_EQ(checking.status, "Checking system folders...");
    EXPECT_TRUE(checking.overviewScanning);
    EXPECT_EQ(checking.entriesAll[0].Size, -1);
    const Command first = initialize(checking);
    EXPECT_EQ(first.kind, Kind::measureOverview);
    EXPECT_EQ(first.paths, std::vector<std::string>{rows[0].Path});
    EXPECT_TRUE(first.probeSnapshots && first.tick);

    // A folder scanned before shows a percentage from its last file count.
    const auto folder = home.home() / "work";
    testing::writeBytes(folder / "f.bin", 10);
    ScanResult earlier;
    // Deliberately not the one file on disk: a 250 can come from the saved result and not from
    // counting the folder.
    earlier.TotalFiles = 250;
    earlier.TotalSize = 10;
    ScanPublication write(Context::background(), false);
    ASSERT_FALSE(saveCacheToDiskWithOptions(write, folder.string(), earlier, false));
    EXPECT_EQ(newModel(folder.string(), false).lastTotalFiles, 250);
    // No result was saved for the home folder itself, and the count saved for a folder inside it
    // is not borrowed.
    EXPECT_EQ(newModel(home.home().string(), false).lastTotalFiles, 0);

    Model parent;
    parent.path = home.home().string();
    parent.entriesAll = {
        DirEntry{ScanState::complete, "work", folder.string(), 10, true, std::nullopt, false}};
    parent.applyEntryFilter();
    EXPECT_EQ(enterSelectedDir(parent).kind, Kind::scan);
    // Entering from the parent picks up the saved count just as opening the folder directly does.
    EXPECT_EQ(parent.lastTotalFiles, 250);
}

}  // namespace
}  // namespace tovra::analyze::tui
