// The disk explorer's store over a scripted engine: the overview run, browse scans and the folder
// tree, the orders, the rows and treemap input, the selection and the Trash run in its own slot.

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "app/kit/features/disk/DiskStore.h"
#include "app/kit/shared/Clock.h"
#include "app/kit/shared/HomeVolume.h"
#include "app/kit/tests/support/EngineTesting.h"
#include "base/tests/ScopedEnv.h"
#include "base/tests/TempDir.h"
#include "platform/tests/LoopMount.h"

namespace tovra::kit {
namespace {

using testing::ScriptedEngine;
using testing::spinUntil;
using E = EngineEvent;
using S = DiskStore::SizeState;

// Every reading of the time is `stepMs` later than the one before, so each event of a batch
// arrives at its own moment.
class SteppingClock final : public Clock {
  public:
    // The first reading is one step after the start: with a step of 100, now() gives 100 ms, then
    // 200, then 300. The number of readings the store takes therefore decides its idea of time,
    // and no test depends on how fast the machine is.
    explicit SteppingClock(qint64 stepMs) : stepMs_(stepMs) {}
    QDateTime now() const override {
        // Reading the time moves it, so a second call to now() for the same event would shift all
        // later moments by a step.
        t_ = t_.addMSecs(stepMs_);
        return t_;
    }
    // Looks at the time without moving it, so a test can note the moment of a signal and leave the
    // store's own readings undisturbed.
    qint64 elapsedMs() const { return start_.msecsTo(t_); }

  private:
    qint64 stepMs_;
    QDateTime start_ = QDateTime::fromSecsSinceEpoch(1'800'000'000, QTimeZone::utc());
    // Mutable because now() is const and still has to advance it.
    mutable QDateTime t_ = start_;
};

// One engine entry written with designated initializers. What a test leaves out means a complete,
// measured line of the "tree" list with no parent and no size. Designators must follow the order
// of declaration, so moving a field here breaks the calls that name it.
struct DiskEnt {
    std::string path;
    std::optional<qint64> bytes;
    std::optional<std::string> parent;
    bool isDir = false;
    std::string state = "complete";
    bool provisional = false;
    std::string list = "tree";
    std::optional<std::string> kind;
    std::optional<bool> mount;
    std::optional<std::string> lastAccess;
    std::optional<bool> cleanable;
    std::optional<qint64> skipped;
};

// Turns the short form into an engine event. The name comes from the path, so a test that needs a
// name differing from the last component has to change the entry afterwards.
E diskEntry(const DiskEnt& x) {
    E::Entry e;
    e.list = x.list;
    e.path = x.path;
    // For "/r/a/x" this gives "x". A path without a slash is its own name, because npos + 1 wraps
    // to 0.
    e.name = x.path.substr(x.path.rfind('/') + 1);
    e.parent = x.parent;
    e.bytes = x.bytes;
    e.state = x.state;
    e.isDir = x.isDir;
    e.provisional = x.provisional;
    e.kind = x.kind;
    e.mount = x.mount;
    e.lastAccess = x.lastAccess;
    e.cleanable = x.cleanable;
    e.skipped = x.skipped;
    return E{e};
}

// A child of the folder its path names: "/r/a/x" gets the parent "/r/a". For a path directly below
// "/" the parent would come out as an empty string, which is why the trees here hang below folders
// such as "/r".
E diskChild(std::string path, std::optional<qint64> bytes, bool isDir = false) {
    const std::string parent = path.substr(0, path.rfind('/'));
    return diskEntry({.path = path, .bytes = bytes, .parent = parent, .isDir = isDir});
}

// A line of the overview list, which carries a kind and no parent. The kind decides whether the
// store shows it among the roots or the insights.
E diskPlace(std::string path, std::optional<qint64> bytes, std::string kind = "root",
            std::string state = "complete") {
    return diskEntry({.path = std::move(path),
                      .bytes = bytes,
                      .state = std::move(state),
                      .list = "overview",
                      .kind = std::move(kind)});
}

// The closing figures of a run. The store takes its count of scanned files from items and the
// bytes of a Trash run from bytes, so neither is added up from the entries.
E diskSummary(qint64 bytes, bool partial = false, qint64 items = 0) {
    E::Summary s;
    s.bytes = bytes;
    s.partial = partial;
    s.items = items;
    return E{s};
}

// Says that one path was moved to the Trash. It carries no size, so a run without a summary ends
// with a count and zero bytes.
E diskRemoved(std::string path) {
    E::Removed r;
    r.path = std::move(path);
    return E{r};
}

// Names a place the engine left out and why. In a scan it explains a size that is not whole, and
// in a Trash run it is a path that stayed.
E diskSkipped(std::string path, std::string reason) {
    E::Skipped s;
    s.path = std::move(path);
    s.reason = std::move(reason);
    return E{s};
}

// Scripts one engine run: its batches, the error it ends with if there is one, and whether it
// stays open after the last batch. Scripts are used up in the order the runs start, so the calls
// to queue() must follow the order in which the store will launch them.
void queue(ScriptedEngine& engine, std::vector<EngineEventBatch> batches,
           std::optional<EngineError> end = std::nullopt, bool staysOpen = false) {
    engine.enqueue({std::move(batches), std::move(end), staysOpen});
}

// Reduces rows to their paths, so that a whole order can be compared, and printed on failure, in
// one expectation.
QStringList diskPaths(const std::vector<DiskStore::Node>& nodes) {
    QStringList out;
    for (const auto& n : nodes)
        out << n.path;
    return out;
}

QStringList diskPaths(const std::vector<DiskStore::OverviewRow>& rows) {
    QStringList out;
    for (const auto& r : rows)
        out << r.path;
    return out;
}

// A volume of 100 units with no reserve given. The free figure may exceed the total on purpose, as
// the test of used() needs.
DiskStore::Volume diskVol(QString path, QString name, bool internal, qint64 free = 10) {
    return {std::move(path), std::move(name), 100, free, internal};
}

// Holds the scripted engine, the volume list and one store built over them. A test that runs
// several cases calls make() for each and gets a store without state, while the engine and its
// list of calls carry on, so such tests look at calls.back() rather than at a fixed index.
class DiskStoreTest : public ::testing::Test {
  protected:
    // The step sets how far apart the events of a scan seem to arrive. The default of one second
    // is longer than the shortest publishing interval, so tests that do not care about throttling
    // are not slowed by it.
    DiskStore& make(qint64 stepMs = 1000) {
        clock_ = std::make_unique<SteppingClock>(stepMs);
        // The store asks for the volumes through this function, which reads the fixture's list at
        // the time of the call. A test changes the list and then calls refreshVolumes() to play a
        // disk being mounted or ejected.
        store_ = std::make_unique<DiskStore>(engine, *clock_, [this] { return volumes; });
        // The trees here are made-up paths, not looked for on disk.
        store_->setGoneProbe([](const QString&) { return false; });
        return *store_;
    }
    // Browses `folder` with one scripted scan and waits for it.
    void browseWith(const QString& folder, std::vector<E> events) {
        // The script has to be in place before browse(), which starts the run. All events go in as
        // a single batch.
        queue(engine, {std::move(events)});
        store_->browse(folder);
        // A failed ASSERT leaves this helper, not the test that called it, so the test goes on to
        // its own expectations.
        ASSERT_TRUE(spinUntil([&] { return !store_->browseRunning(); }));
    }

    // Declared before the store, so it is destroyed after it: the store refers to the engine for
    // as long as it lives.
    ScriptedEngine engine;
    std::vector<DiskStore::Volume> volumes{diskVol("/", "Disk", true)};
    std::unique_ptr<SteppingClock> clock_;
    std::unique_ptr<DiskStore> store_;
};

// With a step of 100 ms the second entry comes too soon after the first publication, and the third
// comes 200 ms after it, past the limit of 150 ms. The listener records each different list it
// sees, which shows what was published and not merely what was received.
TEST_F(DiskStoreTest, OverviewPublishesAtMostEveryFifteenHundredthsAndKeepsArrivalOrder) {
    auto& store = make(100);
    std::vector<QStringList> seen;
    // The signal can fire without the list having changed, so a list equal to the last one is not
    // recorded again.
    QObject::connect(&store, &DiskStore::changed, [&] {
        if (!store.overview().empty() &&
            (seen.empty() || seen.back() != diskPaths(store.overview())))
            seen.push_back(diskPaths(store.overview()));
    });
    // Entries arrive 100 ms apart: the first is shown at once, the second waits for the third.
    queue(engine,
          {{diskPlace("/a", 1), diskPlace("/b", 2)}, {diskPlace("/c", 3)}, {diskPlace("/b", 5)}});
    store.start();
    ASSERT_TRUE(spinUntil([&] { return store.overviewLoaded(); }));
    // The overview is the analyze command with no arguments at all; a folder scan adds a depth and
    // a path.
    EXPECT_EQ(engine.calls.at(0).command, "analyze");
    EXPECT_TRUE(engine.calls.at(0).arguments.isEmpty());
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen[0], QStringList{"/a"}) << "/b came 100 ms after /a";
    EXPECT_EQ(diskPaths(store.overview()), (QStringList{"/a", "/b", "/c"}));
    // The second line for /b replaced its size, 2 by 5, and left the row at its place between /a
    // and /c.
    EXPECT_EQ(store.overview()[1].bytes, 5);
    EXPECT_FALSE(store.overviewLoading());
    // A second start after loading runs nothing more.
    store.start();
    // Going to the overview when it is already loaded uses the rows at hand, so the count of calls
    // stays at one.
    store.showOverview();
    EXPECT_EQ(engine.calls.size(), 1u);
}

TEST_F(DiskStoreTest, OverviewRowsVisibleRootsInsightsAndFlags) {
    auto& store = make();
    // Neither the missing kind nor the unknown state drops the row: it is read as a root in the
    // complete state.
    E noKind = diskEntry({.path = "/home", .bytes = 7, .state = "odd", .list = "overview"});
    queue(engine,
          {{noKind, diskPlace("/empty", 0),
            diskEntry({.path = "/prov", .bytes = 0, .provisional = true, .list = "overview"}),
            diskPlace("/i0", 0, "insight", "partial"), diskPlace("/iU", std::nullopt, "insight"),
            diskPlace("/i5", 5, "insight"), diskPlace("/vol", 9, "volume"),
            diskEntry({.path = "/t", .bytes = 1})}});
    store.loadOverview();
    ASSERT_TRUE(spinUntil([&] { return store.overviewLoaded(); }));
    const auto& rows = store.overview();
    // Eight entries went in. The last one took the default list and is left out.
    ASSERT_EQ(rows.size(), 7u);  // the "tree" entry is not an overview row
    EXPECT_EQ(rows[0].kind, "root");
    EXPECT_EQ(rows[0].key, "");
    EXPECT_EQ(rows[0].state, S::complete);
    // A measured zero hides /empty, while the zero of /prov is provisional and may still grow, so
    // that row stays. /vol is in the full list, yet its kind keeps it out of the roots.
    EXPECT_EQ(diskPaths(store.overviewRoots()), (QStringList{"/home", "/prov"})) << "empty hidden";
    // The insights arrived as zero, unknown, 5 and are handed out by size, largest first. An
    // unknown size comes after a measured zero.
    EXPECT_EQ(diskPaths(store.insights()), (QStringList{"/i5", "/i0", "/iU"}));
    EXPECT_TRUE(store.overviewPartial());  // a partial row, although no summary said so
    EXPECT_FALSE(store.overviewFailed());
}

// An error counts as a failure only when no row arrived before it. With rows in hand the overview
// is shown as it is. In both cases it counts as loaded, and so does a run that reported nothing.
TEST_F(DiskStoreTest, OverviewEndings) {
    struct Case {
        const char* name;
        std::vector<E> events;
        bool error;
        bool failed;
        int rows;
        bool partial;
    };
    // The fields after the events are: ends with an error, expected failure, expected row count,
    // expected partial flag. In the case with two summaries the first says partial and the second
    // does not, and the second stands.
    const Case cases[] = {
        {"error before rows", {}, true, true, 0, false},
        {"error after rows", {diskPlace("/a", 1), diskPlace("/b", 2)}, true, false, 2, false},
        {"no rows", {}, false, false, 0, false},
        {"last summary wins",
         {diskPlace("/a", 1), diskSummary(0, true), diskSummary(0, false)},
         false,
         false,
         1,
         false},
        {"summary partial", {diskPlace("/a", 1), diskSummary(0, true)}, false, false, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto& store = make();
        // The error is delivered after the one batch, so the same script shape covers an error
        // before any row, when the batch is empty, and after some.
        queue(engine, {c.events},
              c.error ? std::optional<EngineError>(EngineError{EngineError::Failed{1, "x"}})
                      : std::nullopt);
        store.loadOverview();
        ASSERT_TRUE(spinUntil([&] { return !store.overviewLoading(); }));
        EXPECT_EQ(store.overviewFailed(), c.failed);
        EXPECT_EQ(int(store.overview().size()), c.rows);
        EXPECT_EQ(store.overviewPartial(), c.partial);
        // Loaded means that the run is over, not that it went well; overviewFailed() tells the two
        // apart.
        EXPECT_TRUE(store.overviewLoaded());
    }
}

// Two loads in a row leave one live run. The first run's script holds a row, and that row must not
// show up in the list the second run is filling.
TEST_F(DiskStoreTest, ReloadingCancelsTheOverviewRunAndKeepsLoading) {
    auto& store = make();
    queue(engine, {{diskPlace("/a", 1)}}, std::nullopt, true);
    queue(engine, {}, std::nullopt, true);
    store.loadOverview();
    store.loadOverview();
    EXPECT_EQ(engine.calls.size(), 2u);
    // The condition never holds, so this lets the event loop run for the whole limit. Anything the
    // cancelled run could still deliver would arrive now, before the checks that nothing did.
    spinUntil([] { return false; }, 50);
    EXPECT_TRUE(store.overviewLoading());
    EXPECT_FALSE(store.overviewLoaded());
    EXPECT_TRUE(store.overview().empty()) << "the cancelled run published nothing";
    // Both scripts were left open. Ending what is still open lets the second run finish, and only
    // then does the overview count as loaded.
    engine.finishOpenRuns();
    ASSERT_TRUE(spinUntil([&] { return store.overviewLoaded(); }));
}

TEST_F(DiskStoreTest, BrowseBuildsTheTreeAndReplacesAFolderListOnRescan) {
    auto& store = make();
    // /r/a is reported twice, first with 10 and later with 12, and its child comes in between. The
    // later line updates the node in place, so /r/a stays ahead of /r/b.
    browseWith("/r", {diskChild("/r/a", 10, true), diskChild("/r/b", 20), diskChild("/r/a/x", 4),
                      diskChild("/r/a", 12, true), diskSummary(32, false, 3)});
    const auto& call = engine.calls.back();
    EXPECT_EQ(call.arguments, (QStringList{"--depth", "3", "/r"}));
    EXPECT_EQ(store.mode(), DiskStore::Mode::browse);
    EXPECT_EQ(diskPaths(store.childrenOf("/r")), (QStringList{"/r/a", "/r/b"}));
    EXPECT_EQ(store.node("/r/a")->bytes, 12) << "the newest entry wins";
    EXPECT_EQ(diskPaths(store.childrenOf("/r/a")), QStringList{"/r/a/x"});
    // Taken from the summary's items, not from the number of entries, of which there were four.
    EXPECT_EQ(store.scannedFiles(), 3);
    EXPECT_FALSE(store.scanning());

    // The rescan lists /r/b and the new /r/c and says nothing of /r/a. The list of /r is replaced
    // as a whole, while nodes and the lists of folders the scan did not mention are kept.
    queue(engine, {{diskChild("/r/b", 20), diskChild("/r/c", 1)}});
    store.rescan();
    ASSERT_TRUE(spinUntil([&] { return !store.browseRunning(); }));
    EXPECT_EQ(diskPaths(store.childrenOf("/r")), (QStringList{"/r/b", "/r/c"}));
    EXPECT_NE(store.node("/r/a"), nullptr) << "a child no longer reported stays known";
    EXPECT_EQ(diskPaths(store.childrenOf("/r/a")), QStringList{"/r/a/x"})
        << "untouched folder kept";
}

// A rescan asks the engine for every size afresh, in browse mode and in the overview; opening a
// folder or loading the overview takes what the engine kept.
TEST_F(DiskStoreTest, ARescanAsksForFreshSizes) {
    auto& store = make();
    const EngineEnvironment fresh{{"TOVRA_ANALYZE_FRESH", "1"}};
    // A run with no batches and no error: it starts, reports nothing and ends, which is enough to
    // look at how it was called.
    queue(engine, {});
    store.loadOverview();
    ASSERT_TRUE(spinUntil([&] { return !store.overviewLoading(); }));
    EXPECT_EQ(engine.calls.back().environment, EngineEnvironment{});
    queue(engine, {});
    // What a rescan measures follows from the mode. Here the store still shows the overview, so
    // the call has no arguments; after browsing /r the same method scans that folder again.
    store.rescan();
    ASSERT_TRUE(spinUntil([&] { return !store.overviewLoading(); }));
    EXPECT_EQ(engine.calls.back().arguments, QStringList{});
    EXPECT_EQ(engine.calls.back().environment, fresh);

    browseWith("/r", {diskChild("/r/a", 10)});
    EXPECT_EQ(engine.calls.back().environment, EngineEnvironment{});
    queue(engine, {{diskChild("/r/a", 12)}});
    store.rescan();
    ASSERT_TRUE(spinUntil([&] { return !store.browseRunning(); }));
    EXPECT_EQ(engine.calls.back().arguments, (QStringList{"--depth", "3", "/r"}));
    EXPECT_EQ(engine.calls.back().environment, fresh);
}

// What the engine could not read explains a size that is not whole: the count it gave the row,
// or the places it named inside it when that is more, with their reasons; a later scan of the
// folder names its places anew.
TEST_F(DiskStoreTest, UnreadPlacesSayWhyASizeIsNotWhole) {
    auto& store = make();
    // The engine gives /r/a a count of 3 and names two places inside it, so the larger figure, 3,
    // is reported. The reasons come back sorted, although "no_permission" arrived before "failed".
    browseWith("/r", {diskSkipped("/r/a/x", "no_permission"), diskSkipped("/r/a/y", "failed"),
                      diskEntry({.path = "/r/a",
                                 .bytes = 10,
                                 .parent = "/r",
                                 .isDir = true,
                                 .state = "partial",
                                 .skipped = 3}),
                      diskSkipped("/r/ab", "no_permission"),
                      diskEntry({.path = "/r/ab",
                                 .bytes = 0,
                                 .parent = "/r",
                                 .isDir = true,
                                 .state = "unavailable",
                                 .skipped = 1}),
                      diskChild("/r/a/y/deeper", 4), diskChild("/r/b", 20)});
    using U = DiskStore::Unread;
    EXPECT_EQ(store.unreadBelow(*store.node("/r/a")), (U{3, {"failed", "no_permission"}}))
        << "/r/ab is beside /r/a, not inside it";
    // The place named here is the folder itself, not something inside it, and its reason still
    // counts for the row.
    EXPECT_EQ(store.unreadBelow(*store.node("/r/ab")), (U{1, {"no_permission"}}));
    // This node lies below a place that was skipped, but nothing was skipped inside it and its row
    // has no count, so there is nothing to explain. The reasons of a parent are not handed down.
    EXPECT_EQ(store.unreadBelow(*store.node("/r/a/y/deeper")), std::nullopt);
    EXPECT_EQ(store.unreadBelow(*store.node("/r/b")), std::nullopt);

    // This scan names one place and gives the row no count, so the answer falls from 3 to 1. Had
    // the earlier places been kept, /r/a/y and the old reason of /r/a/x would still show.
    queue(
        engine,
        {{diskSkipped("/r/a/x", "timeout"),
          diskEntry(
              {.path = "/r/a", .bytes = 10, .parent = "/r", .isDir = true, .state = "partial"})}});
    store.rescan();
    ASSERT_TRUE(spinUntil([&] { return !store.browseRunning(); }));
    EXPECT_EQ(store.unreadBelow(*store.node("/r/a")), (U{1, {"timeout"}}));

    // The overview uses the same rule for its rows: one place is named inside /h, the engine
    // counted 2, and 2 is reported with the one known reason.
    queue(engine, {{diskSkipped("/h/.cache/locked", "no_permission"), diskEntry({.path = "/h",
                                                                                 .bytes = 500,
                                                                                 .state = "partial",
                                                                                 .list = "overview",
                                                                                 .kind = "root",
                                                                                 .skipped = 2})}});
    store.loadOverview();
    ASSERT_TRUE(spinUntil([&] { return !store.overviewLoading(); }));
    ASSERT_EQ(store.overview().size(), 1u);
    EXPECT_EQ(store.unreadBelow(store.overview()[0]), (U{2, {"no_permission"}}));
}

// Whether a scan that ends in an error has failed depends on what is known of the folder. With
// children from an earlier scan there is something to show, so the error does not blank the
// screen.
TEST_F(DiskStoreTest, BrowseEndings) {
    auto& store = make();
    // Never scanned, fails before any entry: failed.
    queue(engine, {}, EngineError{EngineError::Failed{1, "x"}});
    store.browse("/f");
    ASSERT_TRUE(spinUntil([&] { return !store.browseRunning(); }));
    EXPECT_TRUE(store.scanFailed());
    // Scanned before: the old children stand, not failed.
    browseWith("/g", {diskChild("/g/a", 1)});
    queue(engine, {}, EngineError{EngineError::Failed{1, "x"}});
    store.rescan();
    ASSERT_TRUE(spinUntil([&] { return !store.browseRunning(); }));
    EXPECT_FALSE(store.scanFailed());
    EXPECT_EQ(store.childrenOf("/g").size(), 1u);
    // Partial: from the summary, or from a child that is not complete.
    browseWith("/h", {diskChild("/h/a", 1), diskSummary(1, true)});
    EXPECT_TRUE(store.scanPartial());
    // The summary says the scan was whole, yet one child is unavailable. Either sign alone is
    // enough to make the folder partial.
    browseWith("/i",
               {diskChild("/i/a", 1),
                diskEntry({.path = "/i/b", .bytes = 1, .parent = "/i", .state = "unavailable"}),
                diskSummary(1, false)});
    EXPECT_TRUE(store.scanPartial());
}

// The interval has to be exceeded, not just reached: the event 150 ms after a bump still waits,
// and the one at 200 ms bumps. The last bump comes from the end of the run, whatever the time, so
// that the final state is seen.
TEST_F(DiskStoreTest, VersionGrowsAtMostEveryFifteenHundredthsWhileScanning) {
    auto& store = make(50);  // events 50 ms apart
    std::vector<E> events;
    for (int i = 0; i < 9; ++i)
        events.push_back(diskChild("/r/f" + std::to_string(i), 1));
    browseWith("/r", events);
    // 9 events over 400 ms: bumps at 0, 200, 400 ms (strictly more than 150 ms apart), then one
    // at the end.
    EXPECT_EQ(store.version(), 4);
}

// The wait between two publications grows with the entries already filed: a twenty-fifth of their
// number in milliseconds, but never less than 150. The floor gives way at 3,750 entries; at 10,000
// the wait is 400 ms. Without this, a big folder would be sorted and drawn again far too often.
TEST_F(DiskStoreTest, ALargeFolderIsRepublishedLessOftenAsItGrows) {
    auto& store = make(1);  // one event a millisecond, each a new child
    constexpr int count = 30'000, perBatch = 10;
    std::vector<EngineEventBatch> batches;
    for (int b = 0; b < count / perBatch; ++b) {
        EngineEventBatch batch;
        for (int i = 0; i < perBatch; ++i)
            batch.push_back(diskChild("/big/f" + std::to_string(b * perBatch + i), 4096));
        batches.push_back(std::move(batch));
    }
    queue(engine, std::move(batches));
    // The moment of each bump while the scan streams, to within one batch; by then about as
    // many entries were filed as milliseconds passed.
    std::vector<qint64> bumps;
    int seen = store.version();
    // Runs for each change signal and notes the time when the version moved during the scan. The
    // bump at the end of the run is left out, since it does not have to keep the interval.
    QObject::connect(&store, &DiskStore::changed, [&] {
        if (store.version() != seen && store.scanning())
            bumps.push_back(clock_->elapsedMs());
        seen = store.version();
    });
    store.browse("/big");
    ASSERT_TRUE(spinUntil([&] { return !store.browseRunning(); }));
    // Makes sure that the loop below has several intervals to compare and does not pass for want
    // of bumps.
    ASSERT_GT(bumps.size(), 3u);
    for (std::size_t i = 1; i < bumps.size(); ++i) {
        // One event takes one millisecond, so the time of the previous bump stands in for the
        // number of entries filed by then.
        const qint64 filed = bumps[i - 1];
        EXPECT_GE(bumps[i] - bumps[i - 1], std::max<qint64>(150, filed / 25) - perBatch)
            << "bump " << i << " after " << filed << " entries";
    }
    EXPECT_EQ(store.childrenOf("/big").size(), std::size_t(count));
    // 100,000 / 25 is 4,000. For 100 entries the quotient is 4, so the floor of 150 applies.
    EXPECT_EQ(DiskStore::republishIntervalMs(100'000), 4000);
    EXPECT_EQ(DiskStore::republishIntervalMs(100), 150);
}

// The base is the volume a folder lies on and the point beyond which goUp() does not go. The
// crumbs run from the base to the shown folder, with the volume's name for the first and the
// folder names after it.
TEST_F(DiskStoreTest, NavigationBaseCrumbsAndNames) {
    volumes = {diskVol("/", "Disk", true), diskVol("/media/u/Data", "Data", false)};
    auto& store = make();
    // The store has not been started, so the volumes must be fetched by hand before a base can be
    // found among them.
    store.refreshVolumes();
    EXPECT_TRUE(store.crumbs().empty());
    browseWith("/media/u/Data",
               {diskChild("/media/u/Data/p", 1, true), diskChild("/media/u/Data/f", 1)});
    queue(engine, {});
    store.open("/media/u/Data/f");  // a file: nothing happens
    EXPECT_EQ(store.root(), "/media/u/Data");
    // This path is two levels down and was never reported by a scan. An unknown path is opened as
    // a folder, while the known file above was refused.
    store.open("/media/u/Data/p/app");
    EXPECT_EQ(store.base(), "/media/u/Data");
    const auto crumbs = store.crumbs();
    // Data, p and app: the folders above the volume do not appear.
    ASSERT_EQ(crumbs.size(), 3u);
    EXPECT_EQ(crumbs[0], (DiskStore::Crumb{"Data", "/media/u/Data"}));
    EXPECT_EQ(crumbs[2], (DiskStore::Crumb{"app", "/media/u/Data/p/app"}));
    store.goUp();
    EXPECT_EQ(store.root(), "/media/u/Data/p");
    store.goUp();
    // The first of these two steps reaches the volume and the second has nowhere to go, so the
    // root stays at the base.
    store.goUp();
    EXPECT_EQ(store.root(), "/media/u/Data");
    store.open("/elsewhere");
    // The path is on no external volume. It becomes its own base and is not placed below the
    // internal disk at "/".
    EXPECT_EQ(store.base(), "/elsewhere");
    EXPECT_EQ(store.displayName("/"), "Disk");
    EXPECT_EQ(store.displayName("/x/y"), "y");
}

// Follows one volume from being chosen to being ejected. The chosen volume has to be replaced when
// its figures change, and the store must fall back to the internal one when it disappears, without
// throwing away the folder on screen.
TEST_F(DiskStoreTest, VolumesAreKeptRepointedAndChoosingOneRoutes) {
    volumes = {diskVol("/", "Disk", true), diskVol("/media/u/Data", "Data", false)};
    auto& store = make();
    queue(engine, {}, std::nullopt, true);  // the overview keeps loading
    store.start();
    EXPECT_EQ(store.volume()->path, "/");
    // A volume that is not internal is shown by browsing its mount point. The browse scan has a
    // slot of its own, apart from the overview's.
    store.select(volumes[1]);
    EXPECT_EQ(store.mode(), DiskStore::Mode::browse);
    EXPECT_EQ(store.root(), "/media/u/Data");
    EXPECT_TRUE(store.overviewRunning()) << "browsing a volume leaves the overview loading";
    // Same list: nothing changes; new free space: the chosen volume is replaced.
    QSignalSpy spy(&store, &DiskStore::changed);
    store.refreshVolumes();
    // An equal list sends no signal, so asking for the volumes again costs the screen nothing.
    EXPECT_EQ(spy.count(), 0);
    volumes[1].free = 50;
    store.refreshVolumes();
    // The store holds its own record of the chosen volume. It is refreshed from the new list, or
    // it would still say 10.
    EXPECT_EQ(store.volume()->free, 50);
    // Ejected: the internal volume is chosen, the browse stays.
    volumes.pop_back();
    store.refreshVolumes();
    EXPECT_EQ(store.volume()->path, "/");
    EXPECT_EQ(store.mode(), DiskStore::Mode::browse);
    // Choosing the internal volume ends the browse scan.
    store.select(volumes[0]);
    EXPECT_EQ(store.mode(), DiskStore::Mode::overview);
    EXPECT_FALSE(store.scanning());
    EXPECT_FALSE(store.browseRunning());
}

// The list is worked out from a mount table, a probe for the label and space, the user's name and
// the home folder, all passed in. Each line of the table stands for one reason to take or leave
// out a mount.
TEST(DiskStoreVolumes, TheRootTheHomesVolumeAndWritableLocalDisksInVolumeFolders) {
    using F = DiskStore::VolumeFacts;
    using D = platform::DiskSpace;  // total, free blocks, available to the user
    struct M {
        std::string point, source;
        bool readOnly = false;
        std::optional<F> facts;
    };
    const std::vector<M> table{
        {"/", "overlay", false, F{"", D{1000, 450, 50}}},             // a 40 % reserve
        {"/home", "/dev/sda3", false, F{"", D{800, 80, 40}}},         // holds the home
        {"/home/me/mnt", "/dev/sdz1", false, F{"Deep", D{9, 9, 9}}},  // below it
        {"/media/u/Data", "/dev/sdb1", false, F{"Data", D{100, 70, 60}}},
        {"/media/u/iso", "/dev/sr0", true, F{"ISO", D{100, 0, 0}}},        // read-only
        {"/media/u/nas", "server:/share", false, F{"NAS", D{100, 5, 5}}},  // not local
        {"/media/u/empty", "/dev/sdc1", false, F{"Empty", D{0, 0, 0}}},    // no capacity
        {"/media/u/gone", "/dev/sdd1", false, std::nullopt},               // cannot be asked
        {"/srv/data", "/dev/sde1", false, F{"Srv", D{100, 5, 5}}},         // not a volume folder
        {"/media/other/x", "/dev/sde2", false, F{"X", D{100, 5, 5}}},      // another user's
        {"/media/u/archive", "/dev/sdf1", false, F{"", D{300, 0, 0}}},     // no label, full
        {"/media/u/Data", "/dev/sdh1", false, F{"Again", D{100, 1, 1}}},   // mounted over
    };
    // All mounts get the same file system type, so the outcome rests on the mount point, the
    // source, the read-only flag and the facts.
    std::vector<platform::Mount> mounts;
    for (const auto& m : table)
        mounts.push_back({m.point, "ext4", m.source, m.readOnly});
    // Each mount point is asked by its first line.
    auto probe = [&](const QString& point) -> std::optional<F> {
        for (const auto& m : table)
            if (QString::fromStdString(m.point) == point)
                return m.facts;
        return std::nullopt;
    };
    // The home folder is given with a slash at its end, which must not keep /home from being found
    // as its volume.
    const auto got = DiskStore::volumesFrom(mounts, probe, "u", "/home/me/");
    // The last figure is the reserve, the free blocks less what the user may take: 450 - 50 = 400
    // for "/", 80 - 40 = 40 for /home, 70 - 60 = 10 for Data. A volume without a label is named
    // after its mount point, and a full one is still listed.
    const std::vector<DiskStore::Volume> want{
        {"/", "/", 1000, 50, true, 400},
        {"/home", "home", 800, 40, true, 40},
        {"/media/u/Data", "Data", 100, 60, false, 10},
        {"/media/u/archive", "archive", 300, 0, false, 0},
    };
    EXPECT_EQ(got, want);
    // What files take is what df calls used: root's reserve is not counted as used.
    ASSERT_EQ(got.size(), want.size());
    // 1000 - 50 available - 400 reserved = 550.
    EXPECT_EQ(got[0].used(), 550);
    // The share is taken of what the user could fill at all: 550 of 550 + 50 is 91.7 %, rounded up
    // to 92. Measured against the total it would be 55 %.
    EXPECT_EQ(got[0].space().inUsePercent(), 92);
    EXPECT_EQ(got[3].used(), 300);

    // A home on the root's volume adds nothing; a labelled root is called by its label.
    const auto labelled = DiskStore::volumesFrom(
        {{"/", "ext4", "/dev/sda2", false}, {"/srv", "ext4", "/dev/sda4", false}},
        [](const QString&) {
            return std::optional<F>(F{"Zeta", D{10, 1, 1}});
        },
        "u", "/home/u");
    ASSERT_EQ(labelled.size(), 1u);
    EXPECT_EQ(labelled[0].name, "Zeta");
    EXPECT_TRUE(labelled[0].isInternal);
}

// Mounts a real ext4 volume with a large reserve and puts the home on it. The disk list and the
// other reader of the home's space must then agree to the last figure, which they would not if one
// of them counted the reserve differently.
TEST(DiskStoreVolumes, AHomeOnAVolumeOfItsOwnIsOfferedWithTheFiguresOfEveryScreen) {
    platform::testing::Ext4LoopMount volume(40);
    // Where the mount cannot be made the test is skipped with its reason and does not fail.
    if (!volume.mounted())
        GTEST_SKIP() << volume.skipReason();
    fs::create_directories(volume.root() / "me");
    // HOME has to point into the volume before the list is read. Being declared after the mount,
    // this guard is also destroyed before it.
    base::ScopedEnv home("HOME", (volume.root() / "me").string());
    const auto volumes = DiskStore::systemVolumes();
    const auto it = std::find_if(volumes.begin(), volumes.end(), [&](const auto& v) {
        return v.path == QString::fromStdString(volume.root().string());
    });
    ASSERT_NE(it, volumes.end()) << "the home's volume is offered";
    EXPECT_TRUE(it->isInternal);
    // The Clean and Smart Scan screens, the agent's Free tile and the status tool read this.
    const auto space = HomeVolume::currentSpace();
    ASSERT_TRUE(space);
    EXPECT_EQ(it->space(), *space);
    // The bound is set below the 40 % so that the file system's own overhead does not matter.
    EXPECT_GT(it->reserved, it->total / 3) << "40 % of the blocks are root's, and not used";
    EXPECT_LT(it->used(), it->total / 10);
}

TEST(DiskStoreVolumes, TheSystemListHasTheRootFirst) {
    // This machine's own table: whatever else is mounted, "/" is listed first and internal.
    const auto volumes = DiskStore::systemVolumes();
    ASSERT_FALSE(volumes.empty());
    EXPECT_EQ(volumes[0].path, "/");
    EXPECT_TRUE(volumes[0].isInternal);
    EXPECT_GT(volumes[0].total, 0);
    EXPECT_LE(volumes[0].free, volumes[0].total);
    // Equal when there is no reserve; with one, used() is smaller, because the reserve is neither
    // free to the user nor taken.
    EXPECT_LE(volumes[0].used(), volumes[0].total - volumes[0].free);
    // The root, and the home folder's volume when it is another.
    EXPECT_LE(
        std::count_if(volumes.begin(), volumes.end(), [](const auto& v) { return v.isInternal; }),
        2);
}

// Waiting covers the runs under way at the call and the work that follows from them, here the
// Trash run and its rescan. An overview started in the meantime is not waited for, and the test
// would hang here if it were, as that run stays open.
TEST_F(DiskStoreTest, WaitUntilIdleAwaitsTheRunsUnderWayAndThoseThatFollowThem) {
    auto& store = make();
    browseWith("/r", {diskChild("/r/a", 3), diskChild("/r/b", 3)});
    // Something must be ticked for the Trash run started from the timer.
    store.toggle("/r/b");
    queue(engine, {}, std::nullopt, true);  // the overview run
    store.loadOverview();
    queue(engine, {}, std::nullopt, true);  // a rescan of the folder
    store.rescan();
    ASSERT_TRUE(store.browseRunning());
    // While the store waits, both runs end, a Trash run starts (its end starts a rescan), and a
    // new overview run starts and stays open.
    QTimer::singleShot(30, &store, [&] {
        engine.finishOpenRuns();
        queue(engine, {{diskRemoved("/r/b")}, {diskSummary(3)}});
        store.moveCheckedToTrash();
        queue(engine, {}, std::nullopt, true);
        store.loadOverview();
        queue(engine, {});  // the rescan after the Trash run
    });
    store.waitUntilIdle();
    EXPECT_EQ(store.trashPhase(), DiskStore::TrashPhase::done) << "the Trash run was awaited";
    EXPECT_FALSE(store.browseRunning()) << "and the rescan after it";
    EXPECT_TRUE(store.overviewRunning()) << "an overview run started while waiting is not";
    engine.finishOpenRuns();
}

TEST(DiskStoreOrders, BrowseRowsVolumesInsights) {
    // Makes a node whose path is a slash and its name, so the expected orders can be written as
    // paths.
    auto n = [](QString name, std::optional<qint64> bytes, S state = S::complete,
                std::optional<QDateTime> at = std::nullopt) {
        DiskStore::Node x;
        x.path = "/" + name;
        x.name = name;
        x.bytes = bytes;
        x.state = state;
        x.lastAccess = at;
        return x;
    };
    const QDateTime t0 = QDateTime::fromSecsSinceEpoch(1000, QTimeZone::utc());
    struct Case {
        DiskStore::Sort sort;
        std::vector<DiskStore::Node> in;
        QStringList out;
    };
    // By size, the heavier comes first and equal weights go by code point, so "Beta" precedes
    // "alpha". An unavailable row weighs nothing in spite of its 100 bytes and ties with zero and
    // unknown. By name, case is ignored and numbers are read as numbers, so file2 precedes file10.
    // By access, the oldest comes first and undated rows keep their order at the end.
    const Case cases[] = {
        {DiskStore::Sort::size,
         {n("alpha", 5), n("Beta", 5), n("big", 9)},
         {"/big", "/Beta", "/alpha"}},
        {DiskStore::Sort::size,
         {n("u", 100, S::unavailable), n("z", 0), n("k", std::nullopt), n("a", 1)},
         {"/a", "/k", "/u", "/z"}},
        {DiskStore::Sort::name,
         {n("file10", 1), n("photos2", 1), n("file2", 1), n("Photos", 1)},
         {"/file2", "/file10", "/Photos", "/photos2"}},
        {DiskStore::Sort::name, {n("Beta", 5), n("alpha", 5)}, {"/alpha", "/Beta"}},
        // Equal sizes by code point after composition: "e" + U+0301 is U+00E9, which sorts
        // after "f"; U+1F600 (a surrogate pair in UTF-16) after U+FF21.
        {DiskStore::Sort::size,
         {n(QString::fromUtf8("e\xCC\x81"), 5), n("f", 5), n("e", 5)},
         {"/e", "/f", QString::fromUtf8("/e\xCC\x81")}},
        {DiskStore::Sort::size,
         {n(QString::fromUtf8("\xF0\x9F\x98\x80"), 5), n(QString::fromUtf8("\xEF\xBC\xA1"), 5)},
         {QString::fromUtf8("/\xEF\xBC\xA1"), QString::fromUtf8("/\xF0\x9F\x98\x80")}},
        {DiskStore::Sort::lastAccess,
         {n("none1", 1), n("new", 1, S::complete, t0.addSecs(5)), n("none2", 1),
          n("old", 1, S::complete, t0)},
         {"/old", "/new", "/none1", "/none2"}},
    };
    for (const Case& c : cases) {
        auto rows = c.in;
        DiskStore::sortRows(rows, c.sort);
        EXPECT_EQ(diskPaths(rows), c.out) << DiskStore::rawValue(c.sort).toStdString();
    }

    // The internal volume leads whatever its name. The others go by code point, which puts the
    // capital of "Backup" ahead of "archive".
    std::vector<DiskStore::Volume> vs{diskVol("/media/a", "archive", false),
                                      diskVol("/media/b", "Backup", false),
                                      diskVol("/", "Zeta", true)};
    DiskStore::sortVolumes(vs);
    EXPECT_EQ(vs[0].name, "Zeta");
    EXPECT_EQ(vs[1].name, "Backup");

    auto r = [](QString p, std::optional<qint64> b) {
        DiskStore::OverviewRow x;
        x.path = std::move(p);
        x.bytes = b;
        return x;
    };
    // Equal sizes keep the order they came in. Unlike in the browse rows, an unknown size does not
    // tie with zero but goes behind it.
    std::vector<DiskStore::OverviewRow> ins{r("/u", std::nullopt), r("/z", 0), r("/f1", 5),
                                            r("/f2", 5)};
    DiskStore::sortInsights(ins);
    EXPECT_EQ(diskPaths(ins), (QStringList{"/f1", "/f2", "/z", "/u"}));
}

// One folder with a child for each rule of what is shown. A measured zero hides a child; a mount
// point, an unknown size and a provisional zero do not.
TEST_F(DiskStoreTest, RowsFilterAndTreemapInput) {
    auto& store = make();
    auto mount0 =
        diskEntry({.path = "/r/mnt", .bytes = 0, .parent = "/r", .isDir = true, .mount = true});
    auto prov0 = diskEntry({.path = "/r/prov0", .bytes = 0, .parent = "/r", .provisional = true});
    auto prov = diskEntry({.path = "/r/prov", .bytes = 4096, .parent = "/r", .provisional = true});
    auto large = diskEntry({.path = "/r/Docs/big", .bytes = 300, .list = "large"});
    browseWith("/r",
               {diskChild("/r/My Documents", 10, true), diskChild("/r/Desktop", 15, true),
                diskChild("/r/empty", 0, true), mount0, diskChild("/r/unknown", std::nullopt, true),
                prov0, prov, diskChild("/r/My Documents/x", 12), large});
    // Arrival order, with /r/empty missing. The nested file belongs to its own folder, and the
    // large file has no parent and so no place in this list.
    EXPECT_EQ(diskPaths(store.childrenOf("/r")),
              (QStringList{"/r/My Documents", "/r/Desktop", "/r/mnt", "/r/unknown", "/r/prov0",
                           "/r/prov"}));
    // The text is trimmed and compared without regard to case, anywhere in the name: "doc" is
    // found inside "My Documents" and not in "Desktop".
    store.setSearch("  Doc ");
    EXPECT_EQ(diskPaths(store.rows()), QStringList{"/r/My Documents"});
    // Nothing but blanks means no filter, so all six children are back.
    store.setSearch("   ");
    EXPECT_EQ(store.rows().size(), 6u);
    EXPECT_EQ(store.rowsMax(), 4096);
    // The rows now come from the large files, a list filed apart from the tree.
    store.setTab(DiskStore::Tab::largest);
    EXPECT_EQ(diskPaths(store.rows()), QStringList{"/r/Docs/big"});
    store.setTab(DiskStore::Tab::folders);

    const auto tree1 = store.treemap(1, [](const DiskStore::Node& n) { return n.name; });
    QStringList ids;
    for (const auto& c : tree1.children)
        ids << c.id;
    // The map leaves out what has no weight: the mount point, the unknown folder and the
    // provisional zero, although all three are listed as rows.
    EXPECT_EQ(ids, (QStringList{"/r/My Documents", "/r/Desktop", "/r/prov"})) << "arrival order";
    EXPECT_EQ(tree1.children[0].value, 10);
    EXPECT_TRUE(tree1.children[0].children.empty());
    // One level was asked for, so the folder's child is not included, yet the folder is still
    // marked as something that can be entered.
    EXPECT_TRUE(tree1.children[0].isContainer);
    EXPECT_EQ(tree1.value, 10 + 15 + 4096);
    EXPECT_EQ(tree1.children[0].detail, "My Documents");
    // With two levels the children are summed. The file of 12 inside a folder reported as 10
    // raises the folder to 12, so a tile is never smaller than what it holds. An empty function
    // for the detail text is accepted.
    const auto tree2 = store.treemap(2, {});
    EXPECT_EQ(tree2.children[0].value, 12) << "children larger than the folder's own size";
    EXPECT_EQ(tree2.children[1].value, 15);
    EXPECT_TRUE(store.treemap(0, {}).children.empty());
}

// The rows are kept sorted between readings and what arrived since is merged in: at every
// reading they must be what a full sort of the folder's shown children gives.
TEST_F(DiskStoreTest, RowsKeptBetweenReadingsEqualAFullSort) {
    // Gives a child a name that is independent of its path. With numbered paths and equal names,
    // the paths in the result show which of the tied rows came first.
    const auto named = [](std::string path, std::string name, std::optional<qint64> bytes,
                          std::optional<std::string> at = std::nullopt) {
        E e = diskChild(path, bytes);
        auto entry = *e.get<E::Entry>();
        entry.name = std::move(name);
        entry.lastAccess = std::move(at);
        return E{entry};
    };
    // A line with no parent, for a child already filed: the store has to find its row through the
    // path and move it.
    const auto unparented = [](std::string path, qint64 bytes) {
        return diskEntry({.path = std::move(path), .bytes = bytes});
    };
    // A line with no size yet, as a folder has before it is measured.
    const auto provisional = [](std::string path) {
        return diskEntry({.path = path, .parent = "/r", .provisional = true});
    };
    struct Step {
        std::vector<E> events;
        bool rescan = false;
    };
    struct Case {
        const char* what;
        DiskStore::Sort sort;
        QString search;
        std::vector<Step> steps;
    };
    using Sort = DiskStore::Sort;
    // Each step is one delivery followed by one reading. In the first case the readings are x m c,
    // then d x a m c z, then d x a b m c z n: the new rows fall between, before and after those
    // kept, and the rows of 50 stay in name order.
    const Case cases[] = {
        {"new rows fall between kept ones; equal sizes by name",
         Sort::size,
         "",
         {{{diskChild("/r/m", 50), diskChild("/r/c", 10), diskChild("/r/x", 90)}},
          {{diskChild("/r/a", 50), diskChild("/r/z", 10), diskChild("/r/d", 200)}},
          {{diskChild("/r/b", 50), diskChild("/r/n", 1)}}}},
        {"equal names keep their arrival order across readings",
         Sort::size,
         "",
         {{{named("/r/1", "same", 5), named("/r/2", "other", 5)}},
          {{named("/r/3", "same", 5), named("/r/4", "same", 9)}},
          {{named("/r/5", "same", 5)}}}},
        {"children measured after their provisional line move, empty ones go, others come back",
         Sort::size,
         "",
         {{{provisional("/r/a"), provisional("/r/b"), provisional("/r/c"), diskChild("/r/e", 0)}},
          {{diskChild("/r/b", 70), diskChild("/r/c", 0), diskChild("/r/f", 30)}},
          {{diskChild("/r/a", 100), diskChild("/r/e", 40), diskChild("/r/b", 5)}}}},
        {"a child updated by a line without its parent moves",
         Sort::size,
         "",
         {{{diskChild("/r/a", 10), diskChild("/r/b", 20)}}, {{unparented("/r/a", 30)}}}},
        {"name order with numbers and case",
         Sort::name,
         "",
         {{{diskChild("/r/file10", 1), diskChild("/r/Photos", 1)}},
          {{diskChild("/r/file2", 1), diskChild("/r/photos2", 1), diskChild("/r/alpha", 1)}},
          {{diskChild("/r/Beta", 1), diskChild("/r/file1", 1)}}}},
        {"access order: undated rows last, in arrival order",
         Sort::lastAccess,
         "",
         {{{named("/r/u1", "u1", 1), named("/r/new", "new", 1, "2025-05-01T00:00:00Z")}},
          {{named("/r/old", "old", 1, "2020-01-01T00:00:00Z"), named("/r/u2", "u2", 1)}},
          {{named("/r/mid", "mid", 1, "2023-01-01T00:00:00Z"), named("/r/u3", "u3", 1)}}}},
        {"only matching rows are merged in",
         Sort::size,
         "  A ",
         {{{diskChild("/r/Alpha", 5), diskChild("/r/beta", 9)}},
          {{diskChild("/r/gamma", 7), diskChild("/r/zeta", 50), diskChild("/r/apple", 1)}}}},
        {"equal sizes: names alike in their first code units, composed forms, surrogates",
         Sort::size,
         "",
         {{{named("/r/1", "photo-2024-01-15b.jpg", 5), named("/r/2", "photo-2024-0", 5),
            named("/r/3", "photo-2024-01-15a.jpg", 5), named("/r/4", "\xC3\xA9", 5),
            named("/r/5", "f", 5), named("/r/6", "e\xCC\x81", 5)}},
          {{named("/r/7", "photo-2024-01", 5), named("/r/8", "\xF0\x9F\x98\x80", 5),
            named("/r/9", "\xEF\xBC\xA1", 5), named("/r/10", std::string("ab\0c", 4), 5),
            named("/r/11", "ab", 5), named("/r/12", "photo-2024-00-zz", 9)}}}},
        {"a rescan that lists the children anew in another order",
         Sort::size,
         "",
         {{{diskChild("/r/a", 5), diskChild("/r/b", 5), diskChild("/r/c", 1)}},
          {{diskChild("/r/c", 5), diskChild("/r/b", 5)}, true},
          {{diskChild("/r/a", 5), diskChild("/r/d", 6)}}}},
    };
    for (const Case& c : cases) {
        auto& store = make();
        // The run stays open, so events can be handed over step by step with a reading of the rows
        // after each. With the whole scan delivered at once there would be nothing kept to merge
        // into.
        queue(engine, {}, std::nullopt, true);
        store.browse("/r");
        store.setSort(c.sort);
        store.setSearch(c.search);
        int step = 0;
        for (const Step& s : c.steps) {
            // A rescan needs the current run to be over and the next open script to be queued
            // before it starts. The children are then listed afresh, so the rows kept from earlier
            // readings must not survive by mistake.
            if (s.rescan) {
                engine.finishOpenRuns();
                ASSERT_TRUE(spinUntil([&] { return !store.browseRunning(); }));
                queue(engine, {}, std::nullopt, true);
                store.rescan();
            }
            engine.deliverToOpenRuns(s.events);
            // Flushes what the delivery posted, so the store has read the step without the run
            // having to end.
            QCoreApplication::sendPostedEvents();
            // Without this check a step that was not yet read would compare two equally old lists
            // and pass.
            for (const E& e : s.events)
                ASSERT_NE(store.node(QString::fromStdString(e.get<E::Entry>()->path)), nullptr)
                    << c.what << ": the step's lines have been read";
            // The reference is built from scratch at each reading: the shown children in arrival
            // order, filtered as the search does, then sorted in full. As the sort is stable where
            // rows tie, arrival order matters here too.
            std::vector<DiskStore::Node> full = store.childrenOf("/r");
            const QString query = c.search.trimmed().toLower();
            std::erase_if(
                full, [&](const DiskStore::Node& n) { return !n.name.toLower().contains(query); });
            DiskStore::sortRows(full, c.sort);
            // Calling rows() is itself part of the test, because the list it leaves behind is what
            // the next step is merged into.
            EXPECT_EQ(diskPaths(store.rows()), diskPaths(full)) << c.what << ", reading " << step;
            ++step;
        }
        engine.finishOpenRuns();
        ASSERT_TRUE(spinUntil([&] { return !store.browseRunning(); }));
    }
}

// Both the folder and the file inside it can be ticked and both are listed, but the bytes of the
// inner one are already in the folder's 100. /r/ab merely begins with the same letters and counts
// on its own.
TEST_F(DiskStoreTest, SelectionCountsNestedPathsOnce) {
    auto& store = make();
    auto partial = diskEntry({.path = "/r/p", .bytes = 7, .parent = "/r", .state = "partial"});
    browseWith("/r", {diskChild("/r/a", 100, true), diskChild("/r/a/b", 40), diskChild("/r/ab", 5),
                      partial, diskEntry({.path = "/q/big", .bytes = 9, .list = "large"})});
    store.toggle("/r/a");
    store.toggle("/r/a/b");
    EXPECT_EQ(diskPaths(store.checkedNodes()), (QStringList{"/r/a", "/r/a/b"}));
    EXPECT_EQ(store.checkedBytes(), 100);
    store.toggle("/r/ab");
    store.toggle("/q/big");  // known only as a large file
    // 100 for /r/a, 5 for /r/ab and 9 for the large file.
    EXPECT_EQ(store.checkedBytes(), 114);
    EXPECT_FALSE(store.checkedHasUnknown());
    store.toggle("/r/p");
    // The size of a partial row is a lower bound, so the sum is flagged as not fully known.
    EXPECT_TRUE(store.checkedHasUnknown());
    store.toggle("/r/p");
    store.toggle("/r/a");
    // With the folder no longer ticked the file inside it counts for itself: 40 + 5 + 9.
    EXPECT_EQ(store.checkedBytes(), 54);
}

// Follows a Trash run from the ticks to the rescan after it. One path is skipped, one removed
// folder has contents, and the file in it is also on the large list and highlighted, so all the
// places that could still point to something gone are checked.
TEST_F(DiskStoreTest, TrashRunMovesSortedPathsPrunesAndRescans) {
    auto& store = make();
    browseWith("/r",
               {diskChild("/r/b", 10, true), diskChild("/r/b/x", 4), diskChild("/r/a", 3),
                diskChild("/r/c", 1), diskEntry({.path = "/r/b/x", .bytes = 4, .list = "large"})});
    store.toggle("/r/c");
    store.toggle("/r/b");
    store.toggle("/r/a");
    store.setHighlighted("/r/b/x");
    const int version = store.version();
    // The bytes of the summary, 5000, differ on purpose from the 13 the two rows add up to, to
    // show which of them is reported.
    queue(engine, {{diskRemoved("/r/a"), diskSkipped("/r/c", "busy:Editor"), diskRemoved("/r/b"),
                    diskSummary(5000)}});
    queue(engine, {{diskChild("/r/c", 1)}});  // the rescan after the move
    store.moveCheckedToTrash();
    EXPECT_EQ(store.trashPhase(), DiskStore::TrashPhase::trashing);
    store.toggle("/r/c");  // ignored while trashing
    // A second request during the run is ignored as well, as the count of calls below confirms.
    store.moveCheckedToTrash();
    ASSERT_TRUE(spinUntil([&] { return !store.trashRunning(); }));
    ASSERT_EQ(engine.calls.size(), 3u) << "one Trash run and one rescan";
    // The paths were ticked as c, b, a and are passed in sorted order.
    EXPECT_EQ(engine.calls[1].arguments, (QStringList{"--trash", "/r/a", "/r/b", "/r/c"}));
    EXPECT_EQ(store.trashPhase(), DiskStore::TrashPhase::done);
    EXPECT_EQ(store.trashedCount(), 2);
    EXPECT_EQ(store.trashedBytes(), 5000);
    ASSERT_EQ(store.trashSkipped().size(), 1u);
    // The part of the reason after the colon is dropped and "busy" is reported as "in_use".
    EXPECT_EQ(store.trashSkipped()[0].reason, "in_use");
    EXPECT_EQ(store.checked(), std::set<QString>{"/r/c"}) << "the skipped path stays ticked";
    EXPECT_EQ(store.node("/r/b/x"), nullptr);
    EXPECT_TRUE(store.largeFiles().empty());
    EXPECT_EQ(store.highlighted(), std::nullopt);
    EXPECT_GT(store.version(), version);
    EXPECT_EQ(engine.calls[2].arguments, (QStringList{"--depth", "3", "/r"}));
    EXPECT_FALSE(store.trashStopped());
    // Once a run is done, the next change to the ticks puts its result away.
    store.toggle("/r/a");
    EXPECT_EQ(store.trashPhase(), DiskStore::TrashPhase::idle);
}

// Another screen or the command line moved things to the Trash: when the screen is shown
// again, a file that is gone is neither listed nor ticked, and the shown folder is measured anew.
TEST_F(DiskStoreTest, WhatWentElsewhereLeavesTheListsWhenTheScreenIsShownAgain) {
    auto& store = make();
    store.setGoneProbe(DiskStore::isGone);
    base::TempDir tmp;
    const std::string root = tmp.path().string();
    for (const char* f : {"big.AppImage", "keep.bin", "sub/x.bin"}) {
        std::filesystem::create_directories((tmp.path() / f).parent_path());
        std::ofstream(tmp.path() / f) << "x";
    }
    const QString r = QString::fromStdString(root);
    browseWith(r, {diskChild(root + "/big.AppImage", 90), diskChild(root + "/keep.bin", 5),
                   diskChild(root + "/sub", 4, true), diskChild(root + "/sub/x.bin", 4),
                   diskEntry({.path = root + "/big.AppImage", .bytes = 90, .list = "large"}),
                   diskEntry({.path = root + "/sub/x.bin", .bytes = 4, .list = "large"})});
    store.toggle(r + "/big.AppImage");
    store.toggle(r + "/sub/x.bin");
    store.start();  // the screen shown: nothing went, nothing changes
    EXPECT_EQ(store.checked().size(), 2u);
    // Counted after start(), so runs which that call may have begun are not mistaken for the new
    // scan.
    const std::size_t calls = engine.calls.size();

    std::filesystem::remove(tmp.path() / "big.AppImage");
    std::filesystem::remove_all(tmp.path() / "sub");
    // The scan is left open and nothing is awaited before the checks, so the lists must have been
    // cleared by forgetGone() itself and not by the scan's answer.
    queue(engine, {{diskChild(root + "/keep.bin", 5)}}, std::nullopt, true);  // the new scan
    EXPECT_TRUE(store.forgetGone());
    // The folder went with its file, and neither is left in the rows, the large files or the
    // ticks.
    EXPECT_EQ(diskPaths(store.rows()), QStringList{r + "/keep.bin"});
    EXPECT_TRUE(store.largeFiles().empty());
    EXPECT_TRUE(store.checked().empty());
    EXPECT_TRUE(store.checkedNodes().empty());
    ASSERT_GT(engine.calls.size(), calls);
    EXPECT_EQ(engine.calls.back().arguments, (QStringList{"--depth", "3", r}));
    engine.finishOpenRuns();
    ASSERT_TRUE(spinUntil([&] { return !store.browseRunning(); }));
    EXPECT_FALSE(store.forgetGone()) << "nothing more went";
}

TEST_F(DiskStoreTest, AMovedFolderLeavesTheTreeAtOnceAndComesBackWhenReportedAgain) {
    auto& store = make();
    browseWith("/r", {diskChild("/r/b", 10, true), diskChild("/r/b/x", 4), diskChild("/r/a", 3)});
    store.toggle("/r/b");
    queue(engine, {{diskRemoved("/r/b"), diskSummary(10)}});
    // As this rescan says nothing yet, what the next checks see is the effect of the removal
    // alone.
    queue(engine, {}, std::nullopt, true);  // the rescan after the move, still silent
    store.moveCheckedToTrash();
    ASSERT_TRUE(spinUntil([&] { return !store.trashRunning(); }));
    EXPECT_EQ(diskPaths(store.childrenOf("/r")), QStringList{"/r/a"});
    EXPECT_EQ(diskPaths(store.rows()), QStringList{"/r/a"});
    EXPECT_EQ(store.treemap(2, {}).children.size(), 1u);
    EXPECT_EQ(store.node("/r/b"), nullptr);
    EXPECT_EQ(store.node("/r/b/x"), nullptr);

    // A folder of that name appears again: it is filed anew, without what the old one held.
    engine.deliverToOpenRuns(
        {diskChild("/r/b", 7, true), diskChild("/r/b/y", 7), diskChild("/r/a", 3)});
    engine.finishOpenRuns();
    ASSERT_TRUE(spinUntil([&] { return !store.browseRunning(); }));
    EXPECT_EQ(diskPaths(store.rows()), (QStringList{"/r/b", "/r/a"}));
    EXPECT_EQ(diskPaths(store.childrenOf("/r/b")), QStringList{"/r/b/y"});
    EXPECT_EQ(store.node("/r/b/x"), nullptr);
}

// As with the scans, an error is a failure only if nothing was done before it. After one move the
// run counts as done, and the path that was moved loses its tick.
TEST_F(DiskStoreTest, TrashRunEndings) {
    struct Case {
        const char* name;
        std::vector<E> events;
        DiskStore::TrashPhase phase;
        qint64 count;
        qint64 bytes;
    };
    const Case cases[] = {
        {"error first", {}, DiskStore::TrashPhase::failed, 0, 0},
        {"error after a move", {diskRemoved("/r/a")}, DiskStore::TrashPhase::done, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto& store = make();
        browseWith("/r", {diskChild("/r/a", 3), diskChild("/r/b", 3)});
        store.toggle("/r/a");
        store.toggle("/r/b");
        queue(engine, {c.events}, EngineError{EngineError::Failed{1, "x"}});
        store.moveCheckedToTrash();
        ASSERT_TRUE(spinUntil([&] { return !store.trashRunning(); }));
        EXPECT_EQ(store.trashPhase(), c.phase);
        EXPECT_EQ(store.trashedCount(), c.count);
        EXPECT_EQ(store.trashedBytes(), c.bytes) << "no summary, no bytes";
        // Even a failed run is followed by a scan, since the tree may no longer match the disk.
        EXPECT_EQ(engine.calls.back().arguments.first(), "--depth") << "the folder is rescanned";
        // Two ticks less what was moved: 2 after the failure and 1 after the single move.
        EXPECT_EQ(store.checked().size(), 2u - c.count);
    }
}

// The Trash run has a slot apart from browsing and the overview, so starting either of those must
// not cancel it half way.
TEST_F(DiskStoreTest, NavigatingDuringATrashRunDoesNotStopIt) {
    auto& store = make();
    browseWith("/r", {diskChild("/r/a", 3, true), diskChild("/r/b", 3)});
    store.toggle("/r/b");
    queue(engine, {{diskRemoved("/r/b")}}, std::nullopt, true);  // the Trash run stays open
    store.moveCheckedToTrash();
    queue(engine, {});
    store.open("/r/a");
    queue(engine, {});
    store.showOverview();
    // Gives a wrongly cancelled run the time to end before the checks that it is still going.
    spinUntil([] { return false; }, 50);
    EXPECT_TRUE(store.trashRunning());
    EXPECT_EQ(store.trashPhase(), DiskStore::TrashPhase::trashing);
    queue(engine, {});
    engine.finishOpenRuns();
    ASSERT_TRUE(spinUntil([&] { return !store.trashRunning(); }));
    EXPECT_EQ(store.trashPhase(), DiskStore::TrashPhase::done);
    EXPECT_EQ(store.trashedCount(), 1);
    EXPECT_FALSE(store.trashStopped());
}

TEST_F(DiskStoreTest, AStoppedTrashRunSaysSoAndListsWhatStayed) {
    auto& store = make();
    browseWith("/r", {diskChild("/r/a", 3), diskChild("/r/b", 3), diskChild("/r/c", 3)});
    for (const char* p : {"/r/a", "/r/b", "/r/c"})
        store.toggle(p);
    queue(engine, {{diskRemoved("/r/a"), diskSkipped("/r/b", "protected")}}, std::nullopt, true);
    store.moveCheckedToTrash();
    // The skipped line is the second of the batch, so once it shows, the removal before it has
    // been read too. Stopping earlier would leave the outcome to chance.
    ASSERT_TRUE(spinUntil([&] { return store.trashSkipped().size() == 1; }));
    queue(engine, {});
    store.stopTrash();
    ASSERT_TRUE(spinUntil([&] { return !store.trashRunning(); }));
    EXPECT_EQ(engine.stops(), 1);
    EXPECT_TRUE(store.trashStopped());
    // Just the path the run said nothing about. /r/b was answered with a reason and is in the
    // skipped list, though both keep their ticks.
    EXPECT_EQ(store.trashUnmoved(), std::vector<QString>{"/r/c"});
    EXPECT_EQ(store.trashedCount(), 1);
    EXPECT_EQ(store.checked(), (std::set<QString>{"/r/b", "/r/c"}));
}

// Small rules that the orders, the map and the saved settings build on: the weight of a node, the
// reading of dates, and the test for one path lying inside another.
TEST(DiskStoreValues, WeightsDatesAndRawValues) {
    DiskStore::Node n;
    n.bytes = -5;
    EXPECT_EQ(n.weight(), 0);
    n.bytes = 100;
    n.state = S::unavailable;
    EXPECT_EQ(n.weight(), 0);
    n.state = S::complete;
    n.provisional = true;
    // A provisional size weighs in full, although it does not count as measured.
    EXPECT_EQ(n.weight(), 100);
    EXPECT_FALSE(n.isMeasured());
    // 100 - 500 would be negative, so the figure stops at zero.
    EXPECT_EQ(diskVol("/", "x", true, 500).used(), 0);
    EXPECT_TRUE(DiskStore::parseDate("2024-01-02T03:04:05Z").has_value());
    EXPECT_TRUE(DiskStore::parseDate("2024-01-02T03:04:05+02:00").has_value());
    // Fractions of a second are refused; a plain "Z" or an offset is accepted.
    EXPECT_FALSE(DiskStore::parseDate("2024-01-02T03:04:05.5Z").has_value());
    EXPECT_FALSE(DiskStore::parseDate("yesterday").has_value());
    // The analyzer's own form is read without the general parser, to the same instant.
    for (const char* text : {"2024-01-02T03:04:05Z", "1999-12-31T23:59:59Z", "2024-02-29T12:00:00Z",
                             "2023-02-29T12:00:00Z", "2024-13-01T00:00:00Z", "2024-01-02T24:00:00Z",
                             "2024-01-0xT03:04:05Z"}) {
        // Qt's general parser is the reference. The list has valid dates, a leap day, the same day
        // in a year without one, a month 13, an hour 24 and a stray letter among the digits, and
        // the quick path must agree with Qt on each of them.
        const QDateTime general = QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate);
        EXPECT_EQ(DiskStore::parseDate(text),
                  general.isValid() ? std::optional(general.toUTC()) : std::nullopt)
            << text;
    }
    // Pins the instant itself: 1704153600 for that midnight in UTC plus 11,045 seconds for
    // 03:04:05.
    EXPECT_EQ(DiskStore::parseDate("2024-01-02T03:04:05Z")->toSecsSinceEpoch(), 1704164645);
    EXPECT_EQ(DiskStore::sortFromRaw("lastAccess"), DiskStore::Sort::lastAccess);
    // The raw values are compared exactly, capitals included.
    EXPECT_EQ(DiskStore::sortFromRaw("Size"), std::nullopt);
    EXPECT_TRUE(DiskStore::isInside("/a/b", "/a"));
    // A common beginning is not enough; the match has to end at a slash. A path is not inside
    // itself either.
    EXPECT_FALSE(DiskStore::isInside("/ab", "/a"));
    EXPECT_FALSE(DiskStore::isInside("/a", "/a"));
}

// When the name is the last component of the path, the node's name points into the path's
// characters and needs no memory of its own. It may do so only for a whole component without a
// slash, so "notes" at the end of "old-notes" and "b/c" get their own.
TEST(DiskStoreValues, ANameThatEndsItsPathSharesItsCharacters) {
    struct Case {
        const char* label;
        std::string path;
        std::string name;
        bool shared;
    };
    const Case cases[] = {
        {"a file", "/home/me/notes.txt", "notes.txt", true},
        {"outside the basic plane", "/m/\xc3\xa9t\xc3\xa9 \xf0\x9f\x8e\xb5.mp3",
         "\xc3\xa9t\xc3\xa9 \xf0\x9f\x8e\xb5.mp3", true},
        {"a name of its own", "/media/me/DISK1", "Backup disk", false},
        {"only the end of a component", "/home/me/old-notes", "notes", false},
        {"a name with a slash", "/a/b/c", "b/c", false},
        {"no name", "/a/", "", false},
    };
    for (const Case& c : cases) {
        EngineEvent::Entry e;
        e.path = c.path;
        e.name = c.name;
        const DiskStore::Node n = DiskStore::nodeFrom(e);
        EXPECT_EQ(n.path, QString::fromStdString(c.path)) << c.label;
        EXPECT_EQ(n.name, QString::fromStdString(c.name)) << c.label;
        // True when the name starts within the path's own buffer. Equal text at another address
        // does not count as shared.
        const bool shares = !n.name.isEmpty() && n.name.constData() >= n.path.constData() &&
                            n.name.constData() < n.path.constData() + n.path.size();
        EXPECT_EQ(shares, c.shared) << c.label;
        // The two stay apart for whoever changes one of them.
        QString name = n.name;
        // Changing a copy must make it detach first. If it wrote through to the shared characters,
        // the "#" would turn up in the path.
        name.append(u'x');
        name[0] = u'#';
        EXPECT_EQ(n.path, QString::fromStdString(c.path)) << c.label;
        EXPECT_EQ(n.name, QString::fromStdString(c.name)) << c.label;
        // Shared characters need not be followed by a terminator of their own, while utf16() has
        // to deliver one. This reads the unit just past the end to make sure.
        EXPECT_EQ(QString(n.name).utf16()[n.name.size()], 0) << c.label;
    }
}

}  // namespace
}  // namespace tovra::kit
