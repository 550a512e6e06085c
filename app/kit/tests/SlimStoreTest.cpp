// The Slim store over a scripted engine and a clock moved by hand: rows from the dry run, the
// orders of the two lists and of the plan, the choice, expiry, the apply run's outcome and the
// close-app questions; and the real engine's answer on this system.

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "app/kit/engine/EngineReplies.h"
#include "app/kit/engine/ProcessEngine.h"
#include "app/kit/features/slim/SlimStore.h"
#include "app/kit/shared/Clock.h"
#include "app/kit/shared/L.h"
#include "app/kit/tests/support/EngineTesting.h"
#include "app/kit/tests/support/TraceFixtures.h"
#include "base/tests/ScopedEnv.h"
#include "base/tests/TempDir.h"

namespace tovra::kit {
namespace {

namespace fs = std::filesystem;
using testing::q;
using testing::slurp;
using SlimTestStore = SlimStore;
using SlimTestPhase = SlimStore::Phase;
using namespace testing::traces;

// Keeps the rows in the order given, so a comparison with a list of paths checks the order as well
// as which rows are there.
QStringList slimPathsOf(const std::vector<SlimTestStore::AppRow>& rows) {
    QStringList out;
    for (const auto& r : rows)
        out << r.path;
    return out;
}

// Five apps that can be slimmed, by Intel bytes 500 … 100, and one left alone.
std::vector<E> fiveApps() {
    // The apps arrive as e, a, c, b, d, neither by size nor by name, so a result that runs from
    // Alpha down to Echo shows that the store sorted it. The five savings add up to 1500. System's
    // 900 would be the largest of all, and it must stay out of every sum because that app cannot
    // be slimmed.
    return {slimItem({"/apps/e", "Echo", 100}),
            slimItem({"/apps/a", "Alpha", 500}),
            slimItem({"/apps/c", "Charlie", 300}),
            slimItem({"/apps/b", "Bravo", 400}),
            slimItem({"/apps/d", "Delta", 200}),
            slimItem({"/apps/s", "System", 900, {}, false, true, std::string("needs_admin")})};
}

// The store is given the engine, the clock and the quitter to work with, so it is declared after
// them. Members are destroyed in reverse order, which means the store goes first, while the
// objects it was given still exist. Keep it last when adding members.
class SlimStoreTest : public ::testing::Test {
  protected:
    SlimStoreTest() { renew(); }
    // Replaces the store alone. The engine with its queued scripts and recorded calls, the clock's
    // time and the plan folder all carry over, so a loop that renews the store must not leave an
    // unplayed script behind for the next case.
    void renew() { store = std::make_unique<SlimTestStore>(engine, q(plans()), clock, &quitter); }
    fs::path plans() const { return tmp.path() / "plans"; }
    // The script has to be queued before scan() starts the run that plays it. When the wait
    // returns, the run has ended, so phase and rows can be read directly. Leaving out the end
    // error makes the run end normally.
    void scanWith(std::vector<E> events, std::optional<EngineError> end = std::nullopt) {
        engine.enqueue(std::move(events), end);
        store->scan();
        store->waitUntilIdle();
    }
    // Brings the store from a finished scan into an apply run that stays open: the last argument
    // of enqueue keeps the run from ending after its events, and endSlimming() has to close it.
    // The ASSERT in here leaves this helper when it fails, not the test that called it.
    void startSlimming(std::vector<E> events) {
        scanWith(fiveApps());
        engine.enqueue(std::move(events), std::nullopt, true);
        store->slim();
        ASSERT_EQ(store->phase(), SlimTestPhase::of(SlimTestPhase::slimming));
        // The condition is never true, so this uses up its whole time allowance. That lets the
        // scripted events reach the store before the test looks at it or ends the run.
        testing::spinUntil([] { return false; }, 50);
    }
    // Ends the run that startSlimming() left open, with an error or without one, and then waits
    // until the store has dealt with that end. Without the first call the wait would have a run
    // that does not finish by itself.
    void endSlimming(std::optional<EngineError> end = std::nullopt) {
        engine.scripted.finishOpenRuns(end);
        store->waitUntilIdle();
    }

    base::TempDir tmp;
    TracePlanEngine engine{"slim"};
    FakeClock clock;
    TraceQuitter quitter;
    std::unique_ptr<SlimTestStore> store;
};

TEST_F(SlimStoreTest, TheDryRunMakesOneRowPerAppPath) {
    // Nine items make five rows. Three are dropped: one from another section, one without a path
    // and one that is provisional. The two items for /apps/a share one row.
    scanWith({
        slimItem({"/apps/x", "Other section", 1, {}, true, true, {}, false, "clean"}),
        slimItem({"", "No path"}),
        slimItem({"/apps/p", "Provisional", 1, {}, true, true, {}, false, "slim", true}),
        slimItem({"/apps/a", "Alpha", 100, 300}),
        slimItem({"/apps/u", "Unknown size", std::nullopt}),
        // Cannot be slimmed: a reason, or "other" without one; a reason on a slimmable app
        // means nothing; a default choice on an app left alone chooses nothing.
        slimItem({"/apps/n", "Needs admin", 50, {}, false, true, std::string("needs_admin")}),
        slimItem({"/apps/o", "No reason", 50, {}, false, true}),
        slimItem({"/apps/r", "Slimmable", 10, {}, true, false, std::string("ignored"), true}),
        // The same path again: replaces the row and moves it to the end; chosen before, its
        // path stays chosen but no longer counts.
        slimItem({"/apps/a", "Alpha", 100, 300, false, true, std::string("signed")}),
    });
    const auto& call = engine.lastCall();
    EXPECT_EQ(call.command, "slim");
    EXPECT_EQ(call.arguments, (QStringList{"--dry-run", "--plan-out", q(plans() / "slim.json")}));
    ASSERT_EQ(store->phase(), SlimTestPhase::of(SlimTestPhase::results));
    // apps() keeps the order of arrival, apart from the repeated path that moved to the end.
    // Sorting is left to candidates() and leftAlone().
    EXPECT_EQ(slimPathsOf(store->apps()),
              (QStringList{"/apps/u", "/apps/n", "/apps/o", "/apps/r", "/apps/a"}));
    const auto& rows = store->apps();
    EXPECT_EQ(rows[0].intelBytes, 0);
    EXPECT_EQ(rows[1].skipReason, "needs_admin");
    EXPECT_EQ(rows[2].skipReason, "other");
    EXPECT_EQ(rows[3].skipReason, std::nullopt);
    EXPECT_TRUE(rows[3].running);
    EXPECT_EQ(rows[4].skipReason, "signed");
    EXPECT_EQ(rows[4].itemId, "slim:Alpha");
    EXPECT_EQ(rows[4].bundleId, "org.example.Alpha");
    // Alpha's path was chosen when its first item came and remains in this set, though its row can
    // no longer be slimmed. Code that needs what will be slimmed has to read selectedApps(), which
    // leaves it out, and not this raw set.
    EXPECT_EQ(store->selected(), (std::set<QString>{"/apps/a", "/apps/u"}));
    EXPECT_EQ(slimPathsOf(store->selectedApps()), QStringList{"/apps/u"});
    // The one chosen app has an unknown size and adds 0. The 10 bytes found belong to /apps/r,
    // which can be slimmed but is not chosen; the 50, 50 and 100 bytes of the apps left alone do
    // not count.
    EXPECT_EQ(store->selectedBytes(), 0);
    EXPECT_EQ(store->foundBytes(), 10);
    // The unknown-size row has no Intel bytes and sorts after every row that has some.
    EXPECT_EQ(slimPathsOf(store->candidates()), (QStringList{"/apps/r", "/apps/u"}));
    EXPECT_EQ(store->scannedAt(), clock.now());
}

TEST_F(SlimStoreTest, ListsOrderBySavingThenNameAndThePlanByPath) {
    scanWith({
        slimItem({"/z/App 10", "App 10", 100}),
        slimItem({"/z/App 9", "App 9", 100}),
        slimItem({"/y/Same", "Same", 100}),
        slimItem({"/x/Same", "Same", 100}),
        slimItem({"/z/Zed", "Zed", 500}),
        slimItem({"/b/app", "app", 50}),
        slimItem({"/a/App", "App", 50}),
        slimItem({"/l/Left 10", "Left 10", 999, {}, false, true, std::string("system")}),
        slimItem({"/l/Left 9", "Left 9", 1, {}, false, true, std::string("system")}),
    });
    // More bytes first whatever the name; equal bytes by name, digit runs by value, the same
    // name by path; names differing only in letter case are not the same name.
    const QStringList candidates = slimPathsOf(store->candidates());
    // The seven candidates are checked in two steps. The first five have a fixed order: 500 bytes,
    // then the four rows with 100 bytes, where 9 comes before 10 and /x/Same before /y/Same.
    EXPECT_EQ(candidates.mid(0, 5),
              (QStringList{"/z/Zed", "/z/App 9", "/z/App 10", "/x/Same", "/y/Same"}));
    // Both of these hold 50 bytes and their names differ only in letter case. They are compared as
    // a set, so the test fixes that they come last but not which of them is first.
    EXPECT_EQ(QSet<QString>(candidates.begin() + 5, candidates.end()),
              (QSet<QString>{"/a/App", "/b/app"}));
    // Apps left alone are ordered by name and not by size: Left 9 with 1 byte stands before Left
    // 10 with 999.
    EXPECT_EQ(slimPathsOf(store->leftAlone()), (QStringList{"/l/Left 9", "/l/Left 10"}));

    // The plan lists the chosen rows by plain path order: "/B" before "/a".
    renew();
    // Each order gives a different list here. Arrival is a, B, c; by saving it is c (30), B (20),
    // a (10); by path it is B, a, c, as a capital letter has the lower character code.
    scanWith({slimItem({"/a/one", "One", 10}), slimItem({"/B/two", "Two", 20}),
              slimItem({"/c/three", "Three", 30})});
    QString error;
    const auto plan = store->writeSelectedPlan(&error);
    ASSERT_TRUE(plan) << error.toStdString();
    // The chosen rows go into a file of their own beside slim.json, the one the dry run was asked
    // to write, so writing a choice does not overwrite the engine's plan.
    EXPECT_EQ(*plan, q(plans() / "slim-selected.json"));
    // Both sides are parsed before they are compared, so spacing and the order of keys do not
    // matter. The order inside the "selected" array does, and that is what this check is about.
    EXPECT_EQ(nlohmann::json::parse(slurp(plan->toStdString())),
              nlohmann::json::parse(
                  R"({"v":1,"command":"slim","run":"r_1a","createdAt":"2027-01-15T08:00:00Z",
                      "engineVersion":"9.9","selected":[{"id":"slim:Two","path":"/B/two"},
                      {"id":"slim:One","path":"/a/one"},{"id":"slim:Three","path":"/c/three"}]})"));
    EXPECT_EQ(slimPathsOf(store->selectedApps()), (QStringList{"/c/three", "/B/two", "/a/one"}));
}

TEST(SlimRows, TheSizeAfterSlimmingIsNeverBelowNothing) {
    SlimTestStore::AppRow row;
    row.intelBytes = 150;
    // Without the app's own size there is nothing to subtract from, so the answer is no value, not
    // 0. Then 100 − 150 would be −50 and is held at 0, and 400 − 150 gives 250.
    EXPECT_EQ(row.slimBytes(), std::nullopt);
    row.appBytes = 100;
    EXPECT_EQ(row.slimBytes(), 0);
    row.appBytes = 400;
    EXPECT_EQ(row.slimBytes(), 250);
}

TEST_F(SlimStoreTest, ADryRunEndsByHowTheEngineEnded) {
    struct Case {
        const char* name;
        std::optional<EngineError> end;
        SlimTestPhase phase;
    };
    // Status 4 is the one ending in this table that becomes "unsupported"; the other four all read
    // as "scan". A refusal is also "scan" here, while the same refusal of an apply run reads as
    // "expired".
    const Case cases[] = {
        {"nothing to slim here", traceFailed(4), SlimTestPhase::failedWith("unsupported")},
        {"disk full", EngineError{EngineError::DiskFull{}}, SlimTestPhase::failedWith("scan")},
        {"refused", traceRefused(), SlimTestPhase::failedWith("scan")},
        {"another status", traceFailed(1), SlimTestPhase::failedWith("scan")},
        {"not found", EngineError{EngineError::NotFound{"/x"}}, SlimTestPhase::failedWith("scan")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        renew();
        scanWith({slimItem({"/apps/a", "Alpha"})}, c.end);
        EXPECT_EQ(store->phase(), c.phase);
        EXPECT_EQ(store->apps().size(), 1u);  // what arrived stays
        // A scan that ended in an error has no time of its own, even though its row is kept, so
        // its age cannot be worked out from scannedAt().
        EXPECT_EQ(store->scannedAt(), std::nullopt);
    }
    // A scan stopped by hand is not a failure. With rows already in, it ends in results; with
    // none, it goes back to idle. The wait before stop() gives the rows time to arrive, since the
    // outcome depends on them.
    for (const bool rows : {false, true}) {
        renew();
        engine.enqueue(rows ? fiveApps() : std::vector<E>{}, std::nullopt, true);
        store->scan();
        testing::spinUntil([] { return false; }, 50);
        store->stop();
        store->waitUntilIdle();
        EXPECT_EQ(store->phase(),
                  SlimTestPhase::of(rows ? SlimTestPhase::results : SlimTestPhase::idle));
    }
}

TEST_F(SlimStoreTest, OnlyAppsThatCanBeSlimmedAreChosenAndOnlyInResults) {
    scanWith(fiveApps());
    ASSERT_EQ(store->selectedApps().size(), 5u);
    store->toggleAll();  // all chosen: none
    EXPECT_TRUE(store->selected().empty());
    EXPECT_FALSE(store->canSlim());
    store->toggle("/apps/b");
    store->toggleAll();  // one chosen: all
    EXPECT_EQ(store->selectedApps().size(), 5u);
    // Toggling an app left alone, or a path that has no row, changes nothing, so the choice still
    // holds its five paths and the bytes are 100 + 500 + 300 + 400 + 200 = 1500.
    store->toggle("/apps/s");  // left alone
    store->toggle("/apps/none");
    EXPECT_EQ(store->selected().size(), 5u);
    EXPECT_EQ(store->selectedBytes(), 1500);

    // The same store scans again and the run is held open, so the two toggles below fall into the
    // scanning phase. They must have no effect, and the earlier choice must be gone as well.
    engine.enqueue({}, std::nullopt, true);
    store->scan();
    store->toggle("/apps/a");
    store->toggleAll();
    EXPECT_TRUE(store->selected().empty());
    store->stop();
    store->waitUntilIdle();
    store->toggleAll();  // no candidates: nothing changes
    EXPECT_TRUE(store->selected().empty());
}

TEST_F(SlimStoreTest, SlimmingIsRefusedOnResultsOlderThan900Seconds) {
    for (const qint64 age : {900, 901}) {
        renew();
        scanWith(fiveApps());
        clock.set(store->scannedAt()->addSecs(age));
        // At 901 seconds the store has to refuse without starting a run. A script queued for that
        // case would stay in the engine, which outlives renew(), and would be played by the next
        // scan instead.
        if (age == 900)
            engine.enqueue({traceSummary(0)});
        store->slim();
        // Read before the wait, because slim() settles the phase before it returns. An age of
        // exactly 900 seconds is still accepted; 901 is the first that is refused.
        EXPECT_EQ(store->phase(), age == 900 ? SlimTestPhase::of(SlimTestPhase::slimming)
                                             : SlimTestPhase::failedWith("expired"));
        store->waitUntilIdle();
    }
    renew();
    // These results are fresh, so the failure has nothing to do with their age: without a plan
    // from the dry run there is nothing to derive the chosen plan from, and slim() ends in "slim"
    // at once.
    engine.leavesPlan = false;
    scanWith(fiveApps());
    store->slim();
    EXPECT_EQ(store->phase(), SlimTestPhase::failedWith("slim"));
}

// Chosen: Alpha, Bravo, Charlie, Delta, Echo (candidates order).
TEST_F(SlimStoreTest, AnApplyRunEndsByWhatItDidAndHowTheEngineEnded) {
    // Bravo (400) and Delta (200) are slimmed, Alpha is skipped, and Charlie and Echo are not
    // mentioned. Without a summary the saving is therefore 600 and the progress 2 / 5 = 0.4, as a
    // skipped app does not move it.
    const std::vector<E> twoAndOne = {traceRemoved("slim", "/apps/b"),
                                      traceRemoved("slim", "/apps/d"),
                                      traceSkipped("/apps/a", "busy:Alpha")};
    auto with = [&](std::vector<E> tail) {
        std::vector<E> all = twoAndOne;
        all.insert(all.end(), tail.begin(), tail.end());
        return all;
    };
    struct Case {
        const char* name;
        std::vector<E> events;
        std::optional<EngineError> end;
        SlimTestPhase phase;
        std::optional<QString> interruption;
        QStringList notReached;
        qint64 saved;
        double progress;
    };
    // A summary's figure wins over the sum of the rows: 7 in the first case, not 600. An
    // uncancelled summary also completes the run, so a later error changes nothing. Without one,
    // an error after some work gives done with an interruption, and an error before any work gives
    // a failure.
    const Case cases[] = {
        {"complete",
         with({traceSummary(7)}),
         std::nullopt,
         SlimTestPhase::of(SlimTestPhase::done),
         std::nullopt,
         {},
         7,
         1.0},
        {"refused part-way",
         with({}),
         traceRefused(),
         SlimTestPhase::of(SlimTestPhase::done),
         QString("expired"),
         {"/apps/c", "/apps/e"},
         600,
         0.4},
        {"refused at once",
         {},
         traceRefused(),
         SlimTestPhase::failedWith("expired"),
         std::nullopt,
         {},
         0,
         0},
        {"failed with nothing done",
         {},
         traceFailed(1),
         SlimTestPhase::failedWith("slim"),
         std::nullopt,
         {},
         0,
         0},
        {"failed after its summary",
         with({traceSummary(9)}),
         traceFailed(1),
         SlimTestPhase::of(SlimTestPhase::done),
         std::nullopt,
         {},
         9,
         1.0},
        {"failed part-way",
         with({}),
         traceFailed(1),
         SlimTestPhase::of(SlimTestPhase::done),
         QString("slim"),
         {"/apps/c", "/apps/e"},
         600,
         0.4},
        // Interrupted (exit 130 after a cancelled summary): told as stopped, with what was left.
        {"stopped",
         with({traceSummary(600, true)}),
         std::nullopt,
         SlimTestPhase::of(SlimTestPhase::done),
         QString("stopped"),
         {"/apps/c", "/apps/e"},
         600,
         0.4},
        {"stopped before anything",
         {traceSummary(0, true)},
         std::nullopt,
         SlimTestPhase::of(SlimTestPhase::done),
         QString("stopped"),
         {"/apps/a", "/apps/b", "/apps/c", "/apps/d", "/apps/e"},
         0,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        renew();
        startSlimming(c.events);
        endSlimming(c.end);
        EXPECT_EQ(store->phase(), c.phase);
        EXPECT_EQ(store->interruption(), c.interruption);
        EXPECT_EQ(store->notReached(), c.notReached);
        EXPECT_EQ(store->savedBytes(), c.saved);
        EXPECT_DOUBLE_EQ(store->progress(), c.progress);
        // The cases built with with() hold at least three events and the others at most one, so
        // the count tells whether two apps were slimmed. Then 6 − 2 = 4 rows and 5 − 2 = 3 chosen
        // paths remain; skipped Alpha is one of them.
        const bool some = c.events.size() >= 3;
        EXPECT_EQ(slimPathsOf(store->slimmed()),
                  some ? (QStringList{"/apps/b", "/apps/d"}) : QStringList{});
        // Slimmed rows leave the lists and the choice; the others stay chosen.
        EXPECT_EQ(store->apps().size(), some ? 4u : 6u);
        EXPECT_EQ(store->selected().size(), some ? 3u : 5u);
    }
}

TEST_F(SlimStoreTest, ProgressSkipsAndQuestionsOfAnApplyRun) {
    startSlimming({traceProgress(1, 5, "Alpha"), traceRemoved("slim", "/elsewhere"),
                   traceSkipped("/apps/c", "busy:Charlie"),
                   traceSkipped("/other/Thing.app", "failed"),
                   traceNeed("close_app", "slim:Bravo", "Bravo"), traceNeed("disk", "q9", "?")});
    ASSERT_TRUE(testing::spinUntil([&] { return store->closePrompt().has_value(); }, 120000));
    EXPECT_EQ(store->currentApp(), "Alpha");
    // An unchosen path is not slimmed but moves the share: (0 slimmed + 0 skipped) / 5 then
    // skips leave it as it was.
    EXPECT_DOUBLE_EQ(store->progress(), 0.0);
    // The first skip is for a chosen row and takes that row's name, and "busy:Charlie" becomes the
    // reason "in_use". The second path has no row, so its last component serves as the name and
    // its reason is kept as it came.
    ASSERT_EQ(store->skipped().size(), 2u);
    EXPECT_EQ(store->skipped()[0].name, "Charlie");
    EXPECT_EQ(store->skipped()[0].reason, "in_use");
    EXPECT_EQ(store->skipped()[1].name, "Thing.app");
    EXPECT_EQ(store->skipped()[1].reason, "failed");
    // The question carries no bundle id. It is found through the question's id, which equals the
    // item id of the chosen row.
    EXPECT_EQ(store->closePrompt(),
              (SlimTestStore::ClosePrompt{"slim:Bravo", "Bravo", QString("org.example.Bravo")}));
    const auto replies = engine.lastCall().replies;
    // A question of a kind other than close_app is answered with "skip" without being shown, so
    // the engine does not wait for an answer nobody was asked for.
    EXPECT_EQ(replies->sent(), QStringList{"q9=skip"});
    store->answerClosePrompt(true);
    store->answerClosePrompt(true);  // nothing pending: nothing more
    EXPECT_EQ(replies->sent(), (QStringList{"q9=skip", "slim:Bravo=retry"}));
    EXPECT_EQ(quitter.asked, QStringList{"org.example.Bravo"});

    engine.scripted.finishOpenRuns();
    store->waitUntilIdle();
    EXPECT_EQ(store->closePrompt(), std::nullopt);
    EXPECT_EQ(store->currentApp(), std::nullopt);
}

TEST_F(SlimStoreTest, AQuestionForAnAppNotChosenQuitsNothingAndStillRetries) {
    startSlimming({traceNeed("close_app", "slim:Nobody", "Nobody")});
    ASSERT_TRUE(testing::spinUntil([&] { return store->closePrompt().has_value(); }, 120000));
    EXPECT_EQ(store->closePrompt()->bundleId, std::nullopt);
    store->answerClosePrompt(true);
    // With no matching row there is no bundle id and so no app to quit, yet the reply must still
    // go out: the engine's question would otherwise stay open.
    EXPECT_TRUE(quitter.asked.isEmpty());
    EXPECT_EQ(engine.lastCall().replies->sent(), QStringList{"slim:Nobody=retry"});
    endSlimming();
}

TEST_F(SlimStoreTest, LeavingTheDoneStateShowsWhatIsLeftWhileItIsFresh) {
    startSlimming({traceRemoved("slim", "/apps/a"), traceSummary(500)});
    endSlimming();
    ASSERT_EQ(store->phase(), SlimTestPhase::of(SlimTestPhase::done));
    store->dismissDone();
    EXPECT_EQ(store->phase(), SlimTestPhase::of(SlimTestPhase::results));
    EXPECT_FALSE(store->selected().count("/apps/a"));
    clock.advance(901);
    // The phase is already results here, so age alone decides: 901 seconds after the scan the
    // remaining rows are no longer offered and the store goes to idle.
    store->dismissDone();
    EXPECT_EQ(store->phase(), SlimTestPhase::of(SlimTestPhase::idle));
}

TEST(SlimSkipText, AReasonWithoutAWordOfItsOwnReadsAsOther) {
    EXPECT_EQ(SlimTestStore::skipText("needs_admin"), L::text("slim.skip.needs_admin"));
    // Shows that this reason has a text of its own. If the check above compared a mere fallback,
    // both lines could not hold.
    EXPECT_NE(SlimTestStore::skipText("needs_admin"), L::text("slim.skip.other"));
    EXPECT_EQ(SlimTestStore::skipText("a_word_from_a_newer_engine"), L::text("slim.skip.other"));
}

TEST(SlimRealEngine, TheEngineOnThisSystemSaysSlimmingIsUnsupported) {
    base::TempDir tmp;
    // The engine runs in a home of its own: its records of the run stay out of the real one.
    base::ScopedEnv home("HOME", tmp.path().string());
    // Setting HOME alone would not be enough: where the XDG variables are set, they take
    // precedence over the folders under HOME. All of them are declared before the engine, so they
    // are restored after the engine and the store are gone.
    base::ScopedEnv state("XDG_STATE_HOME", (tmp.path() / "state").string());
    base::ScopedEnv data("XDG_DATA_HOME", (tmp.path() / "data").string());
    base::ScopedEnv config("XDG_CONFIG_HOME", (tmp.path() / "config").string());
    base::ScopedEnv cache("XDG_CACHE_HOME", (tmp.path() / "cache").string());
    ProcessEngine engine(QStringLiteral(TOVRA_REAL_ENGINE_DIR), std::nullopt);
    FakeClock clock;
    SlimTestStore store(engine, q(tmp.path() / "plans"), clock);
    store.scan();
    store.waitUntilIdle();
    // The real engine has to end in the phase that status 4 leads to in the scripted cases, and
    // without having delivered a row.
    EXPECT_EQ(store.phase(), SlimTestPhase::failedWith("unsupported"));
    EXPECT_TRUE(store.apps().empty());
}

}  // namespace
}  // namespace tovra::kit
