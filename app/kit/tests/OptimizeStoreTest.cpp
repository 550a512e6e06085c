// The Optimize store over a scripted engine and a fixed clock: the check and its task list,
// the pick, the hand-off from Smart Scan, the run with its outcomes and the protect list on
// disk; and the machine samplers over fixture /proc, /sys and /etc folders.

#include <gtest/gtest.h>

#include <unistd.h>
#include <QSignalSpy>
#include <filesystem>

#include "app/kit/features/health/HealthCards.h"
#include "app/kit/features/optimize/OptimizeSamplers.h"
#include "app/kit/features/optimize/OptimizeScreenModel.h"
#include "app/kit/features/optimize/OptimizeStore.h"
#include "app/kit/shared/Clock.h"
#include "app/kit/shared/L.h"
#include "app/kit/tests/support/EngineTesting.h"
#include "base/tests/TempDir.h"

namespace tovra::kit {
namespace {

namespace fs = std::filesystem;
using testing::q;
using testing::ScriptedEngine;
using testing::slurp;
using Outcome = OptimizeStore::Outcome;
using Group = OptimizeStore::Group;
using Phase = OptimizeStore::Phase;
using RowState = OptimizeStore::RowState;
using Set = std::set<std::string>;

// An empty title is replaced by one built from the id, and a missing detail stays unset, so tests
// can tell "no detail sent" from text that was sent.
EngineEvent taskEvent(const std::string& id, const std::string& state,
                      const std::string& title = "", std::optional<std::string> detail = {}) {
    return {EngineEvent::TaskResult{id, title.empty() ? "Title of " + id : title, state, detail}};
}
EngineEvent hintEvent(const std::string& section, const std::string& text,
                      std::optional<std::string> action = {}) {
    return {EngineEvent::Hint{section, text, action}};
}
// The third field is always the app name "Firefox"; tests vary only the kind and the id, and the
// id is what comes back in the reply.
EngineEvent needEvent(const std::string& kind, const std::string& id) {
    return {EngineEvent::Need{kind, id, "Firefox"}};
}
EngineError failure() {
    return EngineError{EngineError::Failed{1, "boom"}};
}

// `store_` is declared last so that it is destroyed first: its callbacks capture `this` and touch
// `samples_` and `running_`, which must still exist while the store does. Keep new members that
// the store uses above it.
class OptimizeStoreTest : public ::testing::Test {
  protected:
    // Each call replaces the store, so a reference from an earlier call dangles afterwards. The
    // engine, clock and protect file are shared by successive stores in one test and keep their
    // state.
    OptimizeStore& make(bool adminAvailable = true) {
        store_ = std::make_unique<OptimizeStore>(
            engine_, protectFile(), adminAvailable,
            [this] {
                // Counting the calls lets tests prove when the machine is sampled, not just what
                // the sample holds.
                ++samples_;
                return std::optional(
                    OptimizeStore::SystemInfo{1, 2, 3, platform::DiskSpace{5, 4, 4}});
            },
            [this] { return running_; }, clock_);
        return *store_;
    }
    // The fixture only names this path. Neither the file nor its folders exist until
    // `writeProtect` or the store creates them, which gives the store's own folder creation
    // something to do.
    QString protectFile() const { return q(dir_.path() / "conf/protect/optimize.list"); }
    void writeProtect(const std::string& text) const {
        fs::create_directories(dir_.path() / "conf/protect");
        base::writeFile(dir_.path() / "conf/protect/optimize.list", text);
    }
    std::string protectText() const { return slurp(dir_.path() / "conf/protect/optimize.list"); }
    // A check that reports these events and ends normally.
    void checkWith(std::vector<EngineEvent> events, std::optional<EngineError> end = {}) {
        // The script has to be queued before `check()` starts the run that plays it. Passing `end`
        // closes that run with an error after its events; without it the run ends normally.
        // Waiting for idle means callers see the settled phase.
        engine_.enqueue({{std::move(events)}, end});
        store_->check();
        store_->waitUntilIdle();
    }
    // Keeps the store's own order, so comparing with a vector tests the sorting as well as the
    // membership.
    std::vector<std::string> ids() const {
        std::vector<std::string> out;
        for (const auto& e : store_->tasks())
            out.push_back(e.id);
        return out;
    }

    base::TempDir dir_;
    ScriptedEngine engine_;
    FakeClock clock_;
    Set running_;
    int samples_ = 0;
    std::unique_ptr<OptimizeStore> store_;
};

TEST(OptimizeVocabulary, OutcomesGroupsNamesAndDiagnosis) {
    struct Case {
        std::optional<Outcome> preview;
        Group group;
    };
    // A missing preview groups like `applied`, and `skipped` and `failed` share one group, so
    // seven cases map onto five groups.
    for (const Case& c :
         {Case{Outcome::applied, Group::recommended}, Case{Outcome::unchanged, Group::fine},
          Case{Outcome::attention, Group::attention}, Case{Outcome::skipped, Group::notRun},
          Case{Outcome::failed, Group::notRun}, Case{Outcome::unavailable, Group::unavailable},
          Case{std::nullopt, Group::recommended}}) {
        OptimizeStore::Entry e{"x", "X", "", c.preview, {}};
        EXPECT_EQ(e.group(), c.group)
            << (c.preview ? OptimizeStore::rawValue(*c.preview) : QStringLiteral("none"))
                   .toStdString();
    }
    // Parses each word and writes it back, so the two directions of the mapping cannot drift
    // apart.
    for (const char* word :
         {"applied", "unchanged", "attention", "skipped", "unavailable", "failed"})
        EXPECT_EQ(OptimizeStore::rawValue(*OptimizeStore::outcome(word)), word);
    // Matching is exact: a capital letter, a trailing space or an empty word gives no outcome. The
    // check and run tests rely on this when they send "done" or "Applied" as words to be ignored.
    for (const char* word : {"Applied", "done", "", "applied "})
        EXPECT_FALSE(OptimizeStore::outcome(word)) << word;

    EXPECT_TRUE((OptimizeStore::Diagnosis{"diag_ok", ""}.healthy()));
    EXPECT_FALSE((OptimizeStore::Diagnosis{"diag_OK", ""}.healthy()));
    EXPECT_FALSE((OptimizeStore::Diagnosis{"diag_other", ""}.healthy()));

    // Letter case matters in these identifiers: "com.apple.mail" and "com.apple.Mail" give
    // different names, so folding case in the lookup would change the result.
    EXPECT_EQ(OptimizeStore::databaseAppName("com.apple.mail"), "Mail");
    EXPECT_EQ(OptimizeStore::databaseAppName("com.apple.Mail"), "Messages");
    EXPECT_EQ(OptimizeStore::databaseAppName("com.apple.MobileSMS"), "Messages");
    EXPECT_EQ(OptimizeStore::databaseAppName("org.mozilla.firefox"), "Firefox");

    // macOS's own chores are not offered on this system.
    ASSERT_EQ(OptimizeStore::catalog().size(), 14u);
    for (const char* mac : {"prevent_network_dsstore", "legacy_overrides_audit",
                            "network_stack_optimize", "quarantine_cleanup", "notification_cleanup"})
        EXPECT_EQ(std::count(OptimizeStore::catalog().begin(), OptimizeStore::catalog().end(), mac),
                  0)
            << mac;
    // A new catalog id needs an entry in the estimates too, or this loop fails and names it.
    for (const auto& id : OptimizeStore::catalog())
        EXPECT_TRUE(OptimizeStore::estimatedSeconds().count(id)) << id;
    // Only the id is filled in, so both answers must come from the id and not from the title or
    // the previewed outcome.
    EXPECT_TRUE((OptimizeStore::Entry{"disk_verify", "", "", {}, {}}.reportOnly()));
    EXPECT_TRUE((OptimizeStore::Entry{"periodic_maintenance", "", "", {}, {}}.needsAdmin()));
}

TEST_F(OptimizeStoreTest, CheckBuildsTheListDiagnosisAndDefaultPick) {
    auto& store = make();
    // Written after the store was built, so the ids can only show up if the list is read at the
    // start of the check.
    writeProtect("fix_broken_configs\n");
    QSignalSpy spy(&store, &OptimizeStore::changed);
    // Tasks and hints treat repeats in opposite ways. For a task the last report wins, so
    // `sqlite_vacuum` ends as unchanged. For a hint the first one of each action wins, so "low
    // again" is dropped, and so is "second", since hints without an action share `diag_other`. The
    // "done" report and the hint for another section leave no trace.
    engine_.enqueue(
        {{{taskEvent("zeta_task", "applied"), taskEvent("sqlite_vacuum", "applied"),
           taskEvent("alpha_task", "unchanged"),
           taskEvent("cache_refresh", "attention", "", "two caches"),
           taskEvent("fix_broken_configs", "applied"), taskEvent("disk_verify", "done"),
           taskEvent("sqlite_vacuum", "unchanged", "Vacuum again", "second wins"),
           hintEvent("clean", "not ours", "diag_ok"), hintEvent("optimize", "first"),
           hintEvent("optimize", "second"), hintEvent("optimize", "low", "diag_disk_low"),
           hintEvent("optimize", "low again", "diag_disk_low")}},
         std::nullopt});
    store.check();
    // These hold before the test waits for the run: the phase, the protect list and the machine
    // sample are all set by the time `check()` returns.
    EXPECT_EQ(store.phase().kind, Phase::checking);
    EXPECT_EQ(store.protectedIds(), Set{"fix_broken_configs"}) << "read when the check starts";
    EXPECT_EQ(samples_, 1);
    store.check();  // ignored while checking
    store.waitUntilIdle();

    // One call in total shows that the second `check()` did not reach the engine.
    ASSERT_EQ(engine_.calls.size(), 1u);
    EXPECT_EQ(engine_.calls[0].command, "optimize");
    EXPECT_EQ(engine_.calls[0].arguments, QStringList{"--dry-run"});
    EXPECT_TRUE(engine_.calls[0].environment.isEmpty());
    // A check gets no reply channel, unlike a run, which has to answer the engine's needs.
    EXPECT_FALSE(engine_.calls[0].replies);

    EXPECT_EQ(store.phase().kind, Phase::ready);
    // Catalog ids come first in catalog order, then unknown ids sorted by text, whatever order the
    // engine reported them in. `disk_verify` is absent because its only report had an unknown
    // word.
    EXPECT_EQ(ids(), (std::vector<std::string>{"cache_refresh", "fix_broken_configs",
                                               "sqlite_vacuum", "alpha_task", "zeta_task"}));
    const auto* vacuum = store.task("sqlite_vacuum");
    ASSERT_TRUE(vacuum);
    // The later report replaced title, detail and outcome together. The last field, the result,
    // stays empty because only a run fills it.
    EXPECT_EQ(*vacuum, (OptimizeStore::Entry{"sqlite_vacuum", "Vacuum again", "second wins",
                                             Outcome::unchanged, std::nullopt}));
    EXPECT_EQ(store.task("cache_refresh")->detail, "two caches");
    EXPECT_EQ(store.task("zeta_task")->detail, "");
    EXPECT_EQ(store.diagnosis(), (std::vector<OptimizeStore::Diagnosis>{{"diag_other", "first"},
                                                                        {"diag_disk_low", "low"}}));
    // Applied and not protected; attention can be picked but starts unchecked.
    EXPECT_EQ(store.checked(), Set{"zeta_task"});
    EXPECT_TRUE(store.isPickable(*store.task("cache_refresh")));
    EXPECT_FALSE(store.isPickable(*store.task("fix_broken_configs")));
    EXPECT_FALSE(store.isPickable(*store.task("alpha_task")));
    EXPECT_EQ(store.checkedAt(), clock_.now());
    // Groups follow their own order, not that of the list: recommended leads although the first
    // task, `cache_refresh`, is in attention. Groups without tasks are left out.
    EXPECT_EQ(store.groups(),
              (std::vector<Group>{Group::recommended, Group::attention, Group::fine}));
    EXPECT_EQ(store.tasks(Group::fine).size(), 2u);
    // Thirteen events arrive in between without a signal of their own, so listeners see the new
    // list once, when it is complete.
    EXPECT_EQ(spy.count(), 2) << "one for the start, one for the end";
}

TEST_F(OptimizeStoreTest, ACheckThatFailsKeepsWhatItCanShow) {
    auto& store = make();
    checkWith({taskEvent("cache_refresh", "applied")});
    // Moves the clock away from the time of the good check; a failed check that stamped the
    // current time would then be 60 seconds off and be caught below.
    clock_.advance(60);
    const auto shownAt = store.checkedAt();

    // No recognised task: failed, the earlier list and time stay.
    checkWith({taskEvent("disk_verify", "done")});
    // The engine ended normally here, but its one task used an unknown word. A check that yields
    // no task counts as failed however the run closed.
    EXPECT_EQ(store.phase(), Phase::failedWith("engine"));
    EXPECT_EQ(ids(), std::vector<std::string>{"cache_refresh"});
    EXPECT_EQ(store.checked(), Set{"cache_refresh"});
    EXPECT_EQ(store.checkedAt(), shownAt);

    // An engine error before any task event.
    checkWith({hintEvent("optimize", "ok", "diag_ok")}, failure());
    EXPECT_EQ(store.phase(), Phase::failedWith("engine"));
    EXPECT_TRUE(store.diagnosis().empty()) << "the diagnosis of the failed check is not shown";

    // An engine error after two tasks: a normal result.
    checkWith({taskEvent("sqlite_vacuum", "applied"), taskEvent("disk_verify", "attention")},
              EngineError{EngineError::DiskFull{}});
    // The tasks decide, not the error: two usable reports make the check ready even though the
    // disk was full. The new list replaces the old one entirely, so `cache_refresh` is gone.
    EXPECT_EQ(store.phase().kind, Phase::ready);
    EXPECT_EQ(ids(), (std::vector<std::string>{"sqlite_vacuum", "disk_verify"}));
}

TEST_F(OptimizeStoreTest, PickRulesOrderAndEstimate) {
    auto& store = make(false);
    writeProtect("sqlite_vacuum\n");
    // The list covers the rules one by one: a free applied task, a protected one, one with nothing
    // to do, known tasks needing attention, and ids outside the catalog. `quarantine_cleanup` is
    // not in the catalog either, yet it is still listed when the engine reports it.
    checkWith({taskEvent("cache_refresh", "applied"), taskEvent("sqlite_vacuum", "applied"),
               taskEvent("network_optimization", "attention"),
               taskEvent("disk_permissions_repair", "attention"),
               taskEvent("disk_verify", "attention"), taskEvent("quarantine_cleanup", "unchanged"),
               taskEvent("b_unknown", "attention"), taskEvent("a_unknown", "attention")});
    EXPECT_EQ(store.checked(), Set{"cache_refresh"});

    // Refused for three different reasons: protected, already unchanged, and not in the list at
    // all. Each must leave the pick as it was.
    for (const char* refused : {"sqlite_vacuum", "quarantine_cleanup", "no_such_task"}) {
        store.toggle(refused);
        EXPECT_EQ(store.checked(), Set{"cache_refresh"}) << refused;
    }
    store.toggle("cache_refresh");
    EXPECT_TRUE(store.checked().empty());
    // The estimate never drops to zero: even an empty pick gives 5. That is why `canRun()` is
    // checked separately and cannot be derived from the estimate.
    EXPECT_EQ(store.checkedEstimate(), 5) << "an empty pick";
    EXPECT_FALSE(store.canRun());

    struct Case {
        Set pick;
        int estimate;
    };
    // The rows agree with 15 for `disk_verify` and 5 for `cache_refresh` or an unknown id: 15 + 5
    // = 20, and 5 + 5 + 15 = 25. Rows with one id give 5, the same as an empty pick, so the rows
    // with several ids are the ones that prove the sum.
    for (const Case& c :
         {Case{{"disk_verify", "cache_refresh"}, 20},
          Case{{"disk_permissions_repair", "network_optimization"}, 35}, Case{{"a_unknown"}, 5},
          Case{{"a_unknown", "b_unknown", "disk_verify"}, 25}, Case{{"cache_refresh"}, 5}}) {
        // Loops over a copy, because `toggle` changes the pick while the loop walks through it.
        for (const auto& id : Set(store.checked()))
            store.toggle(id);
        for (const auto& id : c.pick)
            store.toggle(id);
        // Stops the test here if a click was refused, since the estimate below would then belong
        // to a different pick.
        ASSERT_EQ(store.checked(), c.pick);
        EXPECT_EQ(store.checkedEstimate(), c.estimate) << *c.pick.begin();
    }

    // Clicked out of order: catalog order first, then unknown ids by text.
    for (const auto& id : Set(store.checked()))
        store.toggle(id);
    for (const char* id : {"b_unknown", "disk_verify", "a_unknown", "cache_refresh",
                           "disk_permissions_repair", "network_optimization"})
        store.toggle(id);
    EXPECT_EQ(store.checkedInOrder(),
              (std::vector<std::string>{"cache_refresh", "network_optimization",
                                        "disk_permissions_repair", "disk_verify", "a_unknown",
                                        "b_unknown"}));
    // Tasks that will be skipped for want of administrator rights are counted but do not block the
    // run: `canRun()` is still true with two of the six affected.
    EXPECT_EQ(store.checkedAdminSkipped(), 2) << "no askpass helper";
    EXPECT_TRUE(store.canRun());
}

TEST_F(OptimizeStoreTest, AdoptingASmartScanCheck) {
    auto& store = make();
    // Five minutes before the clock's time, so the two possible sources of `checkedAt()` cannot be
    // confused.
    const QDateTime scanned = clock_.now().addSecs(-300);
    const std::vector<EngineEvent> events = {taskEvent("cache_refresh", "applied"),
                                             taskEvent("sqlite_vacuum", "applied")};

    store.adopt({hintEvent("optimize", "x")}, scanned);
    EXPECT_EQ(store.phase().kind, Phase::idle) << "no task event: nothing happens";

    store.adopt(events, scanned);
    EXPECT_EQ(store.phase().kind, Phase::ready);
    EXPECT_EQ(store.checkedAt(), scanned) << "the scan's time, not the clock's";
    // Adopting takes a machine sample just as a check does, but starts no engine run.
    EXPECT_EQ(samples_, 1);
    EXPECT_TRUE(engine_.calls.empty());

    // Unchecking a task leaves a mark: if the same hand-off were taken again, the default pick
    // would bring `cache_refresh` back and lose the user's choice.
    store.toggle("cache_refresh");
    store.adopt(events, scanned);
    EXPECT_EQ(store.checked(), Set{"sqlite_vacuum"}) << "the same check is not adopted again";

    // A later scan time makes it a new check, which replaces the list and the pick. The one task
    // needs attention, so nothing starts checked.
    store.adopt({taskEvent("disk_verify", "attention")}, scanned.addSecs(60));
    EXPECT_EQ(ids(), std::vector<std::string>{"disk_verify"});
    EXPECT_TRUE(store.checked().empty());
    EXPECT_EQ(store.checkedAt(), scanned.addSecs(60));

    // A hand-off without a time sets the clock's time; one with only unknown words fails.
    store.adopt(events, std::nullopt);
    EXPECT_EQ(store.checkedAt(), clock_.now());
    store.adopt({taskEvent("cache_refresh", "Applied")}, scanned.addSecs(120));
    EXPECT_EQ(store.phase(), Phase::failedWith("engine"));
    // Unlike a failed check of its own, which keeps the earlier time, a failed hand-off still
    // takes the scan's time.
    EXPECT_EQ(store.checkedAt(), scanned.addSecs(120));

    // Refused while a check runs.
    engine_.enqueue({{}, std::nullopt, true});
    store.check();
    store.adopt(events, scanned.addSecs(180));
    EXPECT_EQ(store.phase().kind, Phase::checking);
    engine_.finishOpenRuns();
    store.waitUntilIdle();
}

TEST_F(OptimizeStoreTest, RunHandsThePickToTheEngineWithTheRightEnvironment) {
    struct Case {
        bool admin;
        std::vector<const char*> clicks;
        QString only;
        bool blanksAskpass;
    };
    // The clicks are out of order on purpose, and `only` is in catalog order. The askpass variable
    // is left alone only when a helper exists and the pick has a task that needs it. It is blanked
    // without a helper (second case) and also when no picked task needs rights (third case).
    for (const Case& c :
         {Case{true,
               {"disk_verify", "cache_refresh", "network_optimization"},
               "cache_refresh,network_optimization,disk_verify",
               false},
          Case{false,
               {"disk_verify", "cache_refresh", "network_optimization"},
               "cache_refresh,network_optimization,disk_verify",
               true},
          Case{true, {"disk_verify", "cache_refresh"}, "cache_refresh,disk_verify", true}}) {
        // The engine outlives each store, and the code below addresses calls by position: 0 is the
        // check and 1 is the run.
        engine_.calls.clear();
        auto& store = make(c.admin);
        // Every task previews as attention, so nothing starts checked and the pick consists of the
        // clicks alone.
        checkWith({taskEvent("cache_refresh", "attention"),
                   taskEvent("network_optimization", "attention"),
                   taskEvent("disk_verify", "attention")});
        for (const char* id : c.clicks)
            store.toggle(id);
        engine_.enqueue({{}, std::nullopt});
        store.run();
        store.waitUntilIdle();
        ASSERT_EQ(engine_.calls.size(), 2u);
        const auto& call = engine_.calls[1];
        EXPECT_EQ(call.arguments, (QStringList{"--only", c.only}));
        EXPECT_EQ(call.environment.contains("SUDO_ASKPASS"), c.blanksAskpass)
            << c.only.toStdString();
        // The default "unset" separates a variable that is missing from one that is present but
        // empty. Qt treats a null and an empty string as equal, so `QString()` matches the blanked
        // value.
        EXPECT_EQ(call.environment.value("SUDO_ASKPASS", "unset"),
                  c.blanksAskpass ? QString() : QString("unset"));
        EXPECT_TRUE(call.replies);
    }
}

TEST_F(OptimizeStoreTest, RunFollowsTheEngineAndEndsDone) {
    auto& store = make();
    checkWith({taskEvent("cache_refresh", "applied"), taskEvent("sqlite_vacuum", "applied"),
               taskEvent("disk_verify", "attention"), taskEvent("coreduet_cleanup", "applied"),
               taskEvent("quarantine_cleanup", "unchanged")});
    // It previewed as applied and so started checked; this click removes it. `disk_verify` needs
    // attention and has to be added by hand, which leaves three tasks in the run.
    store.toggle("coreduet_cleanup");  // not in this run
    store.toggle("disk_verify");
    ASSERT_EQ(store.checkedInOrder(),
              (std::vector<std::string>{"cache_refresh", "sqlite_vacuum", "disk_verify"}));

    // Besides a request to close an app, this sends one good report, two for tasks outside the run
    // and one with an unknown word. Only the first report may count. The run then stays open so
    // that the state in the middle can be examined.
    engine_.enqueue(
        {{{needEvent("close_app", "n1"), taskEvent("cache_refresh", "applied"),
           taskEvent("coreduet_cleanup", "applied"), taskEvent("quarantine_cleanup", "applied"),
           taskEvent("sqlite_vacuum", "Applied")}},
         std::nullopt,
         true});
    store.run();
    EXPECT_EQ(store.phase().kind, Phase::running);
    // All three calls must be ignored during a run. The unchanged pick further down proves it for
    // the first two: `coreduet_cleanup` was not added and `cache_refresh` was not removed.
    store.toggle("coreduet_cleanup");
    store.setProtected("cache_refresh", true);
    store.check();
    EXPECT_EQ(store.phase().kind, Phase::running) << "nothing changes a running pass";
    // The run's events arrive while the test waits, not inside `run()`, so the test has to spin
    // until the first result is in.
    ASSERT_TRUE(
        testing::spinUntil([&] { return store.task("cache_refresh")->result.has_value(); }));

    // The store answers the engine by itself, pairing the need's id with "skip", so a run does not
    // stall on a question.
    EXPECT_EQ(engine_.calls.back().replies->sent(), QStringList{"n1=skip"});
    // These pointers are used again after the run ends, which works because a run updates entries
    // in place. A new check builds a new list, so the code after it looks its tasks up afresh.
    const auto* vacuum = store.task("sqlite_vacuum");
    const auto* verify = store.task("disk_verify");
    EXPECT_EQ(store.rowState(*store.task("cache_refresh")), RowState::of(Outcome::applied));
    // The first task of the run without a result counts as running, and later ones wait. The
    // unknown word gave `sqlite_vacuum` no result, so it is still the current one.
    EXPECT_EQ(store.rowState(*vacuum), RowState::of(RowState::running));
    EXPECT_EQ(store.rowState(*verify), RowState::of(RowState::waiting));
    EXPECT_EQ(store.rowState(*store.task("coreduet_cleanup")), RowState::of(RowState::pick));
    EXPECT_EQ(store.currentTask(), vacuum);
    // One of the three selected tasks has a result; reports for tasks outside the run do not move
    // the figure.
    EXPECT_DOUBLE_EQ(store.progress(), 1.0 / 3);
    EXPECT_FALSE(store.task("coreduet_cleanup")->result) << "not selected: ignored";
    EXPECT_FALSE(store.task("quarantine_cleanup")->result);
    EXPECT_EQ(store.appliedCount(), 1);
    EXPECT_EQ(store.checked(), (Set{"cache_refresh", "sqlite_vacuum", "disk_verify"}));

    engine_.finishOpenRuns();
    store.waitUntilIdle();
    EXPECT_EQ(store.phase().kind, Phase::done);
    EXPECT_EQ(vacuum->result, Outcome::skipped) << "no report: skipped";
    EXPECT_EQ(verify->result, Outcome::skipped);
    EXPECT_TRUE(store.checked().empty());
    // The counts cover the three tasks of the run only, so `coreduet_cleanup` is missing even
    // though the engine reported it as applied.
    EXPECT_EQ(store.resultCounts(),
              (std::map<Outcome, int>{{Outcome::applied, 1}, {Outcome::skipped, 2}}));
    EXPECT_EQ(store.rowState(*store.task("coreduet_cleanup")), RowState::of(RowState::pick));
    EXPECT_EQ(store.rowState(*verify), RowState::of(Outcome::skipped));
    EXPECT_FALSE(store.currentTask());
    EXPECT_DOUBLE_EQ(store.progress(), 1);

    // A new check clears the run's ids and builds entries without results; a new run resets
    // the applied count.
    checkWith({taskEvent("cache_refresh", "applied"), taskEvent("sqlite_vacuum", "applied")});
    EXPECT_TRUE(store.runIds().empty());
    EXPECT_FALSE(store.task("cache_refresh")->result);
    // The check leaves the last run's count in place; it starts again from zero only when the next
    // run begins.
    EXPECT_EQ(store.appliedCount(), 1);
    engine_.enqueue({{{taskEvent("cache_refresh", "applied"), taskEvent("sqlite_vacuum", "failed"),
                       taskEvent("cache_refresh", "applied")}},
                     std::nullopt});
    store.run();
    store.waitUntilIdle();
    // The two figures count differently: `cache_refresh` reports applied twice and adds two here,
    // while `resultCounts()` looks at each task's final result and counts it once.
    EXPECT_EQ(store.appliedCount(), 2) << "a second report counts again";
    EXPECT_EQ(store.resultCounts(),
              (std::map<Outcome, int>{{Outcome::applied, 1}, {Outcome::failed, 1}}));
}

TEST_F(OptimizeStoreTest, ARunThatFailsIsFailedOnlyBeforeAnyReport) {
    auto& store = make();
    const std::vector<EngineEvent> check = {taskEvent("cache_refresh", "applied"),
                                            taskEvent("sqlite_vacuum", "applied"),
                                            taskEvent("disk_verify", "attention")};
    checkWith(check);
    // The only report is for a task that was not picked, so it does not count as progress and the
    // error makes the whole run fail.
    engine_.enqueue({{{taskEvent("disk_verify", "applied")}}, failure()});
    store.run();
    store.waitUntilIdle();
    EXPECT_EQ(store.phase(), Phase::failedWith(OptimizeStore::runFailed));
    EXPECT_EQ(store.checked(), (Set{"cache_refresh", "sqlite_vacuum"})) << "the pick stays";
    EXPECT_EQ(store.runIds(), (std::vector<std::string>{"cache_refresh", "sqlite_vacuum"}));
    EXPECT_FALSE(store.task("disk_verify")->result) << "not selected: not counted";

    checkWith(check);
    engine_.enqueue(
        {{{taskEvent("sqlite_vacuum", "unchanged")}}, EngineError{EngineError::Refused{"no"}}});
    store.run();
    store.waitUntilIdle();
    // One report for a picked task is enough to end as done in spite of the error. The picked task
    // without a report becomes skipped, just as after a normal end.
    EXPECT_EQ(store.phase().kind, Phase::done);
    EXPECT_EQ(store.task("cache_refresh")->result, Outcome::skipped);
    EXPECT_EQ(store.task("sqlite_vacuum")->result, Outcome::unchanged);
}

TEST_F(OptimizeStoreTest, SamplersAreReadWhenAsked) {
    running_ = {"com.apple.Safari", "org.mozilla.firefox", "com.apple.mail"};
    auto& store = make();
    // The names come in a fixed order of the store's own: the set would put Safari before Mail,
    // and sorting by name would put Firefox first.
    EXPECT_EQ(store.openDatabaseApps(), (std::vector<QString>{"Mail", "Safari", "Firefox"}));
    running_.clear();
    EXPECT_TRUE(store.openDatabaseApps().empty()) << "sampled on every read";
    // There is no machine information until a check or a hand-off asks for it.
    EXPECT_FALSE(store.system());
    EXPECT_EQ(samples_, 0) << "construction samples nothing";
}

// ---- protect list

TEST_F(OptimizeStoreTest, ProtectListIsReadAsWritten) {
    auto& store = make();
    struct Case {
        std::string text;
        Set ids;
    };
    // In the second case a lone carriage return ends the comment, so `disk_verify` counts, and
    // vertical tab and form feed split lines too. The third case uses the UTF-8 forms of U+0085,
    // U+2028 and U+2029; its literals are split because the next letter would otherwise be read as
    // part of the hex escape. In the last case one invalid byte makes the whole file read as
    // empty, valid line included.
    for (const Case& c :
         {Case{"", {}},
          Case{"# Tovra header\n  cache_refresh \t\r\n\r\n#sqlite_vacuum\rdisk_verify\vx\fy",
               {"cache_refresh", "disk_verify", "x", "y"}},
          Case{"a\xc2\x85"
               "b\xe2\x80\xa8"
               "c\xe2\x80\xa9"
               "d",
               {"a", "b", "c", "d"}},
          Case{"Cache_Refresh\n", {"Cache_Refresh"}}, Case{"cache_refresh\n\xff\n", {}}}) {
        writeProtect(c.text);
        EXPECT_EQ(store.readProtected(), c.ids) << c.text;
    }
    // A missing file means that nothing is protected; it is not an error.
    fs::remove(dir_.path() / "conf/protect/optimize.list");
    EXPECT_TRUE(store.readProtected().empty());
}

TEST_F(OptimizeStoreTest, ProtectingAndReleasingRewriteTheFile) {
    const std::string header = OptimizeStore::protectHeader.toStdString();
    auto& store = make();

    store.setProtected("cache_refresh", true);
    EXPECT_EQ(protectText(), header + "\ncache_refresh\n") << "folders made, header first";
    EXPECT_EQ(store.protectedIds(), Set{"cache_refresh"});

    fs::remove(dir_.path() / "conf/protect/optimize.list");
    // Releasing an id writes the file even when there was none, leaving just the header.
    store.setProtected("cache_refresh", false);
    EXPECT_EQ(protectText(), header + "\n");

    // The last line has no line break. One must be added before the new id, or the two ids would
    // run together.
    writeProtect("sqlite_vacuum");
    store.setProtected("disk_verify", true);
    EXPECT_EQ(protectText(), "sqlite_vacuum\ndisk_verify\n") << "no header added";

    writeProtect(
        "# mine\r\n\r\n  cache_refresh \r\n#cache_refresh\r\nother_id\r\ncache_refresh\r\n");
    // Both lines with the id go, including the indented one, while the commented one stays. The
    // rewrite also drops the blank line and turns CRLF into LF.
    store.setProtected("cache_refresh", false);
    EXPECT_EQ(protectText(), "# mine\n#cache_refresh\nother_id\n");
    // Neither call may change an id outside the catalog: the first does not remove it, the second
    // does not add it twice. It still counts as protected because the file lists it.
    store.setProtected("other_id", false);
    store.setProtected("other_id", true);
    EXPECT_EQ(protectText(), "# mine\n#cache_refresh\nother_id\n") << "not a catalog id";
    EXPECT_EQ(store.protectedIds(), Set{"other_id"});
}

TEST_F(OptimizeStoreTest, ProtectingChangesThePickButReleasingDoesNotRestoreIt) {
    auto& store = make();
    checkWith({taskEvent("cache_refresh", "applied"), taskEvent("sqlite_vacuum", "applied")});
    QSignalSpy spy(&store, &OptimizeStore::changed);
    // Protecting unchecks the task at once, so it cannot slip into the next run.
    store.setProtected("cache_refresh", true);
    EXPECT_EQ(store.checked(), Set{"sqlite_vacuum"});
    EXPECT_FALSE(store.isPickable(*store.task("cache_refresh")));
    EXPECT_EQ(store.tasks(Group::recommended).size(), 2u) << "keeps its place and group";
    store.setProtected("cache_refresh", false);
    EXPECT_EQ(store.checked(), Set{"sqlite_vacuum"});
    EXPECT_TRUE(store.protectedIds().empty());
    // One signal for each call that took effect.
    EXPECT_EQ(spy.count(), 2);

    // A file that cannot be written changes nothing.
    fs::remove_all(dir_.path() / "conf");
    // A plain file in place of the folder makes creating `conf/protect` fail whatever the user's
    // permissions. The pick, the protected ids and the signal count must then all stay as they
    // were, so the change may only be applied once the file is written.
    base::writeFile(dir_.path() / "conf", "a file where the folder should be");
    store.setProtected("sqlite_vacuum", true);
    EXPECT_EQ(store.checked(), Set{"sqlite_vacuum"});
    EXPECT_TRUE(store.protectedIds().empty());
    EXPECT_EQ(spy.count(), 2);
}

// ---- samplers

TEST(OptimizeSamplers, MemoryUptimeAndDiskFromTheKernelFiles) {
    base::TempDir dir;
    const VolumeFacts volume{[] { return std::optional(platform::DiskSpace{400, 150, 100}); }, {}};
    // Used memory is the total less what is available: 16,000,000 - 12,000,000 = 4,000,000 kB,
    // times 1024 for bytes. MemFree is there to be ignored; using it would give a far higher
    // figure.
    base::writeFile(dir.path() / "meminfo",
                    "MemTotal:       16000000 kB\nMemFree:  100 kB\nMemAvailable:   "
                    "12000000 kB\n");
    base::writeFile(dir.path() / "uptime", "3600.52 12345.00\n");
    // The 7 is the physical memory to fall back on. It must not appear here, since the total can
    // be read from the file.
    auto info = OptimizeSamplers::systemInfo(q(dir.path()), 7, volume);
    EXPECT_EQ(info, (OptimizeStore::SystemInfo{4000000LL * 1024, 16000000LL * 1024, 3600.52,
                                               platform::DiskSpace{400, 150, 100}}));

    // Statistics that cannot be read: nothing used, the physical memory as total.
    fs::remove(dir.path() / "meminfo");
    // Without a function for the disk space there is no disk value at all, rather than one filled
    // with zeros.
    info = OptimizeSamplers::systemInfo(q(dir.path()), 7, VolumeFacts{{}, {}, {}});
    EXPECT_EQ(info.memoryUsed, 0);
    EXPECT_EQ(info.memoryTotal, 7);
    EXPECT_FALSE(info.disk);
    // A total alone says nothing of what is in use: as unread.
    base::writeFile(dir.path() / "meminfo", "MemTotal: 10 kB\n");
    // Both figures fall back together: the total becomes 7 and not 10 kB, so a total from one
    // source is never paired with usage from another.
    EXPECT_EQ(OptimizeSamplers::systemInfo(q(dir.path()), 7, {}).memoryUsed, 0);
    EXPECT_EQ(OptimizeSamplers::systemInfo(q(dir.path()), 7, {}).memoryTotal, 7);
}

TEST(OptimizeSamplers, MemoryReadsAndReadsAsHealthDoes) {
    // free -b: 25,270,337,536 total, 910,163,968 used (total less available).
    base::TempDir dir;
    // 24,678,064 - 23,789,232 = 888,832 kB, and times 1024 that is 910,163,968 bytes. The small
    // MemFree and Cached values would show up at once if either entered the sum.
    base::writeFile(dir.path() / "meminfo",
                    "MemTotal:       24678064 kB\nMemFree:  1000 kB\nMemAvailable:   23789232 kB\n"
                    "Cached: 5 kB\n");
    const auto info = OptimizeSamplers::systemInfo(q(dir.path()), 7, {});
    EXPECT_EQ(info.memoryUsed, 910'163'968);
    // The status tool's reading of the same kernel figures, as Health writes it.
    StatusSnapshot::Memory m;
    m.used = info.memoryUsed;
    m.total = info.memoryTotal;
    const HealthCard card = HealthCards::memoryCard(m, {});
    // Sizes are shown in decimal units: 910,163,968 bytes are 910.2 MB, and 25,270,337,536 bytes
    // are 25.27 GB. The Optimize meter below must give the same texts.
    EXPECT_EQ(card.value, "910.2 MB");
    EXPECT_EQ(card.valueNote, L::format("health.of", "25.27 GB"));
    EXPECT_EQ(OptimizeScreen::memoryMeter(info).value,
              L::format(QStringLiteral("optimize.memoryValue"), "910.2 MB", "25.27 GB"));
}

TEST(OptimizeSamplers, RunningAppsByTheirExecutable) {
    base::TempDir dir;
    const auto proc = dir.path();
    // Mimics a process folder whose `exe` is a symbolic link. The targets need not exist, so the
    // sampler has to read the link's text and not follow it.
    auto process = [&](const std::string& pid, const std::string& exe) {
        fs::create_directories(proc / pid);
        fs::create_symlink(exe, proc / pid / "exe");
    };
    // The `-esr` and `-bin` forms count as the app itself, but `firefox-helper` does not. Linux
    // adds " (deleted)" to the link when the program file has been removed, as after an update,
    // and the app still counts as running. `self` is not a process number and is passed over, so
    // no Brave appears.
    process("101", "/usr/lib/firefox-esr/firefox-esr");
    process("102", "/usr/lib/thunderbird/thunderbird-bin");
    process("103", "/usr/bin/firefox-helper");
    process("104", "/tmp/chromium (deleted)");
    process("self", "/usr/bin/brave");
    fs::create_directories(proc / "105");  // no executable to read
    // The folders belong to the user who runs the test, so this user id matches them all and the
    // next one up matches none.
    EXPECT_EQ(OptimizeSamplers::runningApps(q(proc), ::getuid()),
              (Set{"org.mozilla.firefox", "org.mozilla.Thunderbird", "org.chromium.Chromium"}));
    EXPECT_TRUE(OptimizeSamplers::runningApps(q(proc), ::getuid() + 1).empty())
        << "another user's programs";
}

TEST(OptimizeSamplers, MachineFactsTakeWhatIsReadable) {
    base::TempDir dir;
    const auto root = dir.path();
    EXPECT_EQ(MachineFacts::read(q(root)), MachineFacts{}) << "nothing readable";

    auto put = [&](const std::string& rel, const std::string& text) {
        fs::create_directories((root / rel).parent_path());
        base::writeFile(root / rel, text);
    };
    put("sys/class/dmi/id/sys_vendor", "LENOVO\n");
    put("sys/class/dmi/id/product_name", "ThinkPad X1\n");
    // The first model name is taken and later processors are ignored; the double space inside it
    // shrinks to one.
    put("proc/cpuinfo",
        "processor\t: 0\nmodel name\t: Intel(R) Core(TM)  i7-8650U\n"
        "processor\t: 1\nmodel name\t: other\n");
    put("proc/meminfo", "MemTotal:  2048 kB\nMemFree:  1024 kB\n");
    // Without a PRETTY_NAME the version is put together from NAME and VERSION. This copy is used
    // only while there is no `etc/os-release`.
    put("usr/lib/os-release", "NAME=\"Debian GNU/Linux\"\nVERSION=\"12 (bookworm)\"\n");
    const MachineFacts facts = MachineFacts::read(q(root));
    EXPECT_EQ(facts.model, "LENOVO ThinkPad X1");
    EXPECT_EQ(facts.processor, "Intel(R) Core(TM) i7-8650U");
    EXPECT_EQ(facts.memory, 2048 * 1024);
    EXPECT_EQ(facts.systemVersion, "Debian GNU/Linux 12 (bookworm)");

    // The file under `etc` now wins over the one under `usr/lib`. It tests a comment line, single
    // quotes and escaped double quotes, which lose their backslashes.
    put("etc/os-release", "# c\nPRETTY_NAME='Fedora \\\"Linux\\\" 40'\n");
    put("sys/class/dmi/id/sys_vendor", "Dell Inc.");
    put("sys/class/dmi/id/product_name", "To Be Filled By O.E.M.");
    const MachineFacts other = MachineFacts::read(q(root));
    EXPECT_EQ(other.systemVersion, "Fedora \"Linux\" 40");
    // The vendor is readable, but without a usable product name it is not shown on its own.
    EXPECT_FALSE(other.model) << "a placeholder is no model";
    // The vendor file still says "Dell Inc.", which is not literally the start of "Dell XPS 13",
    // so the repetition has to be noticed from less than the full vendor text.
    put("sys/class/dmi/id/product_name", "Dell XPS 13");
    EXPECT_EQ(MachineFacts::read(q(root)).model, "Dell XPS 13") << "the vendor is not repeated";
}

}  // namespace
}  // namespace tovra::kit
