// The Installers store over a scripted engine and a clock moved by hand: how dry-run items become
// files, their order, the selection, the selected plan, each way an apply run ends, stopping,
// and taking over Smart Scan results.

#include <gtest/gtest.h>

#include <QFile>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "app/kit/features/installers/InstallersStore.h"
#include "app/kit/shared/Clock.h"
#include "app/kit/shared/L.h"
#include "app/kit/tests/support/EngineTesting.h"
#include "app/kit/tests/support/UninstallFixtures.h"
#include "base/tests/TempDir.h"

namespace tovra::kit {
namespace {

namespace fs = std::filesystem;
using testing::q;
using testing::slurp;
using E = EngineEvent;
using InstStore = InstallersStore;
using Script = testing::ScriptedEngine::Script;
using InstKind = InstallersStore::Phase::Kind;

// Tests fill this by position, so the field order is part of its use: a field added in the middle
// would shift the meaning of existing initialisers. With only a path given it describes a
// 100-byte, 40-day-old file that is chosen and selectable.
struct FileSpec {
    std::string path;
    std::optional<qint64> bytes = 100;
    bool byDefault = true;
    bool selectable = true;
    std::optional<qint64> ageDays = 40;
    bool sizeKnown = true;
    std::string section = "installers";
    bool provisional = false;
};

// Turns a spec into the engine event the store receives.
E installerItem(const FileSpec& s) {
    E::Item i;
    i.section = s.section;
    i.id = "id:" + s.path;
    i.label = s.path.substr(s.path.rfind('/') + 1);
    // An empty path leaves the item without any path, which is how the tests produce one that the
    // store must drop.
    if (!s.path.empty())
        i.path = s.path;
    i.bytes = s.bytes;
    i.sizeKnown = s.sizeKnown;
    i.selectedByDefault = s.byDefault;
    i.selectable = s.selectable;
    i.provisional = s.provisional;
    i.ageDays = s.ageDays;
    i.source = "downloads";
    return E{i};
}

// Gives no size, so without a summary the store has to count the bytes it learned in the scan.
E instRemoved(const std::string& path) {
    return E{E::Removed{"installers", path, std::nullopt, ""}};
}

// The free space is fixed at 5000 so a test can check that the figure reaches the store unchanged.
E instSummary(qint64 bytes, bool cancelled = false) {
    E::Summary s;
    s.bytes = bytes;
    s.freeAfter = 5000;
    s.cancelled = cancelled;
    return E{s};
}

class InstallersStoreTest : public ::testing::Test {
  protected:
    InstallersStoreTest()
        : store(engine, q(tmp.path() / "plans"), QStringLiteral("/home/u"), clock) {}

    // Queues one run that delivers its events in a single batch. An empty end is a normal finish;
    // an error ends the run after those events. Runs are used in the order queued, so this comes
    // before the scan() or remove() that uses it.
    void enqueue(std::vector<E> events, std::optional<EngineError> end = std::nullopt) {
        engine.scripted.enqueue(Script{{EngineEventBatch(events.begin(), events.end())}, end});
    }
    // A finished dry run of the given files.
    void scanOf(const std::vector<FileSpec>& files) {
        std::vector<E> events;
        for (const auto& f : files)
            events.push_back(installerItem(f));
        enqueue(events);
        store.scan();
        store.waitUntilIdle();
        // A failed ASSERT returns from this helper only; the test that called it goes on.
        ASSERT_EQ(store.phase().kind, InstKind::results);
    }
    QStringList paths(const std::vector<InstStore::File>& files) {
        QStringList out;
        for (const auto& f : files)
            out << f.path;
        return out;
    }
    // The plan holding just the chosen files. It lies beside installer.json, the plan the dry run
    // is told to write, and apply runs are given this one.
    fs::path selectedPlan() const { return tmp.path() / "plans" / "installer-selected.json"; }

    base::TempDir tmp;
    testing::uninstall::PlanLeavingEngine engine;
    FakeClock clock;
    // Takes references to the members above, so it stays last: built after them, destroyed before
    // them.
    InstStore store;
};

TEST_F(InstallersStoreTest, DryRunItemsBecomeFilesByTheirRules) {
    // Progress is taken from any section; its path must no longer be current once the run is over.
    E progress{E::Progress{"elsewhere", 1, std::nullopt, "/home/u/Downloads", {}, {}}};
    // Seven events leave three files. a.DMG comes twice, first with 10 bytes and last with 12,
    // with the items to be dropped in between.
    enqueue({progress, installerItem({"/d/a.DMG", 10, false}),
             installerItem({"/d/other.zip", 1, true, true, 1, true, "projects"}),
             installerItem({"", 1}),
             installerItem({"/d/prov.pkg", 1, true, true, 1, true, "installers", true}),
             installerItem({"/d/locked.iso", 5, true, false}), installerItem({"/d/b.zip", 7, true}),
             installerItem({"/d/a.DMG", 12, false})});
    store.scan();
    // scan() enters the phase before any event arrives, so this holds without waiting.
    EXPECT_EQ(store.phase().kind, InstKind::scanning);
    store.scan();  // a second scan while one runs is refused
    store.waitUntilIdle();
    // One recorded call proves the refused scan never reached the engine.
    ASSERT_EQ(engine.scripted.calls.size(), 1u);
    const auto& call = engine.scripted.calls[0];
    EXPECT_EQ(call.command, "installer");
    EXPECT_EQ(call.arguments,
              (QStringList{"--dry-run", "--plan-out", q(tmp.path() / "plans" / "installer.json")}));
    EXPECT_EQ(store.phase().kind, InstKind::results);
    EXPECT_EQ(store.scannedAt(), clock.now());
    EXPECT_EQ(store.currentPath(), std::nullopt);
    // Another section, no path and provisional items add nothing; a path seen again replaces
    // the earlier file and moves to the end.
    EXPECT_EQ(paths(store.files()), (QStringList{"/d/locked.iso", "/d/b.zip", "/d/a.DMG"}));
    EXPECT_EQ(store.files().back().bytes, 12);
    // The kind is the extension in lower case, although the name keeps its capitals.
    EXPECT_EQ(store.files().back().kind(), "dmg");
    // Chosen only when chosen by default and selectable.
    EXPECT_EQ(store.selected(), (std::set<QString>{"/d/b.zip"}));
    // 5 + 7 + 12: the replaced 10 bytes are gone, and files that are not chosen count too.
    EXPECT_EQ(store.foundBytes(), 24);
}

TEST_F(InstallersStoreTest, SortingFollowsTheColumnAndBreaksTiesByNameThenPath) {
    // The two b.zip files tie on age, size and name, so only the folder can order them. a.zip has
    // no age, and the size of c.zip is marked unknown though it carries 9 bytes.
    scanOf({{"/x/b.zip", 5, true, true, 0},
            {"/y/b.zip", 5, true, true, 0},
            {"/x/a.zip", 5, true, true, std::nullopt},
            {"/x/c.zip", 9, true, true, 3, false}});
    const struct {
        ui::FileTableColumn column;
        // The direction turns only the column's own key. Sorting by name downwards gives c, b, b,
        // a, but /x/b.zip still comes before /y/b.zip. By date, an unknown age ranks below 0 days:
        // first upwards, last downwards.
        bool ascending;
        QStringList expected;
    } cases[] = {
        {ui::FileTableColumn::date, true, {"/x/a.zip", "/x/b.zip", "/y/b.zip", "/x/c.zip"}},
        {ui::FileTableColumn::date, false, {"/x/c.zip", "/x/b.zip", "/y/b.zip", "/x/a.zip"}},
        // An unknown size still sorts by its bytes; equal keys keep name then path order.
        {ui::FileTableColumn::size, false, {"/x/c.zip", "/x/a.zip", "/x/b.zip", "/y/b.zip"}},
        {ui::FileTableColumn::name, false, {"/x/c.zip", "/x/b.zip", "/y/b.zip", "/x/a.zip"}},
    };
    for (const auto& c : cases) {
        store.setSort({c.column, c.ascending});
        EXPECT_EQ(paths(store.sortedFiles()), c.expected) << int(c.column) << c.ascending;
    }
    // Only known sizes are counted.
    EXPECT_EQ(store.foundBytes(), 15);
}

TEST_F(InstallersStoreTest, TogglingActsOnlyOnResultsAndToggleAllOnSelectableFiles) {
    // No file is chosen by default, and fixed.zip is not selectable either.
    scanOf({{"/d/a.zip", 1, false}, {"/d/b.zip", 1, false}, {"/d/fixed.zip", 1, false, false}});
    store.toggle("/d/fixed.zip");  // any path can be chosen by hand
    // Without any choice by the engine to return to, both selectable files are taken. The pick
    // made by hand is kept.
    store.toggleAll();
    EXPECT_EQ(store.selected(), (std::set<QString>{"/d/a.zip", "/d/b.zip", "/d/fixed.zip"}));
    store.toggleAll();  // all selectable chosen: they are cleared, the hand-picked one stays
    EXPECT_EQ(store.selected(), (std::set<QString>{"/d/fixed.zip"}));
    // An empty script still makes a complete scan, one that finds nothing.
    enqueue({});
    store.scan();
    store.toggle("/d/a.zip");  // not while scanning
    store.toggleAll();
    store.waitUntilIdle();
    // The new scan dropped the old selection, and neither call made during it put anything back.
    EXPECT_TRUE(store.selected().empty());
}

// Select-all brings back what the engine chose; a file it held back goes only by its own tick.
TEST_F(InstallersStoreTest, AFileTheEngineHeldBackIsChosenOnlyByItsOwnTick) {
    scanOf({{"/d/old.zip"}, {"/d/held.dmg", 1, false}});
    // Writes the plan and reads it back, so the checks are on what the engine would be given and
    // not only on the selection in memory. It returns a set, so it cannot use ASSERT, which needs
    // a void function.
    auto planned = [&] {
        EXPECT_TRUE(store.writeSelectedPlan());
        std::set<std::string> out;
        const auto plan = nlohmann::json::parse(slurp(selectedPlan()));
        for (const auto& e : plan["selected"])
            out.insert(e["path"].get<std::string>());
        return out;
    };
    EXPECT_EQ(planned(), std::set<std::string>{"/d/old.zip"});
    // Everything the engine chose is already ticked, so this clears, even though held.dmg is not
    // ticked.
    store.toggleAll();
    EXPECT_TRUE(store.selected().empty());
    // From an empty selection only old.zip returns. held.dmg is selectable but was not chosen by
    // default, and select-all leaves it alone.
    store.toggleAll();
    EXPECT_EQ(planned(), std::set<std::string>{"/d/old.zip"});
    store.toggle("/d/held.dmg");
    EXPECT_EQ(planned(), (std::set<std::string>{"/d/old.zip", "/d/held.dmg"}));
}

TEST_F(InstallersStoreTest, AStoppedOrFailedDryRunKeepsWhatItFound) {
    // Held open with no events, so the stop comes before anything is found and the store goes back
    // to idle.
    engine.scripted.enqueue(Script{{}, std::nullopt, true});
    store.scan();
    store.stop();
    store.waitUntilIdle();
    EXPECT_EQ(store.phase().kind, InstKind::idle);

    // Stopped after a file arrived, with no plan file left: results that cannot be applied.
    engine.leavesPlan = false;
    engine.scripted.enqueue(Script{{{installerItem({"/d/a.zip"})}}, std::nullopt, true});
    store.scan();
    // The stop must come after the file is in the list, or this would repeat the idle case above.
    ASSERT_TRUE(testing::spinUntil([&] { return !store.files().empty(); }));
    store.stop();
    store.waitUntilIdle();
    EXPECT_EQ(store.phase().kind, InstKind::results);
    // The missing plan is noticed before an engine run starts, so the failure is there without
    // waiting.
    store.remove();
    EXPECT_EQ(store.phase(), InstStore::Phase::failedWith("delete"));

    // The file arrives before the error. The scan counts as failed, but the file stays and a.zip
    // from the scan before does not.
    enqueue({installerItem({"/d/b.zip"})}, EngineError{EngineError::Failed{1, "boom"}});
    store.scan();
    store.waitUntilIdle();
    EXPECT_EQ(store.phase(), InstStore::Phase::failedWith("scan"));
    store.dismissDone();  // no scan time, so never expired: the files found are shown
    EXPECT_EQ(store.phase().kind, InstKind::results);
    EXPECT_EQ(paths(store.files()), QStringList{"/d/b.zip"});
}

TEST_F(InstallersStoreTest, TheSelectedPlanListsTheChosenFilesByPath) {
    // Given as z, a, m to show that the plan is ordered by path, not by arrival. m.zip is not
    // chosen and must be left out.
    scanOf({{"/d/z.zip"}, {"/d/a.zip"}, {"/d/m.zip", 1, false}});
    const auto written = store.writeSelectedPlan();
    ASSERT_TRUE(written);
    EXPECT_EQ(*written, q(selectedPlan()));
    const auto plan = nlohmann::json::parse(slurp(selectedPlan()));
    // The line break inside the raw string is plain JSON whitespace, and key order does not matter
    // in the comparison. The order of the two entries does.
    EXPECT_EQ(plan["selected"], nlohmann::json::parse(R"([{"id":"id:/d/a.zip","path":"/d/a.zip"},
                                                         {"id":"id:/d/z.zip","path":"/d/z.zip"}])"));
    EXPECT_FALSE(plan.contains("excludedPaths"));
    EXPECT_EQ(plan["run"], "r-1");
    EXPECT_EQ(plan["createdAt"], "2027-01-15T08:00:00Z");
}

TEST_F(InstallersStoreTest, ResultsExpireAfterExactly900Seconds) {
    scanOf({{"/d/a.zip"}});
    // 900.001 seconds after the scan, the first millisecond that counts as too old.
    clock.set(clock.now().addMSecs(900'001));
    EXPECT_TRUE(store.isExpired());
    store.remove();
    EXPECT_EQ(store.phase(), InstStore::Phase::failedWith("expired"));
    // The age is checked before the plan is written, so a refused removal leaves no file behind.
    EXPECT_FALSE(fs::exists(selectedPlan()));
    // These results are still too old to show, so closing the card leads to idle and not back to
    // the list.
    store.dismissDone();
    EXPECT_EQ(store.phase().kind, InstKind::idle);

    // Scanning again stamps the results with the moved clock, so the 900 seconds below are counted
    // from here.
    scanOf({{"/d/a.zip"}});
    clock.advance(900);
    EXPECT_FALSE(store.isExpired());
    enqueue({instRemoved("/d/a.zip")});
    store.remove();
    // remove() changes the phase before the engine reports anything.
    EXPECT_EQ(store.phase().kind, InstKind::deleting);
    store.waitUntilIdle();
    // The engine is given the plan of chosen files, not the full one from the dry run.
    EXPECT_EQ(engine.scripted.calls.back().arguments,
              (QStringList{"--apply-plan", q(selectedPlan())}));
}

TEST_F(InstallersStoreTest, EachWayAnApplyRunEndsHasItsOutcome) {
    // A refusal means the plan was too old and leads to "expired"; any other failure leads to
    // "delete", or to "engine" once work was done.
    const EngineError refused{EngineError::Refused{"stale plan"}};
    const EngineError failed{EngineError::Failed{1, "boom"}};
    E skip{E::Skipped{"installers", "/d/c.zip", "busy: held by dpkg", std::nullopt}};
    // Each case applies to the same five chosen files, a to e. What matters is whether anything
    // was removed, or a summary arrived, before the end: with neither, the run is a failure; with
    // either, it is done and the error becomes an interruption.
    const struct {
        const char* name;
        std::vector<E> events;
        std::optional<EngineError> end;
        InstStore::Phase phase;
        // A failure after the summary leaves this empty, because the engine had already finished
        // its work.
        std::optional<QString> interruption;
        // Chosen files that were neither removed nor skipped, filled only when the run was
        // interrupted. That is why c.zip is missing from "failed after work", and why the clean
        // run lists none although it names only a.zip.
        QStringList notReached;
        // A summary's figure wins over the store's own count: 77 and not 10 in the clean run.
        // Without one, known sizes are added, so removing a.zip and d.zip gives 10, as the size of
        // d.zip is unknown.
        qint64 bytes;
        // Removed files over chosen files: 1 of 5 is 0.2 and 2 of 5 is 0.4, with the skipped file
        // not counted. A run that finished its work shows 1.0.
        double progress;
    } cases[] = {
        {"clean",
         {instRemoved("/d/a.zip"), instRemoved("/d/elsewhere"), instSummary(77)},
         std::nullopt,
         InstStore::Phase::of(InstKind::done),
         std::nullopt,
         {},
         77,
         1.0},
        {"refused first", {}, refused, InstStore::Phase::failedWith("expired"), {}, {}, 0, 0},
        {"failed first", {}, failed, InstStore::Phase::failedWith("delete"), {}, {}, 0, 0},
        {"refused after work",
         {instRemoved("/d/a.zip")},
         refused,
         InstStore::Phase::of(InstKind::done),
         "expired",
         {"/d/b.zip", "/d/c.zip", "/d/d.zip", "/d/e.zip"},
         10,
         0.2},
        // Two of five removed (one of unknown size) and one skipped, then a failure.
        {"failed after work",
         {instRemoved("/d/a.zip"), skip, instRemoved("/d/d.zip")},
         failed,
         InstStore::Phase::of(InstKind::done),
         "engine",
         {"/d/b.zip", "/d/e.zip"},
         10,
         0.4},
        {"failed after summary",
         {instRemoved("/d/a.zip"), instSummary(3)},
         failed,
         InstStore::Phase::of(InstKind::done),
         std::nullopt,
         {},
         3,
         1.0},
        // A refusal counts as too old even after a summary.
        {"refused after summary",
         {instRemoved("/d/a.zip"), instSummary(3)},
         refused,
         InstStore::Phase::of(InstKind::done),
         "expired",
         {"/d/b.zip", "/d/c.zip", "/d/d.zip", "/d/e.zip"},
         3,
         0.2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The store is shared by all cases, so each begins with a new scan that brings back what
        // the last one removed.
        scanOf({{"/d/a.zip", 10},
                {"/d/b.zip", 20},
                {"/d/c.zip", 30},
                {"/d/d.zip", 40, true, true, 1, false},
                {"/d/e.zip", 50}});
        enqueue(c.events, c.end);
        store.remove();
        store.waitUntilIdle();
        EXPECT_EQ(store.phase(), c.phase);
        EXPECT_EQ(store.interruption(), c.interruption);
        EXPECT_EQ(store.notReached(), c.notReached);
        EXPECT_EQ(store.deletedBytes(), c.bytes);
        EXPECT_DOUBLE_EQ(store.progress(), c.progress);
        // Removed files leave the list and the selection; the rest stay chosen.
        for (const auto& f : store.deleted()) {
            // A path left in the selection would be put into the next plan although its file is
            // gone.
            EXPECT_FALSE(store.selected().count(f.path));
            EXPECT_TRUE(std::none_of(store.files().begin(), store.files().end(),
                                     [&](const InstStore::File& g) { return g.path == f.path; }));
        }
    }
}

TEST_F(InstallersStoreTest, ASkippedPathKeepsItsReasonUnlessTheEngineSaysItIsBusy) {
    scanOf({{"/d/a.zip"}, {"/d/b.zip"}});
    // Whatever follows "busy:" is dropped and the reason becomes "in_use", while the detail is
    // kept. Other reasons pass through as they are.
    enqueue({E{E::Skipped{"installers", "/d/a.zip", "busy:anything", "held"}},
             E{E::Skipped{"installers", "/d/b.zip", "changed", std::nullopt}}, instSummary(0)});
    store.remove();
    store.waitUntilIdle();
    ASSERT_EQ(store.skipped().size(), 2u);
    EXPECT_EQ(store.skipped()[0].reason, "in_use");
    EXPECT_EQ(store.skipped()[0].detail, "held");
    EXPECT_EQ(store.skipped()[1].reason, "changed");
    // Both entries come from one run, so the ids have to tell them apart.
    EXPECT_NE(store.skipped()[0].id, store.skipped()[1].id);
    // Nothing was removed, but the run reached its files and sent a summary, so it is done and not
    // failed.
    EXPECT_EQ(store.phase().kind, InstKind::done);
    EXPECT_EQ(store.freeAfter(), 5000);
}

TEST_F(InstallersStoreTest, AStoppedApplyEndsStoppedWithWhatItDidNotReach) {
    scanOf({{"/d/a.zip", 10}, {"/d/b.zip", 20}, {"/d/c.zip", 30}});
    // The open script keeps b.zip and c.zip waiting after the first removal until the stop.
    engine.scripted.enqueue(Script{{{instRemoved("/d/a.zip")}}, std::nullopt, true});
    store.remove();
    ASSERT_TRUE(testing::spinUntil([&] { return !store.deleted().empty(); }));
    store.stop();
    store.waitUntilIdle();
    EXPECT_EQ(store.phase().kind, InstKind::done);
    EXPECT_EQ(store.interruption(), "stopped");
    EXPECT_EQ(store.notReached(), (QStringList{"/d/b.zip", "/d/c.zip"}));
    EXPECT_EQ(store.deletedBytes(), 10);

    // Stopped before anything was reached is still a stop, not a failure.
    engine.scripted.enqueue(Script{{}, std::nullopt, true});
    // Returns to the results, where b.zip and c.zip are still chosen, so that remove() has
    // something to work on.
    store.dismissDone();
    store.remove();
    store.stop();
    store.waitUntilIdle();
    EXPECT_EQ(store.phase().kind, InstKind::done);
    EXPECT_EQ(store.interruption(), "stopped");
    EXPECT_EQ(store.notReached(), (QStringList{"/d/b.zip", "/d/c.zip"}));
}

TEST_F(InstallersStoreTest, TakingOverASmartScanResultReplaysItOnceAndNeverBringsBackRemovedFiles) {
    const QString plan = q(tmp.path() / "smart-installers.json");
    // The temporary stream closes at the end of this statement, so the plan is complete on disk
    // before the store reads it.
    std::ofstream(plan.toStdString())
        << R"({"v":1,"command":"installer","run":"s","createdAt":"x",)"
           R"("engineVersion":"1","selected":[]})";
    // The time is passed along with the plan at each takeover, and it is what sets a newer result
    // apart from the same one.
    const QDateTime at = clock.now();
    const std::vector<E> events{installerItem({"/d/a.zip", 10}), installerItem({"/d/b.zip", 20}),
                                installerItem({"/d/c.zip", 30})};
    store.adopt(events, plan, at);
    EXPECT_EQ(store.phase().kind, InstKind::results);
    // Taking over replays the recorded events through the store without starting the engine.
    EXPECT_TRUE(engine.scripted.calls.empty());
    // Unticks c.zip, so a second replay would show itself by ticking it again.
    store.toggle("/d/c.zip");
    store.adopt(events, plan, at);  // the same result while shown: the choice stays
    EXPECT_EQ(store.selected(), (std::set<QString>{"/d/a.zip", "/d/b.zip"}));

    // Of the two chosen files only a.zip is removed; b.zip stays in the list.
    enqueue({instRemoved("/d/a.zip"), instSummary(10)});
    store.remove();
    store.waitUntilIdle();
    // A result taken over is applied through the store's own selected plan, not the Smart Scan
    // file.
    EXPECT_EQ(engine.scripted.calls.back().arguments,
              (QStringList{"--apply-plan", q(selectedPlan())}));
    ASSERT_EQ(store.phase().kind, InstKind::done);
    // Leaving the done phase makes the replay run again. The removed a.zip is filtered out, and
    // c.zip is back to its default tick because the choice made by hand is not replayed.
    store.adopt(events, plan, at);  // the same result again after the removal
    EXPECT_EQ(store.phase().kind, InstKind::results);
    EXPECT_EQ(paths(store.files()), (QStringList{"/d/b.zip", "/d/c.zip"}));
    EXPECT_EQ(store.selected(), (std::set<QString>{"/d/b.zip", "/d/c.zip"}));

    // Removals are remembered for one result only. Sixty seconds later it counts as a new scan,
    // and if that lists a.zip, the file is there again.
    store.adopt(events, plan, at.addSecs(60));  // a newer Smart Scan lists what it found
    EXPECT_EQ(paths(store.files()), (QStringList{"/d/a.zip", "/d/b.zip", "/d/c.zip"}));
}

TEST(InstallersStoreTexts, AgesSourcesAndSymbols) {
    // Values sit on both sides of each change of unit. Division is whole: 364 / 30 gives 12
    // months, 365 / 365 gives 1 year. A negative age, a date in the future, reads as today.
    const struct {
        std::optional<qint64> days;
        QString text;
    } ages[] = {
        {std::nullopt, L::text("installers.ageUnknown")},
        {-3, L::text("installers.today")},
        {0, L::text("installers.today")},
        {29, L::format(QStringLiteral("installers.days %lld"), qint64(29))},
        {30, L::format(QStringLiteral("installers.months %lld"), qint64(1))},
        {364, L::format(QStringLiteral("installers.months %lld"), qint64(12))},
        {365, L::format(QStringLiteral("installers.years %lld"), qint64(1))},
        {730, L::format(QStringLiteral("installers.years %lld"), qint64(2))},
    };
    // The -99 only labels the unknown age in a failure message; no case uses it as an age.
    for (const auto& a : ages)
        EXPECT_EQ(InstStore::ageText(a.days), a.text) << a.days.value_or(-99);
    EXPECT_EQ(InstStore::sourceText(""), "");
    EXPECT_EQ(InstStore::sourceText("downloads"), L::text("installers.source.downloads"));
    // A source without a text of its own is shown as the engine sent it.
    EXPECT_EQ(InstStore::sourceText("usb-stick"), "usb-stick");

    // The lookup is exact about case, so "DMG" falls back to "doc" like an unlisted kind. Callers
    // pass the result of kind(), which is already in lower case.
    const std::pair<const char*, const char*> symbols[] = {{"dmg", "externaldrive"},
                                                           {"pkg", "shippingbox"},
                                                           {"mpkg", "shippingbox"},
                                                           {"iso", "opticaldisc"},
                                                           {"zip", "archivebox"},
                                                           {"xip", "archivebox"},
                                                           {"DMG", "doc"},
                                                           {"", "doc"},
                                                           {"deb", "doc"}};
    for (const auto& [kind, symbol] : symbols)
        EXPECT_EQ(InstStore::symbol(kind), symbol) << kind;
    // Only the part after the last dot counts, so the TAR in the middle is ignored; a name without
    // a dot has no kind.
    InstStore::File file;
    file.name = "archive.TAR.Zip";
    EXPECT_EQ(file.kind(), "zip");
    file.name = "README";
    EXPECT_EQ(file.kind(), "");
}

}  // namespace
}  // namespace tovra::kit
