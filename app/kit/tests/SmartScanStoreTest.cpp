// The Smart Scan store over a scripted engine and a clock moved by hand: how the five dry runs
// become rows, selections and part results, the selection rules, the plans and steps of the
// clean run, how a run that ends early is told, and the style kept in the defaults.

#include <gtest/gtest.h>

#include <QSettings>
#include <filesystem>
#include <functional>

#include "app/kit/engine/EnginePlan.h"
#include "app/kit/features/smartscan/PrivacyTraces.h"
#include "app/kit/features/smartscan/SmartScanStore.h"
#include "app/kit/features/smartscan/UpdatesSummary.h"
#include "app/kit/shared/Clock.h"
#include "app/kit/shared/L.h"
#include "app/kit/tests/support/EngineTesting.h"
#include "base/tests/TempDir.h"

namespace tovra::kit {
namespace smartscan_store_test {

namespace fs = std::filesystem;
using testing::q;
using testing::ScriptedEngine;
using E = EngineEvent;
using Part = SmartScanStore::Part;
using Phase = SmartScanStore::Phase;
using Reason = SmartScanStore::CleanOutcome::Reason;
using Style = SmartScanStore::Style;

// Tests fill this with positional braces, so the field order is part of every call. Inserting a
// field or swapping two of one type, such as the two flags or parent, path and project, would
// silently change what existing tests scan.
struct ItemSpec {
    std::string section;
    std::string id;
    // An empty value means the size is unknown, which differs from 0. item() derives sizeKnown
    // from it.
    std::optional<qint64> bytes;
    bool selectedByDefault = true;
    bool selectable = true;
    // The id of another item. An item with a parent is no row of its own in the store, though it
    // still counts in the part's totals.
    std::optional<std::string> parent = std::nullopt;
    std::optional<std::string> path = std::nullopt;
    std::optional<std::string> project = std::nullopt;
};

// The label is the id, so where the store breaks a tie in size by label, the expected order can be
// read from the ids. The count is fixed at 1 and the item's rows field is left alone; a test that
// needs other values changes the event afterwards, as traced() does.
E item(const ItemSpec& s, bool provisional = false) {
    E::Item i;
    i.section = s.section;
    i.id = s.id;
    i.label = s.id;
    i.bytes = s.bytes;
    i.sizeKnown = s.bytes.has_value();
    i.count = 1;
    i.selectedByDefault = s.selectedByDefault;
    i.selectable = s.selectable;
    i.provisional = provisional;
    i.parent = s.parent;
    i.path = s.path;
    i.project = s.project;
    return E{i};
}

// A find reported while the scan is still running. It feeds the live counters only: being
// provisional, it becomes no row, and enqueueScan leaves it out of the plan.
E live(std::string id, std::optional<qint64> bytes) {
    return item({"user_caches", std::move(id), bytes}, true);
}

// An empty detail becomes no detail at all, so a test can tell a task that gave a reason from one
// that gave none. The title is the same for every task, so tests tell tasks apart by id.
E task(std::string id, std::string state, std::string detail = "") {
    return E{E::TaskResult{std::move(id), "Task", std::move(state),
                           detail.empty() ? std::nullopt : std::optional(detail)}};
}

E sectionNamed(std::string id, std::string group = "") {
    E::Section s;
    // The id is copied, not moved, because the title on the next line is built from it.
    s.id = id;
    s.title = "Title " + id;
    s.group = std::move(group);
    return E{s};
}

// An empty value stands for a removal whose size the engine could not tell.
E removedBytes(std::optional<qint64> bytes) {
    E::Removed r;
    r.bytes = bytes;
    return E{r};
}

// The cancelled flag marks a summary written by a run that was cut short. The store does not take
// such a summary as proof that the step finished.
E summaryOf(qint64 bytes, bool cancelled = false) {
    E::Summary s;
    s.bytes = bytes;
    s.cancelled = cancelled;
    return E{s};
}

E progressOf(qint64 done, qint64 total) {
    E::Progress p;
    p.done = done;
    p.total = total;
    return E{p};
}

// The reason is the engine's raw wording, such as "busy:firefox"; the store turns it into its own
// key, such as "in_use", before tests see it in skipped().
E skippedAt(std::string path, std::string reason) {
    E::Skipped s;
    s.path = std::move(path);
    s.reason = std::move(reason);
    return E{s};
}

// Runs like the scripted engine, and writes the plan a dry run is asked for with --plan-out:
// the clean part's entries are its final items, in order.
class PlanningEngine final : public EngineRunning {
  public:
    using EngineRunning::run;
    // The order matters: the hook runs first, so it sees the files as they are before this run and
    // can move the clock, then the plan is written, then the scripted run starts. The plan is
    // therefore on disk before any event of the run can reach the store.
    std::unique_ptr<EngineRun> run(const QString& command, const QStringList& arguments,
                                   const EngineEnvironment& environment,
                                   std::shared_ptr<EngineReplies> replies) override {
        // The hook fires for scans and clean runs alike, so a test that cares about one of them
        // looks at the arguments or clears the hook in time.
        if (beforeRun)
            beforeRun(command, arguments);
        const int at = arguments.indexOf("--plan-out");
        // A refused command still runs and reports its events as usual; it merely leaves no plan
        // file behind. That sets up a part with rows and ticks that cannot be cleaned.
        if (at >= 0 && !refusePlans.count(command)) {
            EnginePlan plan;
            plan.command = command.toStdString();
            plan.run = "r_1";
            plan.createdAt = "2026-12-17T00:00:00Z";
            plan.engineVersion = "1";
            // A command without entries gets a valid plan with an empty selection. That is enough
            // for the installers part, whose selected plan carries the paths of its rows rather
            // than entries of the dry run's plan.
            for (const auto& [id, section] : planEntries[command])
                plan.selected.push_back({section, id, "/p/" + id});
            // Only the clean plan carries excluded paths, so tests can check that they survive
            // into the selected plan and that the installers plan has none.
            if (command == "clean")
                plan.excludedPaths = std::vector<std::string>{"/keep"};
            // The path to write to is the argument right after the flag.
            EXPECT_TRUE(plan.write(arguments[at + 1]));
        }
        return scripted.run(command, arguments, environment, std::move(replies));
    }

    // Holds the queued runs and records the calls. All stores of one test share it, so its calls
    // pile up across them.
    ScriptedEngine scripted;
    // Keyed by command, each entry being an id and its section. enqueueScan adds to it and nothing
    // clears it, so a second scan in one test gets a clean plan that also holds the earlier scan's
    // items.
    std::map<QString, std::vector<std::pair<std::string, std::string>>> planEntries;
    std::set<QString> refusePlans;
    std::function<void(const QString&, const QStringList&)> beforeRun;
};

class SmartScanStoreTest : public ::testing::Test {
  protected:
    // The settings and the plan folder both lie in the temporary directory, so a test neither
    // reads nor changes the user's own defaults. tmp_ has to be declared before the two members
    // built from its path, since members are initialised in the order of their declaration.
    SmartScanStoreTest()
        : settings_(q(tmp_.path() / "defaults.ini"), QSettings::IniFormat),
          plans_(tmp_.path() / "plans") {}

    // The askpass flag says whether the store may ask for administrator rights. With false, the
    // clean step does not request them, and the optimize step gets its SUDO_ASKPASS entry even
    // when an admin task is ticked. Several stores made in one test share the engine, clock,
    // settings and plan folder.
    std::unique_ptr<SmartScanStore> makeStore(bool askpass = true) {
        // Fixed disk figures keep the tests independent of the machine they run on. The 400 here
        // is what freeBytes() is expected to report.
        VolumeFacts volume{[] {
                               return std::optional(platform::DiskSpace{1000, 400, 400});
                           },
                           [] { return std::optional<QString>("Disk"); }};
        return std::make_unique<SmartScanStore>(engine_, q(plans_), clock_, settings_, askpass,
                                                volume);
    }

    // The five dry runs, in their order; `ends` fails a part's run.
    void enqueueScan(std::vector<E> clean, std::vector<E> installers = {},
                     std::vector<E> projects = {}, std::vector<E> optimize = {},
                     std::vector<E> privacy = {}, std::map<int, EngineError> ends = {}) {
        // The order must match the order in which the store starts its runs, because the scripted
        // engine hands out queued runs by position and not by command. The keys of `ends` are
        // positions in this list: 1 is installers and 4 is privacy.
        std::vector<std::vector<E>> runs{clean, installers, projects, optimize, privacy};
        for (int i = 0; i < 5; ++i) {
            std::optional<EngineError> end;
            if (ends.count(i))
                end = ends.at(i);
            // All events of a part travel in a single batch. A run with an error still delivers
            // its events, so a failed part can have received items.
            engine_.scripted.enqueue({{runs[std::size_t(i)]}, end});
        }
        // Provisional finds are left out because a plan lists final items only. The order of the
        // scan is kept, which the tests of the selected plan rely on.
        for (const E& e : clean)
            if (const auto* it = e.get<E::Item>(); it && !it->provisional)
                engine_.planEntries["clean"].push_back({it->id, it->section});
    }

    // The assertion ends only this helper and not the test that called it, so after a scan that
    // went wrong the test's own checks still run and may fail as well.
    void scanToEnd(SmartScanStore& store) {
        store.scan();
        store.waitUntilIdle();
        ASSERT_EQ(store.phase().kind, Phase::results);
    }

    // A result with a clean part (one system row, one trash row, one with a hidden child), an
    // installers part and a three-task optimize part.
    void scanTypical(SmartScanStore& store) {
        // The figures that later tests build on: the three clean rows give 50 + 30 + 200 = 280
        // bytes, and the child's 120 is not added on top of its parent. The installers give 10 +
        // 20 + 5 = 35. The row "nopath" counts in that sum but cannot enter a plan.
        enqueueScan({item({"system", "sys", 50}), item({"user_caches", "Trash", 30}),
                     item({"user_caches", "caches", 200}),
                     item({"user_caches", "caches/one", 120, true, true, "caches"})},
                    {item({"installers", "b", 10, true, true, std::nullopt, "/home/u/a.dmg"}),
                     item({"installers", "a", 20, true, true, std::nullopt, "/home/u/b.dmg"}),
                     item({"installers", "nopath", 5})},
                    {},
                    {task("dns", "applied"), task("network_optimization", "applied"),
                     task("swap", "applied")});
        scanToEnd(store);
    }

    // Reads the clean steps back out of the recorded calls, in the order they ran. Clean,
    // installer and purge steps are known by --apply-plan. Optimize has no plan, so it is known by
    // its command, and its dry run has to be filtered out. The calls of every store in the test
    // are included.
    std::vector<Part> steps() const {
        std::vector<Part> out;
        for (const auto& call : engine_.scripted.calls)
            if (call.arguments.contains("--apply-plan") || call.command == "optimize")
                if (!call.arguments.contains("--dry-run"))
                    out.push_back(call.command == "clean"       ? Part::clean
                                  : call.command == "installer" ? Part::installers
                                  : call.command == "purge"     ? Part::projects
                                                                : Part::optimize);
        return out;
    }

    // Needs at least one recorded call. Use the result at once, since a later run adds to the same
    // list.
    const ScriptedEngine::Call& lastCall() const { return engine_.scripted.calls.back(); }

    base::TempDir tmp_;
    QSettings settings_;
    fs::path plans_;
    PlanningEngine engine_;
    FakeClock clock_;
};

// ---- the scan ---------------------------------------------------------------------------------

TEST_F(SmartScanStoreTest, ScanRunsFiveDryRunsAndBuildsEachPartsRowsAndSelection) {
    auto store = makeStore();
    // The sizes are picked so that each sum tells which items went in: 5 + 40 + 300 + 7 = 352
    // found, and 5 + 40 + 7 = 52 selected, as "big" is not ticked by default. The child is ticked
    // although its parent is not, because each item starts from its own default.
    enqueueScan({E{E::Env{false, "none", 0}}, sectionNamed("system"), item({"system", "s", 5}),
                 item({"user_caches", "Trash", 40}), item({"user_caches", "big", 300, false}),
                 item({"user_caches", "child", 7, true, true, "big"})},
                {item({"installers", "y", 10}), item({"installers", "x", 10}),
                 item({"installers", "z", 99, false})},
                {item({"project_artifacts", "nm", 500, true, true, std::nullopt, "/w/nm", "/w"})},
                {task("dns", "applied", "Flush"), task("dns", "applied"), task("old", "skipped"),
                 E{E::Hint{"", "hint", std::nullopt}}},
                {sectionNamed("privacy_firefox", "privacy"), sectionNamed("other"),
                 item({"privacy_firefox", "cookies", 3})});
    scanToEnd(*store);

    const auto& calls = engine_.scripted.calls;
    ASSERT_EQ(calls.size(), 5u);
    const QString plans = q(plans_);
    EXPECT_EQ(calls[0].command, "clean");
    EXPECT_EQ(calls[0].arguments,
              (QStringList{"--dry-run", "--plan-out", plans + "/smart-clean.json"}));
    EXPECT_EQ(calls[1].command, "installer");
    EXPECT_EQ(calls[2].command, "purge");
    EXPECT_EQ(calls[2].arguments,
              (QStringList{"--dry-run", "--plan-out", plans + "/smart-projects.json"}));
    EXPECT_EQ(calls[3].command, "optimize");
    EXPECT_EQ(calls[3].arguments, QStringList{"--dry-run"});
    EXPECT_EQ(calls[4].command, "privacy");
    // With no unlock held, the scan must not ask for administrator rights, so nothing is added to
    // the engine's environment.
    EXPECT_TRUE(calls[0].environment.isEmpty());

    // Clean: a child is no row but counts in the totals and the default selection.
    const auto clean = store->part(Part::clean);
    EXPECT_EQ(clean.rows, 4);
    EXPECT_EQ(clean.foundBytes, 352);
    EXPECT_EQ(clean.selectedBytes, 52);
    EXPECT_TRUE(clean.emptiesTrash);
    EXPECT_TRUE(clean.planURL);
    // The largest items are picked from all final items, so "child" with 7 bytes is listed here
    // ahead of "s" with 5, even though it is missing from rows().
    ASSERT_EQ(clean.top.size(), 3u);
    EXPECT_EQ(clean.top[0].id, "big");
    EXPECT_EQ(clean.top[2].id, "child");
    EXPECT_EQ(store->rows(Part::clean).size(), 3u);
    EXPECT_EQ(store->selected(Part::clean), (std::set<std::string>{"s", "Trash", "child"}));
    EXPECT_TRUE(store->systemScanned());
    // The answer comes from the Env event at the head of the clean run.
    EXPECT_EQ(store->fullDiskAccess(), false);
    EXPECT_EQ(store->events(Part::clean).size(), 6u) << "clean keeps every event";

    // Installers: largest first, equal sizes by label.
    std::vector<std::string> order;
    for (const auto& r : store->rows(Part::installers))
        order.push_back(r.id);
    EXPECT_EQ(order, (std::vector<std::string>{"z", "x", "y"}));
    EXPECT_EQ(store->part(Part::installers).selectedBytes, 20);

    // Projects: selected by default but the part starts switched off.
    EXPECT_EQ(store->selected(Part::projects), std::set<std::string>{"nm"});
    EXPECT_EQ(store->enabled(), (std::set<Part>{Part::clean, Part::installers, Part::optimize}));
    EXPECT_EQ(store->part(Part::projects).selectedBytes, 0);
    EXPECT_EQ(store->bytesToClean(Part::projects), 0);

    // Optimize: one row per applied task id; every task and hint is recorded.
    ASSERT_EQ(store->rows(Part::optimize).size(), 1u);
    EXPECT_EQ(store->rows(Part::optimize)[0].note, std::optional<std::string>("Flush"));
    // The two applied results count separately although they share the id "dns" and so make one
    // row; the skipped task counts in neither.
    EXPECT_EQ(store->part(Part::optimize).tasksToApply, 2);
    EXPECT_EQ(store->events(Part::optimize).size(), 4u);
    // Optimize is asked for no plan, so it never has one to offer; its clean step names tasks on
    // the command line instead.
    EXPECT_FALSE(store->part(Part::optimize).planURL);

    // Privacy keeps its own sections and final items only.
    EXPECT_EQ(store->privacyEvents().size(), 2u);
    EXPECT_EQ(store->privacyTraces(), (PrivacyTraces{1, 1}));
    EXPECT_TRUE(store->privacyPlanURL());
    EXPECT_EQ(store->scanProgress(), 1.0);
    EXPECT_FALSE(store->currentSection());
}

TEST_F(SmartScanStoreTest, LiveCountersKeepOneFindPerIdNewestFirst) {
    auto store = makeStore();
    // The finds cover each case once: "a" comes twice with a new size, "zero" and "none" have
    // nothing to show, and "final" is no live find. Six ids with a size remain, one more than the
    // list shows.
    enqueueScan({live("a", 10), live("b", 20), live("a", 15), live("zero", 0), live("none", {}),
                 live("c", 1), live("d", 2), live("e", 3), live("f", 4),
                 item({"user_caches", "final", 1000})});
    scanToEnd(*store);
    std::vector<std::string> finds;
    for (const auto& f : store->recentFinds())
        finds.push_back(f.id);
    // Reporting "a" again moves it in front of "b", so "b" is now the oldest and drops off the
    // list. Its 20 bytes still count in liveBytes below: the list is cut, the sum is not.
    EXPECT_EQ(finds, (std::vector<std::string>{"f", "e", "d", "c", "a"}));
    EXPECT_EQ(store->recentFinds().back().bytes, 15) << "the newer size of a re-reported find";
    EXPECT_EQ(store->part(Part::clean).liveBytes, 15 + 20 + 1 + 2 + 3 + 4)
        << "the second size of an id replaces the first; final items never count";
}

TEST_F(SmartScanStoreTest, AFailedPartIsInactiveAndRetriedAloneWhileAStoppedOneIsNot) {
    auto store = makeStore();
    // Two different parts fail in one scan, and the scan still reaches its results with all five
    // runs made: one part's error does not stop the parts after it.
    enqueueScan({item({"user_caches", "c", 10})}, {item({"installers", "i", 10})}, {}, {}, {},
                {{1, EngineError{EngineError::Failed{1, "boom"}}},
                 {4, EngineError{EngineError::NotFound{"x"}}}});
    scanToEnd(*store);
    const auto installers = store->part(Part::installers);
    EXPECT_TRUE(installers.failed);
    EXPECT_EQ(installers.state, SmartScanStore::PartState::done);
    EXPECT_EQ(installers.rows, 1) << "totals of the items received before the error";
    EXPECT_EQ(installers.selectedBytes, 0);
    EXPECT_FALSE(installers.planURL);
    // The totals survive the failure but the rows do not, so nothing of a failed part can be
    // ticked or cleaned until it has been scanned again.
    EXPECT_TRUE(store->rows(Part::installers).empty());
    EXPECT_FALSE(store->isActive(Part::installers));
    EXPECT_TRUE(store->privacyEvents().empty()) << "a failed privacy run stores nothing";
    const auto scannedAt = store->scannedAt();

    // Time has to pass before the retry, or the check that scannedAt() stays the same would prove
    // nothing. If a retry renewed the time, the other parts' older results would look fresh.
    clock_.advance(60);
    store->retry(Part::clean);
    EXPECT_EQ(engine_.scripted.calls.size(), 5u) << "only a failed part is retried";
    engine_.scripted.enqueue({{{item({"installers", "i", 10})}}, std::nullopt});
    store->retry(Part::installers);
    EXPECT_EQ(store->phase().kind, Phase::scanning);
    store->waitUntilIdle();
    EXPECT_EQ(engine_.scripted.calls.size(), 6u);
    EXPECT_EQ(lastCall().command, "installer");
    EXPECT_FALSE(store->part(Part::installers).failed);
    EXPECT_TRUE(store->isActive(Part::installers));
    EXPECT_EQ(store->scannedAt(), scannedAt);
    EXPECT_EQ(store->phase().kind, Phase::results);
}

TEST_F(SmartScanStoreTest, AStopInTheFirstMomentIsIgnoredLaterItEndsTheScanInResults) {
    auto store = makeStore();
    // The run has to be still going when stop() is called, so it is queued to stay open. No
    // further runs are queued, because a stopped scan must not start any.
    engine_.scripted.enqueue({{{item({"user_caches", "c", 10})}}, std::nullopt, true});
    store->scan();
    // The clock moves only by hand, so this leaves the stop at exactly 0 s after the start. One
    // second later a stop is accepted. Clean runs have no such waiting time: a later test stops
    // one without moving the clock.
    clock_.advance(0);
    store->stop();
    EXPECT_FALSE(store->stoppedEarly()) << "a stop 0 s after the start";
    clock_.advance(1);
    store->stop();
    EXPECT_TRUE(store->stoppedEarly());
    store->waitUntilIdle();
    EXPECT_EQ(engine_.scripted.calls.size(), 1u) << "the other parts and privacy are skipped";
    EXPECT_EQ(store->phase().kind, Phase::results);
    EXPECT_TRUE(store->scannedAt());
    EXPECT_FALSE(store->part(Part::clean).failed) << "a stopped part is not failed";
    EXPECT_EQ(store->part(Part::installers).state, SmartScanStore::PartState::waiting);
}

// The engine dates its plans from each dry run; results must not look younger than the first.
TEST_F(SmartScanStoreTest, ResultsAgeFromTheFirstDryRunsStartAndExpireAfter900Seconds) {
    auto store = makeStore();
    const QDateTime start = clock_.now();
    // Each of the five runs moves the clock by 100 s before it starts, the first one included, so
    // the scan ends 500 s after it began. scannedAt() can equal the start only if the time is
    // taken before the first run is launched.
    engine_.beforeRun = [this](const QString&, const QStringList&) { clock_.advance(100); };
    enqueueScan({item({"user_caches", "c", 10})});
    scanToEnd(*store);
    // Without this the second store's scan and its clean step would move the clock too, and the
    // exact 900 s below would be missed.
    engine_.beforeRun = nullptr;
    EXPECT_EQ(store->scannedAt(), start) << "when the clean dry run started, not 500 s later";

    // One millisecond over the limit is enough to expire. The age has to be compared finer than
    // whole seconds, or this would still pass as 900.
    clock_.set(start.addSecs(900).addMSecs(1));
    store->clean();
    EXPECT_EQ(store->phase(), (Phase{Phase::failed, "expired"}));

    auto fresh = makeStore();
    enqueueScan({item({"user_caches", "c", 10})});
    scanToEnd(*fresh);
    clock_.advance(900);
    // Only the clean part found anything, so one queued run covers the whole clean.
    engine_.scripted.enqueue({{{summaryOf(10)}}, std::nullopt});
    fresh->clean();
    EXPECT_EQ(fresh->phase().kind, Phase::cleaning) << "exactly 900 s is still fresh";
    fresh->waitUntilIdle();
}

// ---- selection --------------------------------------------------------------------------------

TEST_F(SmartScanStoreTest, SelectionFollowsSelectabilityAndPhase) {
    auto store = makeStore();
    // One row of each kind: ticked and free to change, ticked but locked, and unticked. The
    // projects row starts unticked in a part that starts switched off.
    enqueueScan({item({"user_caches", "a", 10}), item({"user_caches", "fixed", 5, true, false}),
                 item({"user_caches", "b", 20, false})},
                {}, {item({"project_artifacts", "p", 70, false})});
    scanToEnd(*store);
    const auto before = store->selected(Part::clean);

    store->toggle(Part::clean, "fixed");
    store->toggle(Part::clean, "unknown");
    EXPECT_EQ(store->selected(Part::clean), before);

    // In a group change the locked and unknown ids are passed over one by one, and "b" is still
    // ticked. A single bad id does not void the call.
    store->set(Part::clean, {"fixed", "b", "unknown"}, true);
    EXPECT_EQ(store->selected(Part::clean), (std::set<std::string>{"a", "fixed", "b"}));

    store->setAll(Part::clean, false);
    EXPECT_EQ(store->selected(Part::clean), std::set<std::string>{"fixed"})
        << "rows the user cannot change keep their tick";
    // Unticking every row is not the same as switching the part off. The locked row stays ticked,
    // so 5 bytes remain to be cleaned.
    EXPECT_TRUE(store->enabled().count(Part::clean));
    EXPECT_EQ(store->bytesToClean(Part::clean), 5);

    // Ticking a row of a switched-off part switches it on; unticking leaves it on.
    EXPECT_FALSE(store->isActive(Part::projects));
    store->toggle(Part::projects, "p");
    EXPECT_TRUE(store->isActive(Part::projects));
    EXPECT_EQ(store->bytesToClean(Part::projects), 70);
    store->toggle(Part::projects, "p");
    EXPECT_TRUE(store->isActive(Part::projects));
    EXPECT_EQ(store->bytesToClean(Part::projects), 0);

    // A part that has been handed off drops out of every figure of the clean. Projects is switched
    // on by now but has no ticked row, so no part is left to clean.
    store->handOff(Part::clean);
    EXPECT_EQ(store->bytesToClean(Part::clean), 0);
    EXPECT_FALSE(store->needsAdmin());
    EXPECT_TRUE(store->partsToClean().empty());

    // This run is meant to stay unused. If either call below started it, it would stay open and
    // the phase would no longer be results.
    engine_.scripted.enqueue({{}, std::nullopt, true});
    clock_.advance(5);
    store->retry(Part::clean);  // not failed: nothing happens
    store->dismissDone();       // not done: nothing happens
    EXPECT_EQ(store->phase().kind, Phase::results);
}

// The figures are kept as running sums between reads, so each is read after every change.
TEST_F(SmartScanStoreTest, SelectionFiguresFollowEveryTickUntickAndWholesaleChange) {
    auto store = makeStore();
    scanTypical(*store);
    // Each step starts from the state the one before it left, so the rows cannot be reordered or
    // removed without working out the figures after them again.
    struct Step {
        const char* what;
        std::function<void()> change;
        // The clean part's figures after the change. Bytes and count cover rows only, so the
        // hidden child under "caches" never shows in them.
        qint64 bytes, count;
        bool trash;
    };
    const Step steps[] = {
        {"as scanned", [] {}, 280, 3, true},
        {"untick the Trash", [&] { store->toggle(Part::clean, "Trash"); }, 250, 2, false},
        {"tick it again", [&] { store->toggle(Part::clean, "Trash"); }, 280, 3, true},
        {"untick a parent", [&] { store->toggle(Part::clean, "caches"); }, 80, 2, true},
        {"tick what is ticked",
         [&] {
             // Both rows are ticked already. A sum that added them without looking would go from
             // 80 to 160.
             store->set(Part::clean, {"sys", "Trash"}, true);
         },
         80, 2, true},
        {"untick all", [&] { store->setAll(Part::clean, false); }, 0, 0, false},
        {"tick the parent back", [&] { store->toggle(Part::clean, "caches"); }, 200, 1, false},
        {"tick two",
         [&] {
             store->set(Part::clean, {"sys", "Trash"}, true);
         },
         280, 3, true},
        {"an unknown id", [&] { store->toggle(Part::clean, "caches/one"); }, 280, 3, true},
    };
    for (const Step& step : steps) {
        step.change();
        EXPECT_EQ(store->bytesToClean(Part::clean), step.bytes) << step.what;
        EXPECT_EQ(store->countToClean(Part::clean), step.count) << step.what;
        EXPECT_EQ(store->emptiesTrash(), step.trash) << step.what;
        // The installers' 10 + 20 + 5 bytes are not touched by any step, so the total stays 35
        // above the clean part.
        EXPECT_EQ(store->totalBytes(), step.bytes + 35) << step.what;
        // The sum is 3 above the clean count and not 6, so the three installers and the three
        // optimize tasks are not both counted.
        EXPECT_EQ(store->itemsToClean(), step.count + 3) << step.what;
    }
}

TEST_F(SmartScanStoreTest, UntickingARowUnticksItsHiddenChildrenAndThePlanNeverCarriesThem) {
    auto store = makeStore();
    // The chain is two levels deep, so a version that followed only direct children would leave
    // "grandchild" ticked and in the plan.
    enqueueScan({item({"user_caches", "parent", 100}),
                 item({"user_caches", "child", 60, true, true, "parent"}),
                 item({"user_caches", "grandchild", 10, true, true, "child"}),
                 item({"user_caches", "other", 5})});
    scanToEnd(*store);
    store->toggle(Part::clean, "parent");
    EXPECT_EQ(store->selected(Part::clean), std::set<std::string>{"other"});
    // The store answers with the path of the file it wrote, and the test reads the plan back from
    // disk, which is what the engine would be given.
    auto plan = EnginePlan::read(*store->writeSelectedPlan(Part::clean));
    ASSERT_TRUE(plan);
    ASSERT_EQ(plan->selected.size(), 1u);
    EXPECT_EQ(plan->selected[0].id, "other");
    EXPECT_EQ(plan->excludedPaths, std::vector<std::string>{"/keep"});

    store->toggle(Part::clean, "parent");
    // Ticking the parent again brings back both levels below it, so the plan matches what was
    // scanned and not just the visible row.
    EXPECT_EQ(store->selected(Part::clean),
              (std::set<std::string>{"parent", "child", "grandchild", "other"}));
    plan = EnginePlan::read(*store->writeSelectedPlan(Part::clean));
    std::vector<std::string> ids;
    for (const auto& e : plan->selected)
        ids.push_back(e.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"parent", "child", "grandchild", "other"}))
        << "the dry run's order";
}

// With an unlock held, "Scan again" keeps the system items in: the clean dry run asks for rights,
// the other parts never do.
TEST_F(SmartScanStoreTest, ScansAskForTheSystemItemsWhileTheAppHoldsAnUnlock) {
    for (const bool held : {false, true}) {
        auto store = makeStore();
        // The answer is held by reference, so the flag must outlive the store. It does here,
        // because both belong to the same turn of the loop and the store is destroyed first.
        store->setAdminHeld([&] { return held; });
        // The engine is shared by both turns, so the calls of the first scan have to be skipped
        // when checking the second.
        const std::size_t before = engine_.scripted.calls.size();
        enqueueScan({item({"user_caches", "a", 10})});
        scanToEnd(*store);
        for (std::size_t i = before; i < engine_.scripted.calls.size(); ++i) {
            const auto& call = engine_.scripted.calls[i];
            EXPECT_EQ(call.environment.contains("TOVRA_REQUEST_ADMIN"),
                      held && call.command == "clean")
                << call.command.toStdString() << (held ? " with" : " without") << " an unlock";
        }
    }
}

TEST_F(SmartScanStoreTest, IncludingSystemItemsRescansCleanKeepingTheUsersChoices) {
    auto store = makeStore();
    enqueueScan({item({"user_caches", "a", 10}), item({"user_caches", "b", 20})});
    scanToEnd(*store);
    EXPECT_TRUE(store->needsAdmin());
    // Both choices go against the defaults: "b" would be ticked and the part switched on. If the
    // rescan simply applied the defaults, the checks below would show it.
    store->toggle(Part::clean, "b");
    store->setEnabled(Part::clean, false);

    engine_.scripted.enqueue({{{sectionNamed("system"), item({"system", "s", 5}),
                                item({"user_caches", "a", 10}), item({"user_caches", "b", 20})}},
                              std::nullopt});
    store->includeSystemItems();
    store->waitUntilIdle();
    EXPECT_EQ(lastCall().environment.value("TOVRA_REQUEST_ADMIN"), "1");
    // "b" stays unticked because the user had unticked it, while "s" is new to this scan and so
    // takes its own default.
    EXPECT_EQ(store->selected(Part::clean), (std::set<std::string>{"a", "s"}));
    EXPECT_FALSE(store->enabled().count(Part::clean));
    EXPECT_TRUE(store->adminRequested());
    // The rescan brought back a system section, so the request for rights counts as granted.
    EXPECT_FALSE(store->adminDeclined());
    EXPECT_FALSE(store->needsAdmin());
}

// ---- the clean run ----------------------------------------------------------------------------

TEST_F(SmartScanStoreTest, CleanWritesEveryPlanFirstThenRunsThePartsInOrder) {
    auto store = makeStore();
    scanTypical(*store);
    bool plansBeforeFirstRun = false;
    // The hook is set after the scan and looks at the moment the clean step starts. The
    // installers' selected plan must exist by then, although that step comes second.
    engine_.beforeRun = [&](const QString& command, const QStringList& args) {
        if (command == "clean" && args.contains("--apply-plan"))
            plansBeforeFirstRun = fs::exists(plans_ / "smart-installers-selected.json");
    };
    store->toggle(Part::optimize, "swap");
    engine_.scripted.enqueue({{{summaryOf(80)}}, std::nullopt});
    engine_.scripted.enqueue({{{summaryOf(30)}}, std::nullopt});
    engine_.scripted.enqueue(
        {{{task("dns", "applied"), task("network_optimization", "skipped", "needs administrator")}},
         std::nullopt});
    store->clean();
    EXPECT_EQ(store->phase().kind, Phase::cleaning);
    store->waitUntilIdle();

    EXPECT_TRUE(plansBeforeFirstRun);
    EXPECT_EQ(steps(), (std::vector<Part>{Part::clean, Part::installers, Part::optimize}));
    const auto& calls = engine_.scripted.calls;
    // Calls 0 to 4 are the scan, so the steps are 5 for clean, 6 for installers and 7 for
    // optimize.
    EXPECT_EQ(calls[5].arguments,
              (QStringList{"--apply-plan", q(plans_) + "/smart-clean-selected.json"}));
    EXPECT_EQ(calls[5].environment.value("TOVRA_REQUEST_ADMIN"), "1") << "a system row";
    // With "swap" unticked the two other tasks are named, in the order the dry run reported them.
    // With all three ticked no argument would be passed.
    EXPECT_EQ(calls[7].arguments, (QStringList{"--only", "dns,network_optimization"}));
    // SUDO_ASKPASS names the helper sudo uses to ask for a password. The store adds an entry for
    // it only when the step should not ask, so the absence of one here lets the step use what it
    // inherits.
    EXPECT_FALSE(calls[7].environment.contains("SUDO_ASKPASS")) << "an admin task is selected";

    auto installers = EnginePlan::read(q(plans_ / "smart-installers-selected.json"));
    ASSERT_TRUE(installers);
    ASSERT_EQ(installers->selected.size(), 2u) << "a row without a path is left out";
    EXPECT_EQ(installers->selected[0].path, std::optional<std::string>("/home/u/a.dmg"));
    // "b" comes first although "a" is larger, so the plan does not follow the order in which the
    // rows are shown.
    EXPECT_EQ(installers->selected[0].id, "b");
    EXPECT_FALSE(installers->selected[0].section);
    EXPECT_FALSE(installers->excludedPaths);

    EXPECT_EQ(store->phase().kind, Phase::done);
    EXPECT_EQ(store->freedBytes(), 110);
    EXPECT_EQ(store->freedByPart(),
              (std::map<Part, qint64>{{Part::clean, 80}, {Part::installers, 30}}));
    // Only "dns" was applied. The skipped task is listed below instead, with its detail replaced
    // by a text for the user.
    EXPECT_EQ(store->tasksRun(), 1);
    EXPECT_EQ(store->tasksNotRun(),
              (std::vector<SmartScanStore::TaskNotRun>{
                  {"network_optimization", L::text("optimize.task.network_optimization"),
                   L::text("optimize.result.adminRefused")}}))
        << "the password could be asked for and was not given";
    EXPECT_EQ(store->cleaningProgress(), 1.0);
    EXPECT_FALSE(store->cleanOutcome());
    EXPECT_FALSE(store->cleaningPart());
}

TEST_F(SmartScanStoreTest, StepArgumentsAndEnvironmentFollowTheSelection) {
    struct Case {
        std::vector<std::string> untick;
        bool askpass;
        // An empty list and no list mean different things: empty runs every task, while no value
        // means that nothing is ticked and there is no step to run.
        std::optional<QStringList> args;
        // Whether the optimize step gets a SUDO_ASKPASS entry. That is expected unless an admin
        // task is ticked and the store may ask for a password; here "network_optimization" is the
        // admin task.
        bool noAskpass;
    } cases[] = {
        {{}, true, QStringList{}, false},
        {{"network_optimization"}, true, QStringList{"--only", "dns,swap"}, true},
        {{"dns", "swap"}, false, QStringList{"--only", "network_optimization"}, true},
        {{"dns", "swap", "network_optimization"}, true, std::nullopt, true},
    };
    for (const Case& c : cases) {
        auto store = makeStore(c.askpass);
        scanTypical(*store);
        for (const auto& id : c.untick)
            store->toggle(Part::optimize, id);
        EXPECT_EQ(store->cleanArguments(Part::optimize), c.args);
        EXPECT_EQ(store->cleanEnvironment(Part::optimize).contains("SUDO_ASKPASS"), c.noAskpass);
        // The system row is ticked by default, so the request for rights depends on the askpass
        // flag alone at this point.
        EXPECT_EQ(store->cleanEnvironment(Part::clean).contains("TOVRA_REQUEST_ADMIN"), c.askpass);
        // Unticks the only system row. Without one the clean step has no need of rights, and its
        // environment is left as it is.
        store->toggle(Part::clean, "sys");
        EXPECT_TRUE(store->cleanEnvironment(Part::clean).isEmpty());
    }
}

TEST_F(SmartScanStoreTest, FreedBytesProgressAndSkippedPathsFollowTheStepsEvents) {
    auto store = makeStore();
    scanTypical(*store);
    store->setEnabled(Part::optimize, false);
    std::vector<qint64> freed;
    std::vector<double> progress;
    // Signals may come without a change in the freed figure, so only new values are recorded. The
    // progress is recorded every time, because the checks below look for values it passes through.
    QObject::connect(store.get(), &SmartScanStore::changed, [&] {
        if (freed.empty() || freed.back() != store->freedBytes())
            freed.push_back(store->freedBytes());
        progress.push_back(store->cleaningProgress());
    });
    // Each inner list arrives as one batch. The removals give 10, then 10 + 20 = 30, where the
    // negative and the unknown size add nothing. The summary then sets the step to 25, replacing
    // the running sum instead of adding to it.
    engine_.scripted.enqueue({{{removedBytes(10)},
                               {removedBytes(20), removedBytes(-5), removedBytes({})},
                               {skippedAt("/a", "busy:firefox"), skippedAt("/b", "permission")},
                               {summaryOf(25)}},
                              std::nullopt});
    // This step sends no summary, so its 40 removed bytes stand, and the total goes from 25 to 65.
    engine_.scripted.enqueue(
        {{{progressOf(5, 10)}, {removedBytes(40)}, {progressOf(10, 10)}}, std::nullopt});
    store->clean();
    store->waitUntilIdle();
    EXPECT_EQ(freed, (std::vector<qint64>{0, 10, 30, 25, 65}));
    EXPECT_EQ(store->freedByPart(),
              (std::map<Part, qint64>{{Part::clean, 25}, {Part::installers, 40}}))
        << "a step without a summary counts its removed bytes";
    // Two steps share the bar, half each. The second one at 5 of 10 gives 0.5 + 0.5 / 2 = 0.75.
    EXPECT_NE(std::find(progress.begin(), progress.end(), 0.75), progress.end());
    // At 10 of 10 the step is held at 0.97 of its half until it has really ended, so the bar does
    // not show full while the engine is still at work. The value is compared exactly, so it has to
    // be worked out in the same way as in the store.
    EXPECT_NE(std::find(progress.begin(), progress.end(), 0.5 + 0.97 / 2), progress.end());
    EXPECT_EQ(store->skippedByReason(),
              (std::map<std::string, qint64>{{"in_use", 1}, {"permission", 1}}));
    ASSERT_EQ(store->skipped().size(), 2u);
    EXPECT_EQ(store->skipped()[0].reason, "in_use");
    EXPECT_NE(store->skipped()[0].id, store->skipped()[1].id);
}

TEST_F(SmartScanStoreTest, ARefusedPlanEndsAsExpired) {
    const EngineError refusal{EngineError::Refused{"plan too old"}};
    auto first = makeStore();
    scanTypical(*first);
    // Nothing has been cleaned when the first step is refused, so the run ends as a failed one
    // that asks for a new scan. It has no outcome to tell.
    engine_.scripted.enqueue({{}, refusal});
    first->clean();
    first->waitUntilIdle();
    EXPECT_EQ(first->phase(), (Phase{Phase::failed, "expired"}));
    EXPECT_FALSE(first->cleanOutcome());

    auto second = makeStore();
    scanTypical(*second);
    engine_.scripted.enqueue({{{summaryOf(80)}}, std::nullopt});
    // Here the clean part is already done when the refusal comes, so the run ends as done, with an
    // outcome that keeps what was achieved. No third run is queued: a refusal ends the clean
    // before optimize starts, and optimize is listed as unfinished.
    engine_.scripted.enqueue({{}, refusal});
    second->clean();
    second->waitUntilIdle();
    EXPECT_EQ(second->phase().kind, Phase::done);
    EXPECT_EQ(second->cleanOutcome(),
              (SmartScanStore::CleanOutcome{
                  {Part::clean}, {Part::installers, Part::optimize}, Reason::expired}));
}

// A stopped engine ends with the interrupt status, a normal end: without a summary that ran to
// its end the interrupted step is unfinished, also when it is the last one.
TEST_F(SmartScanStoreTest, AStopMarksTheInterruptedStepUnfinished) {
    // What the installers step had sent when the stop came, and how the parts are divided as a
    // result. In the third row its summary was not cancelled, so the step counts as finished and
    // only optimize is left.
    struct Case {
        std::vector<E> secondStep;
        std::optional<EngineError> end;
        std::vector<Part> finished, unfinished;
    } cases[] = {
        {{}, std::nullopt, {Part::clean}, {Part::installers, Part::optimize}},
        {{summaryOf(3, true)}, std::nullopt, {Part::clean}, {Part::installers, Part::optimize}},
        {{summaryOf(3)}, std::nullopt, {Part::clean, Part::installers}, {Part::optimize}},
    };
    for (const Case& c : cases) {
        auto store = makeStore();
        scanTypical(*store);
        engine_.scripted.enqueue({{{summaryOf(80)}}, std::nullopt});
        engine_.scripted.enqueue({{c.secondStep}, c.end, true});
        store->clean();
        // The stop must hit the second step. Without this wait it could come while the clean step
        // is still running, and the clean part would be listed as unfinished.
        ASSERT_TRUE(testing::spinUntil([&] { return store->cleaningPart() == Part::installers; }));
        // The condition is never true, so this just runs the event loop for a short while. The
        // third case depends on it: its summary has to be received before the stop.
        testing::spinUntil([] { return false; }, 20);  // let the step's events arrive
        store->stop();
        store->waitUntilIdle();
        ASSERT_EQ(store->phase().kind, Phase::done);
        EXPECT_EQ(store->cleanOutcome(),
                  (SmartScanStore::CleanOutcome{c.finished, c.unfinished, Reason::stopped}));
    }

    // Without a stop, a step that fails ends the run as failed.
    auto failing = makeStore();
    scanTypical(*failing);
    engine_.scripted.enqueue({{{summaryOf(80)}}, std::nullopt});
    engine_.scripted.enqueue({{}, EngineError{EngineError::Failed{9, ""}}});
    failing->clean();
    failing->waitUntilIdle();
    EXPECT_EQ(failing->cleanOutcome(),
              (SmartScanStore::CleanOutcome{
                  {Part::clean}, {Part::installers, Part::optimize}, Reason::failed}));

    auto last = makeStore();
    scanTypical(*last);
    last->setEnabled(Part::installers, false);
    last->setEnabled(Part::optimize, false);
    // With the other two parts switched off, the clean step is the first and the last. Nothing
    // follows it that would be skipped, so the interrupted step itself has to show that the run
    // was stopped.
    engine_.scripted.enqueue({{}, std::nullopt, true});
    last->clean();
    last->stop();
    last->waitUntilIdle();
    EXPECT_EQ(last->cleanOutcome(),
              (SmartScanStore::CleanOutcome{{}, {Part::clean}, Reason::stopped}))
        << "a stop during the last step is no plain done";
}

TEST_F(SmartScanStoreTest, APartWithoutAUsablePlanIsNotCleanedAndIsReportedFailed) {
    auto store = makeStore();
    scanTypical(*store);
    store->setEnabled(Part::optimize, false);
    // The file is spoiled after the scan, so the store still believes that it has a plan.
    // partsToClean() lists the part because it does not read the file; the problem shows up when
    // the selected plan is written.
    std::ofstream(plans_ / "smart-installers.json") << "not a plan";
    EXPECT_EQ(store->partsToClean(), (std::vector<Part>{Part::clean, Part::installers}));
    // A single run is queued, since the installers step must not start without a plan of its own.
    engine_.scripted.enqueue({{{summaryOf(80)}}, std::nullopt});
    store->clean();
    store->waitUntilIdle();
    EXPECT_EQ(steps(), std::vector<Part>{Part::clean});
    EXPECT_EQ(store->cleanOutcome(),
              (SmartScanStore::CleanOutcome{{Part::clean}, {Part::installers}, Reason::failed}));

    // A part whose dry run left no plan counts its ticks but is no step, and the total that a
    // clean would free leaves it out.
    auto noPlan = makeStore();
    engine_.refusePlans = {"installer"};
    scanTypical(*noPlan);
    // The two totals answer different questions: the first sums up what is ticked, 280 + 35, and
    // the second only what a clean would really run.
    EXPECT_EQ(noPlan->totalBytes(), 280 + 35);
    EXPECT_EQ(noPlan->bytesOfPartsToClean(), 280);
    EXPECT_EQ(noPlan->partsToClean(), (std::vector<Part>{Part::clean, Part::optimize}));
}

TEST_F(SmartScanStoreTest, OnlyOptimizeTasksMakeACleanOfOneStepAndDoneGoesBackToIdle) {
    auto store = makeStore();
    scanTypical(*store);
    // No clean row in this scan is locked, so this leaves the part without a tick and it makes no
    // step.
    store->setAll(Part::clean, false);
    store->setAll(Part::installers, false);
    EXPECT_TRUE(store->hasSomethingToClean());
    engine_.scripted.enqueue({{{task("dns", "applied")}}, std::nullopt});
    store->clean();
    store->waitUntilIdle();
    EXPECT_EQ(steps(), std::vector<Part>{Part::optimize});
    EXPECT_EQ(lastCall().arguments, QStringList{}) << "every task selected";
    store->dismissDone();
    EXPECT_EQ(store->phase().kind, Phase::idle);
    EXPECT_TRUE(store->rows(Part::clean).empty());
    EXPECT_EQ(store->tasksRun(), 0);
    // The disk figure is still there after the return to idle, while the rows and the task results
    // of the run are cleared.
    EXPECT_EQ(store->freeBytes(), std::optional<qint64>(400));

    auto nothing = makeStore();
    scanTypical(*nothing);
    // The rows keep their ticks, but with every part switched off none of them counts and clean()
    // leaves the results in place. No run is queued for it.
    for (Part p : SmartScanStore::allParts)
        nothing->setEnabled(p, false);
    nothing->clean();
    EXPECT_EQ(nothing->phase().kind, Phase::results) << "nothing selected: no clean";
}

// ---- style, privacy traces, recent updates -----------------------------------------------------

TEST_F(SmartScanStoreTest, StylesNeverRepeatUnlessLockedAndTheLockIsSaved) {
    for (Style previous : SmartScanStore::allStyles)
        for (int i = 0; i < 5; ++i)
            EXPECT_NE(SmartScanStore::pickStyle(std::nullopt, previous, [i](int) { return i; }),
                      previous);
    // The chooser is given the number of candidates and returns an index. With no previous style
    // nothing is left out, so the last index gives the last style.
    EXPECT_EQ(SmartScanStore::pickStyle(std::nullopt, std::nullopt, [](int n) { return n - 1; }),
              Style::orbit);
    // A lock wins over the rule against repeats, so the same style may come up again.
    EXPECT_EQ(SmartScanStore::pickStyle(Style::orbit, Style::orbit, [](int) { return 0; }),
              Style::orbit);

    // Neither value names a style. The store has to start with both: it removes the lock and falls
    // back to its first look.
    settings_.setValue("smartScan.lockedStyle", "random");
    settings_.setValue("smartScan.lastStyle", "nonsense");
    auto store = makeStore();
    EXPECT_FALSE(settings_.contains("smartScan.lockedStyle")) << "an unknown lock is removed";
    EXPECT_EQ(store->style(), Style::frost);
    store->setLockedStyle(Style::sphere);
    EXPECT_EQ(settings_.value("smartScan.lockedStyle").toString(), "sphere");
    // An empty scan is enough, because the style is settled by scanning and not by what is found.
    // Only then is the last style saved.
    enqueueScan({});
    scanToEnd(*store);
    EXPECT_EQ(store->style(), Style::sphere);
    EXPECT_EQ(settings_.value("smartScan.lastStyle").toString(), "sphere");
    // A second store on the same settings stands in for a restart of the app.
    EXPECT_EQ(makeStore()->lockedStyle(), Style::sphere);
}

TEST(PrivacyTracesTest, CountsSectionsAndRowsOfDefaultSelectedFinalItems) {
    auto traced = [](std::string section, qint64 count, std::optional<qint64> rows,
                     bool selected = true, bool provisional = false) {
        // ItemSpec has no fields for these two numbers, so they are set on the finished event.
        E e = item({std::move(section), "x", 1, selected}, provisional);
        e.get<E::Item>()->count = count;
        e.get<E::Item>()->rows = rows;
        return e;
    };
    EXPECT_EQ(PrivacyTraces::of({}), (PrivacyTraces{0, 0}));
    // The sum is 40 + 3 = 43: the rows are used where they are above 0, and the count where they
    // are 0 or missing. Chrome adds a section but no traces, which makes two sections with
    // Firefox. The last three are left out for being unticked, provisional and not a privacy
    // section.
    EXPECT_EQ(PrivacyTraces::of(
                  {traced("privacy_firefox", 2, 40), traced("privacy_firefox", 3, 0),
                   traced("privacy_chrome", 0, std::nullopt), traced("privacy_gimp", 9, 9, false),
                   traced("privacy_vlc", 9, 9, true, true), traced("clean_caches", 9, 9)}),
              (PrivacyTraces{2, 43}));
}

TEST(UpdatesSummaryTest, ACountIsTrustedForLessThanADay) {
    base::TempDir tmp;
    QSettings d(q(tmp.path() / "d.ini"), QSettings::IniFormat);
    // The time is passed in, so the limits below are exact and do not depend on the real clock.
    const QDateTime now = QDateTime::fromSecsSinceEpoch(2'000'000'000, QTimeZone::utc());
    d.setValue("updates.lastCount", 4);
    EXPECT_EQ(UpdatesSummary::recentCount(d, now), std::nullopt) << "no check";
    d.setValue("updates.lastCheck", "yesterday");
    EXPECT_EQ(UpdatesSummary::recentCount(d, now), std::nullopt) << "not a date";
    // The limit itself is already too old; one second less, as below, is still accepted.
    d.setValue("updates.lastCheck", now.addSecs(-86'400));
    EXPECT_EQ(UpdatesSummary::recentCount(d, now), std::nullopt);
    d.setValue("updates.lastCheck", now.addSecs(-86'399));
    EXPECT_EQ(UpdatesSummary::recentCount(d, now), std::optional<qint64>(4));
    // A check that lies in the future has a negative age, which counts as recent.
    d.setValue("updates.lastCheck", now.addSecs(600));
    EXPECT_EQ(UpdatesSummary::recentCount(d, now), std::optional<qint64>(4)) << "clock set back";
    // The check is still recent, so a missing count is read as no updates and not as unknown.
    d.remove("updates.lastCount");
    EXPECT_EQ(UpdatesSummary::recentCount(d, now), std::optional<qint64>(0));
}

}  // namespace smartscan_store_test
}  // namespace tovra::kit
