// The Privacy store over a scripted engine and a clock moved by hand: how the dry run's events
// become apps and options, the default choice, toggles, the selected plan, expiry, the outcome
// of removal runs, the close-app questions and the hand-over of a Smart Scan result.

#include <gtest/gtest.h>

#include <QDateTime>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "app/kit/engine/EngineReplies.h"
#include "app/kit/features/privacy/PrivacyStore.h"
#include "app/kit/shared/Clock.h"
#include "app/kit/tests/support/EngineTesting.h"
#include "app/kit/tests/support/TraceFixtures.h"
#include "base/tests/TempDir.h"

namespace tovra::kit {
namespace {

namespace fs = std::filesystem;
using testing::q;
using testing::slurp;
using PrivacyTestStore = PrivacyStore;
using PrivacyTestPhase = PrivacyStore::Phase;
using namespace testing::traces;

// Firefox with history (rows) and cookies (review), Chromium with a cache folder.
std::vector<E> twoBrowsers() {
    // By the engine's defaults, history and cache start out chosen; the trailing false on cookies
    // leaves them unchosen. Many expectations below rest on this split, so a change here shifts
    // selections, counts and plans in several tests.
    return {privacySection("privacy_firefox", "Firefox", "/nowhere/firefox.desktop", true),
            optionItem({"privacy_firefox", "firefox.history", 3, 12}),
            optionItem({"privacy_firefox", "firefox.cookies", 5, {}, "review", false}),
            privacySection("privacy_chromium", "Chromium"),
            optionItem({"privacy_chromium", "chromium.cache", 7})};
}

// Builds a store over a scripted engine, a plan directory inside a temporary one, a hand-moved
// clock and a quitter that records whom it was asked to close. A test queues a run's events first
// and starts the run afterwards. Table tests replace the store in each round but keep the other
// objects, so the clock, the plan files and the recorded calls carry over between rounds.
class PrivacyStoreTest : public ::testing::Test {
  protected:
    // The change counter is connected to this first store alone. A test that replaces the store no
    // longer counts its signals and must connect again if it needs them.
    PrivacyStoreTest() {
        store = std::make_unique<PrivacyTestStore>(engine, q(plans()), clock, &quitter);
        QObject::connect(store.get(), &PrivacyTestStore::changed, [this] { ++changes; });
    }
    fs::path plans() const { return tmp.path() / "plans"; }
    // The script has to be queued before scan() starts the run. On return the store is idle, so
    // its phase and apps can be checked directly. Without an error the run ends normally.
    void scanWith(std::vector<E> events, std::optional<EngineError> end = std::nullopt) {
        engine.enqueue(std::move(events), end);
        store->scan();
        store->waitUntilIdle();
    }
    // Scans the two browsers, then starts a removal of what is selected, kept open.
    void startRemoval(std::vector<E> events) {
        scanWith(twoBrowsers());
        // The open run holds the store in the removing phase until endRemoval() closes it, which
        // lets a test look at the state in between and choose how the run ends.
        engine.enqueue(std::move(events), std::nullopt, true);
        store->remove();
        // A fatal assertion in a helper returns from the helper only; the calling test carries on
        // after it.
        ASSERT_EQ(store->phase(), PrivacyTestPhase::of(PrivacyTestPhase::removing));
        // The condition is never true, so this waits out its whole limit. That gives the queued
        // events time to reach the store before the run is ended.
        testing::spinUntil([&] { return false; }, 50);
    }
    // Closes the run that startRemoval() left open, then waits for the store to settle. Passing an
    // error makes the run fail after its events have already been handled.
    void endRemoval(std::optional<EngineError> end = std::nullopt) {
        engine.scripted.finishOpenRuns(end);
        store->waitUntilIdle();
    }
    // Flattens the options in app order and then option order, so comparisons against this list
    // also check the ordering.
    QStringList optionIds() const {
        QStringList ids;
        for (const auto& a : store->apps())
            for (const auto& o : a.options)
                ids << o.id;
        return ids;
    }

    base::TempDir tmp;
    TracePlanEngine engine{"privacy"};
    FakeClock clock;
    TraceQuitter quitter;
    // Declared after the directory, engine, clock and quitter it is built from, so it is destroyed
    // before them. Keep that order.
    std::unique_ptr<PrivacyTestStore> store;
    int changes = 0;
};

TEST_F(PrivacyStoreTest, TheDryRunTurnsPrivacySectionsAndItemsIntoAppsWithOptions) {
    scanWith({
        privacySection("other", "Not ours", {}, {}, "clean"),
        privacySection("privacy_firefox", "Firefox", "/i/firefox.desktop", true),
        optionItem({"privacy_firefox", "firefox.history", 3, 12}),
        optionItem({"privacy_firefox", "firefox.cookies", 5, {}, "review", true, false}),
        optionItem({"privacy_firefox", "firefox.session", 2, {}, "review", true, true, true}),
        optionItem({"privacy_nobody", "nobody.history", 1}),
        traceProgress(1, 4, "Chromium"),
        privacySection("privacy_firefox", "Renamed", {}, false),  // known: only the progress line
        optionItem({"privacy_firefox", "firefox.history", 4, 0, "review", false}),
        privacySection("privacy_empty", "Empty"),
        traceProgress(2),
    });
    const auto& call = engine.lastCall();
    EXPECT_EQ(call.command, "privacy");
    EXPECT_EQ(call.arguments,
              (QStringList{"--dry-run", "--plan-out", q(plans() / "privacy.json")}));
    // A dry run has nothing to ask, so it gets no reply channel; removal runs have one, as the
    // close-app test shows.
    EXPECT_EQ(call.replies, nullptr);
    EXPECT_EQ(store->phase(), PrivacyTestPhase::of(PrivacyTestPhase::results));

    // One app: the other group, the provisional item, the item without an app and the app
    // without items are all gone; a repeated item replaced its option at the end of the list.
    ASSERT_EQ(store->apps().size(), 1u);
    // The later section with the same id said "Renamed" and not running, yet title, icon and
    // running state are still those of the first one.
    const auto& firefox = store->apps()[0];
    EXPECT_EQ(firefox.title, "Firefox");
    EXPECT_EQ(firefox.icon, "/i/firefox.desktop");
    EXPECT_TRUE(firefox.running);
    EXPECT_EQ(optionIds(), (QStringList{"firefox.cookies", "firefox.history"}));
    // These values come from the repeated item, which replaced the first one's 3 entries and 12
    // rows. Its default was off, but the id had been chosen when the first item arrived and stays
    // chosen.
    EXPECT_EQ(firefox.options[1].count, 4);
    EXPECT_EQ(firefox.options[1].rows, 0);
    EXPECT_EQ(firefox.options[1].risk, "review");
    // Chosen by the engine's default when it can be chosen; risk plays no part.
    EXPECT_EQ(store->selected(), (std::set<QString>{"firefox.history"}));
    // Traces are rows where the engine counted rows, else entries: 5 + 4.
    EXPECT_EQ(store->foundTraces(), 9);
    // Cookies add 5 to the found traces but cannot be chosen, so only history counts here. Its
    // rows are 0, which falls back to its 4 entries.
    EXPECT_EQ(store->selectedTraces(), 4);
    EXPECT_EQ(store->scanDone(), 2);
    EXPECT_EQ(store->scanTotal(), 4);  // a progress line without a total keeps it
    // Progress and sections named an app while the scan ran; once it has ended, no app is current.
    EXPECT_EQ(store->currentApp(), std::nullopt);
    EXPECT_EQ(store->scannedAt(), clock.now());
    EXPECT_FALSE(store->stoppedEarly());
}

TEST_F(PrivacyStoreTest, AStoppedScanEndsIdleWithNothingAndInResultsWithWhatItFound) {
    for (const bool foundSomething : {false, true}) {
        // A fresh store in each round keeps the results of one round from deciding the phase of
        // the next.
        store = std::make_unique<PrivacyTestStore>(engine, q(plans()), clock, &quitter);
        std::vector<E> events;
        if (foundSomething)
            events = twoBrowsers();
        // The run must still be open when stop() is called, otherwise the scan would end by itself
        // and would not count as stopped early.
        engine.enqueue(events, std::nullopt, true);
        store->scan();
        // Lets the queued events arrive before the stop. Without this wait the second round could
        // be stopped before any app was known and end idle like the first.
        testing::spinUntil([&] { return false; }, 50);
        store->stop();
        store->waitUntilIdle();
        EXPECT_TRUE(store->stoppedEarly());
        EXPECT_EQ(store->phase(), PrivacyTestPhase::of(foundSomething ? PrivacyTestPhase::results
                                                                      : PrivacyTestPhase::idle));
        // A scan time exists only together with results: a scan stopped empty-handed leaves none.
        EXPECT_EQ(store->scannedAt().has_value(), foundSomething);
        EXPECT_EQ(store->apps().size(), foundSomething ? 2u : 0u);
    }
}

TEST_F(PrivacyStoreTest, AFailedScanKeepsWhatArrivedAndEndsInTheScanFailure) {
    // Different kinds of error lead to the same scan failure. A refusal is no exception here,
    // whereas during a removal it is reported as expired.
    for (const EngineError& error :
         {traceRefused(), traceFailed(1), EngineError{EngineError::DiskFull{}},
          EngineError{EngineError::NotFound{"/x/tovra"}}}) {
        store = std::make_unique<PrivacyTestStore>(engine, q(plans()), clock, &quitter);
        scanWith(twoBrowsers(), error);
        EXPECT_EQ(store->phase(), PrivacyTestPhase::failedWith("scan"))
            << debugText(error).toStdString();
        EXPECT_EQ(store->apps().size(), 2u);
        // The apps that arrived are kept, but a failed scan gets no time, so it does not pass for
        // a completed one.
        EXPECT_EQ(store->scannedAt(), std::nullopt);
    }
}

TEST_F(PrivacyStoreTest, TogglesActInResultsOnlyAndAnAppTogglesWhatTheEngineChoseOrNone) {
    scanWith(twoBrowsers());
    // Cookies are missing because the engine did not choose them. This default set is what
    // toggling an app brings back.
    ASSERT_EQ(store->selected(), (std::set<QString>{"firefox.history", "chromium.cache"}));
    store->toggleApp("privacy_firefox");  // what the engine chose is in: the app goes out
    EXPECT_EQ(store->selected(), (std::set<QString>{"chromium.cache"}));
    store->toggleApp("privacy_firefox");  // back in, without the option held for review
    EXPECT_EQ(store->selected(), (std::set<QString>{"firefox.history", "chromium.cache"}));
    store->toggleOption("firefox.cookies");  // only its own tick takes it in
    EXPECT_EQ(store->selected(),
              (std::set<QString>{"firefox.history", "firefox.cookies", "chromium.cache"}));
    store->toggleApp("privacy_firefox");  // all chosen: none
    EXPECT_EQ(store->selected(), (std::set<QString>{"chromium.cache"}));
    store->toggleOption("chromium.cache");
    EXPECT_TRUE(store->selected().empty());
    EXPECT_FALSE(store->canRemove());
    // Unknown ids must be ignored without a changed signal, so the count is taken after the last
    // real toggle.
    const int before = changes;
    store->toggleOption("nobody.offers.this");
    store->toggleApp("privacy_nobody");
    EXPECT_EQ(changes, before);

    engine.enqueue({}, std::nullopt, true);
    // The selection is already empty at this point, so the check below shows that a toggle during
    // a scan adds nothing.
    store->scan();
    store->toggleOption("firefox.history");
    EXPECT_TRUE(store->selected().empty());
    // Ends the run that was kept open, so that the store is idle before the fixture is torn down.
    store->stop();
    store->waitUntilIdle();
}

TEST_F(PrivacyStoreTest, TheSelectedPlanListsTheChosenIdsAscendingAndKeepsTheDryRunsHeader) {
    scanWith(twoBrowsers());
    // Adds a third id after the defaults. The plan must still list it in the middle, because the
    // order follows the ids and not the order of choosing.
    store->toggleOption("firefox.cookies");
    QString error;
    const auto written = store->writeSelectedPlan(&error);
    ASSERT_TRUE(written) << error.toStdString();
    // The selection goes to a file of its own beside the dry run's privacy.json.
    EXPECT_EQ(*written, q(plans() / "privacy-selected.json"));
    const auto plan = nlohmann::json::parse(slurp(written->toStdString()));
    // Comparing parsed JSON ignores spacing and key order, while the order of the selected array
    // still counts. The run, time and version fields are the ones from the dry run's plan.
    EXPECT_EQ(plan,
              nlohmann::json::parse(
                  R"({"v":1,"command":"privacy","run":"r_1a","createdAt":"2027-01-15T08:00:00Z",
                            "engineVersion":"9.9","selected":[{"id":"chromium.cache"},
                            {"id":"firefox.cookies"},{"id":"firefox.history"}]})"));
}

TEST_F(PrivacyStoreTest, WithoutADryRunPlanTheRemovalFailsBeforeAnyRun) {
    // The engine then leaves no plan file behind. The scan still ends in results, so the lack
    // shows up only when a plan is to be written.
    engine.leavesPlan = false;
    scanWith(twoBrowsers());
    ASSERT_EQ(store->phase(), PrivacyTestPhase::of(PrivacyTestPhase::results));
    QString error;
    EXPECT_FALSE(store->writeSelectedPlan(&error));
    EXPECT_EQ(error, "no plan");
    // The count is taken before remove() and compared afterwards, which proves that the failure
    // came without starting the engine.
    const auto runs = engine.scripted.calls.size();
    store->remove();
    EXPECT_EQ(store->phase(), PrivacyTestPhase::failedWith("remove"));
    EXPECT_EQ(engine.scripted.calls.size(), runs);
}

TEST_F(PrivacyStoreTest, ResultsExpireAfterExactly900Seconds) {
    struct Case {
        qint64 ms;
        bool expired;
    };
    // Exactly 900 seconds is still fresh. The second case is half a second over: a comparison in
    // whole seconds would cut 900.5 down to 900 and miss it.
    for (const Case c : {Case{900'000, false}, Case{900'500, true}}) {
        store = std::make_unique<PrivacyTestStore>(engine, q(plans()), clock, &quitter);
        scanWith(twoBrowsers());
        // Set relative to this round's scan time, because the clock is shared and the previous
        // round has already moved it.
        clock.set(store->scannedAt()->addMSecs(c.ms));
        // A script is queued only for the round that is expected to start a removal run.
        if (!c.expired)
            engine.enqueue({traceSummary(0)});
        store->remove();
        // Checked before waiting, so the expiry has to be decided inside remove() itself and not
        // when a run ends.
        EXPECT_EQ(store->phase().kind == PrivacyTestPhase::failed, c.expired) << c.ms;
        if (c.expired)
            EXPECT_EQ(store->phase(), PrivacyTestPhase::failedWith("expired"));
        store->waitUntilIdle();
    }
    // A result handed over without a time never expires.
    store = std::make_unique<PrivacyTestStore>(engine, q(plans()), clock, &quitter);
    // A removal needs a plan file to build its selection from; without one it would fail with
    // "remove" before the expiry rule could be seen.
    std::ofstream(plans() / "smart-privacy.json")
        << R"({"v":1,"command":"privacy","run":"r_1","createdAt":"x","engineVersion":"1","selected":[]})";
    const auto events = twoBrowsers();
    store->adopt(QList<E>(events.begin(), events.end()), q(plans() / "smart-privacy.json"),
                 std::nullopt);
    // The clock moves in seconds, so this is more than a hundred times the 900-second limit.
    clock.advance(100'000);
    EXPECT_FALSE(store->isExpired());
    engine.enqueue({traceSummary(0)});
    store->remove();
    EXPECT_EQ(store->phase(), PrivacyTestPhase::of(PrivacyTestPhase::removing));
    store->waitUntilIdle();
}

// How a removal ends, by what the engine reported and how its run ended. Firefox (2 options,
// history chosen) and Chromium (cache chosen) are wanted; only Firefox gets a removal.
TEST_F(PrivacyStoreTest, ARemovalEndsByWhatWasClearedAndHowTheRunEnded) {
    struct Case {
        const char* name;
        std::vector<E> events;
        // How the run itself ends, apart from its events; empty means a normal end.
        std::optional<EngineError> end;
        PrivacyTestPhase phase;
        // Why a removal that reached the done phase was cut short; empty when it was not, and also
        // when it ended in a failure phase.
        std::optional<QString> interruption;
        // One of the two wanted apps cleared gives 0.5. A run that delivered an uncancelled
        // summary counts as 1.0, even though Chromium got no removal event.
        double progress;
        // Titles of the wanted apps without a removal, listed only when the run was interrupted.
        QStringList notReached;
    };
    const E firefoxCleared[] = {privacySection("privacy_firefox", "Firefox"),
                                traceRemoved("privacy_firefox", "/h/places.sqlite"),
                                traceSectionEnd("privacy_firefox")};
    auto with = [&](std::vector<E> tail) {
        std::vector<E> all(std::begin(firefoxCleared), std::end(firefoxCleared));
        all.insert(all.end(), tail.begin(), tail.end());
        return all;
    };
    // An uncancelled summary settles the outcome, even if the run fails afterwards. Without one,
    // the result depends on what was cleared: a refusal after Firefox gives done with the
    // interruption "expired", a refusal before anything gives the failure "expired", and another
    // error before anything gives the failure "engine". A cancelled summary leads to done with
    // "stopped", whether or not something was cleared.
    const Case cases[] = {
        {"complete",
         with({traceSummary(10)}),
         std::nullopt,
         PrivacyTestPhase::of(PrivacyTestPhase::done),
         std::nullopt,
         1.0,
         {}},
        {"refused at once",
         {},
         traceRefused(),
         PrivacyTestPhase::failedWith("expired"),
         std::nullopt,
         0.0,
         {}},
        {"refused part-way",
         with({}),
         traceRefused(),
         PrivacyTestPhase::of(PrivacyTestPhase::done),
         QString("expired"),
         0.5,
         {"Chromium"}},
        {"failed after its summary",
         with({traceSummary(10)}),
         traceFailed(1),
         PrivacyTestPhase::of(PrivacyTestPhase::done),
         std::nullopt,
         1.0,
         {}},
        {"failed with nothing done",
         {},
         traceFailed(1),
         PrivacyTestPhase::failedWith("engine"),
         std::nullopt,
         0.0,
         {}},
        // Interrupted: the engine's cancelled summary and a normal end (exit 130).
        {"stopped",
         with({traceSummary(10, true)}),
         std::nullopt,
         PrivacyTestPhase::of(PrivacyTestPhase::done),
         QString("stopped"),
         0.5,
         {"Chromium"}},
        {"stopped before anything",
         {traceSummary(0, true)},
         std::nullopt,
         PrivacyTestPhase::of(PrivacyTestPhase::done),
         QString("stopped"),
         0.0,
         {"Firefox", "Chromium"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store = std::make_unique<PrivacyTestStore>(engine, q(plans()), clock, &quitter);
        startRemoval(c.events);
        EXPECT_EQ(store->wantedCount(), 2);
        // Ended only after the events were handled, since the same error means different things
        // before and after an app was cleared.
        endRemoval(c.end);
        EXPECT_EQ(store->phase(), c.phase);
        EXPECT_EQ(store->interruption(), c.interruption);
        EXPECT_DOUBLE_EQ(store->progress(), c.progress);
        EXPECT_EQ(store->notReached(), c.notReached);
        // with() puts three Firefox events in front, so such a case has at least three; the cases
        // without them have one at most. A new case with three other events would break this test
        // of length.
        const bool firefoxDone = c.events.size() >= 3;
        EXPECT_EQ(store->removedCount(), firefoxDone ? 1 : 0);
        // A cleared app keeps only what was not chosen; the other app keeps all, still chosen.
        if (firefoxDone) {
            ASSERT_EQ(store->cleared().size(), 1u);
            // The cleared entry holds what was removed, which is history alone; the unchosen
            // cookies stay in the app list.
            EXPECT_EQ(store->cleared()[0].options.size(), 1u);
            EXPECT_EQ(store->cleared()[0].options[0].id, "firefox.history");
            EXPECT_EQ(optionIds(), (QStringList{"firefox.cookies", "chromium.cache"}));
            EXPECT_EQ(store->selected(), (std::set<QString>{"chromium.cache"}));
        } else {
            EXPECT_TRUE(store->cleared().empty());
            EXPECT_EQ(optionIds().size(), 3);
        }
    }
}

TEST_F(PrivacyStoreTest, SkippedTracesKeepTheirReasonAndAnOpenAppIsNamedInUse) {
    // The "busy:" prefix with an app name becomes the reason "in_use". A plain "failed" passes
    // through unchanged and keeps its detail.
    startRemoval({traceSkipped("/h/cookies.sqlite", "busy:Firefox"),
                  traceSkipped("/h/cache", "failed", "denied"), traceSummary(0)});
    endRemoval();
    ASSERT_EQ(store->skipped().size(), 2u);
    EXPECT_EQ(store->skipped()[0].reason, "in_use");
    EXPECT_EQ(store->skipped()[1].reason, "failed");
    EXPECT_EQ(store->skipped()[1].detail, "denied");
    EXPECT_NE(store->skipped()[0].id, store->skipped()[1].id);
    // Nothing was removed, but the summary was not cancelled, so the removal counts as done and
    // not as failed.
    EXPECT_EQ(store->phase(), PrivacyTestPhase::of(PrivacyTestPhase::done));
}

TEST_F(PrivacyStoreTest, CloseAppQuestionsAskTheAppToQuitAndAnswerTheEngine) {
    // The file must exist for the app to be known, and its name without ".desktop" is the id that
    // the quitter is given.
    const fs::path entry = tmp.path() / "org.mozilla.firefox.desktop";
    std::ofstream(entry) << "[Desktop Entry]\nName=Firefox\n";
    struct Case {
        const char* name;
        E need;
        bool quit;
        // Empty means that no prompt may be needed: the store answers the question by itself.
        std::optional<QString> promptName;
        std::optional<QString> bundleId;
        QStringList asked;
        // The replies the engine receives, each written as the question's id, an equals sign and
        // the answer.
        QStringList sent;
    };
    const Case cases[] = {
        {"known app, quit",
         traceNeed("close_app", "privacy_firefox", "firefox"),
         true,
         QString("Firefox"),
         QString("org.mozilla.firefox"),
         {"org.mozilla.firefox"},
         {"privacy_firefox=retry"}},
        {"known app, skip",
         traceNeed("close_app", "privacy_firefox", "firefox"),
         false,
         QString("Firefox"),
         QString("org.mozilla.firefox"),
         {},
         {"privacy_firefox=skip"}},
        {"unknown app, quit",
         traceNeed("close_app", "privacy_other", "Other"),
         true,
         QString("Other"),
         std::nullopt,
         {},
         {"privacy_other=retry"}},
        {"another question",
         traceNeed("password", "q1", "?"),
         true,
         std::nullopt,
         std::nullopt,
         {},
         {"q1=skip"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The quitter outlives the store of each round, so its record is cleared to keep earlier
        // requests out of the comparison.
        quitter.asked.clear();
        store = std::make_unique<PrivacyTestStore>(engine, q(plans()), clock, &quitter);
        auto events = twoBrowsers();
        // Swaps the nonexistent desktop entry of twoBrowsers() for the one written above, which
        // makes Firefox a known app.
        events[0] = privacySection("privacy_firefox", "Firefox", entry.string());
        engine.enqueue(events);
        store->scan();
        store->waitUntilIdle();
        engine.enqueue({c.need}, std::nullopt, true);
        store->remove();
        // Waits for either outcome, because a password question opens no prompt and is answered
        // with skip straight away.
        ASSERT_TRUE(testing::spinUntil(
            [&] { return store->closePrompt() || !engine.lastCall().replies->sent().isEmpty(); },
            5000));
        if (c.promptName) {
            ASSERT_TRUE(store->closePrompt());
            // For a known app the prompt uses the title from the scan, "Firefox", and not the
            // question's "firefox". For an unknown one it falls back to the question's own text,
            // "Other".
            EXPECT_EQ(store->closePrompt()->name, *c.promptName);
            EXPECT_EQ(store->closePrompt()->bundleId, c.bundleId);
            store->answerClosePrompt(c.quit);
            EXPECT_FALSE(store->closePrompt());
        }
        store->answerClosePrompt(true);  // nothing pending: nothing sent
        EXPECT_EQ(engine.lastCall().replies->sent(), c.sent);
        // An unknown app cannot be asked to quit, so the list stays empty, yet the engine is still
        // told to retry.
        EXPECT_EQ(quitter.asked, c.asked);
        endRemoval();
    }
}

TEST_F(PrivacyStoreTest, TheSameSmartScanResultIsTakenOnceAndRemovedTracesStayGone) {
    const QString plan = q(plans() / "smart-privacy.json");
    // No scan has run in this test, and opening a file for writing does not create missing
    // directories.
    fs::create_directories(plans());
    std::ofstream(plan.toStdString())
        << R"({"v":1,"command":"privacy","run":"r_1","createdAt":"x","engineVersion":"1","selected":[]})";
    auto events = twoBrowsers();
    // A dry run drops an app without items from its results, while a result handed over keeps it.
    // The count of three below depends on this.
    events.push_back(privacySection("privacy_bare", "No options"));
    const QList<E> handed(events.begin(), events.end());
    const QDateTime at = clock.now();

    store->adopt(handed, plan, at);
    ASSERT_EQ(store->phase(), PrivacyTestPhase::of(PrivacyTestPhase::results));
    EXPECT_EQ(store->apps().size(), 3u);  // an app without options is kept
    EXPECT_EQ(store->scannedAt(), at);

    // Remove everything chosen, then come back with the same result.
    store->toggleOption("firefox.cookies");
    // The run is not kept open, so waiting for idle takes it to its end. Both apps with chosen
    // options are cleared.
    engine.enqueue({traceRemoved("privacy_firefox", "/h/a"),
                    traceRemoved("privacy_chromium", "/h/b"), traceSummary(0)});
    store->remove();
    store->waitUntilIdle();
    ASSERT_EQ(store->phase(), PrivacyTestPhase::of(PrivacyTestPhase::done));
    store->dismissDone();
    const auto after = store->apps();
    // Same plan path and same time mean the same result. Taking it again would bring back traces
    // that have just been removed.
    store->adopt(handed, plan, at);
    EXPECT_EQ(store->apps(), after);
    EXPECT_TRUE(store->selected().empty());

    // A newer result is taken; one without a plan file is taken every time.
    store->adopt(handed, plan, at.addSecs(1));
    // The time is one second later, so the full list replaces the reduced one and the default
    // choice is restored.
    EXPECT_EQ(store->apps().size(), 3u);
    // Takes the cache out first, so that finding it chosen again proves the next hand-over was
    // really taken, although its time is unchanged.
    store->toggleOption("chromium.cache");
    store->adopt(handed, std::nullopt, at.addSecs(1));
    EXPECT_TRUE(store->selected().count("chromium.cache"));

    // Never during a scan.
    engine.enqueue({}, std::nullopt, true);
    store->scan();
    // The later time would make this result acceptable in the results phase; here the running scan
    // takes precedence.
    store->adopt(handed, plan, at.addSecs(2));
    EXPECT_EQ(store->phase(), PrivacyTestPhase::of(PrivacyTestPhase::scanning));
    store->stop();
    store->waitUntilIdle();
}

TEST_F(PrivacyStoreTest, DismissingTheDoneStateGoesBackToFreshResultsOrToTheStart) {
    startRemoval({privacySection("privacy_firefox", "Firefox"),
                  traceRemoved("privacy_firefox", "/h/places.sqlite"), traceSummary(0)});
    endRemoval();
    ASSERT_EQ(store->phase(), PrivacyTestPhase::of(PrivacyTestPhase::done));
    store->dismissDone();
    EXPECT_EQ(store->phase(), PrivacyTestPhase::of(PrivacyTestPhase::results));
    ASSERT_FALSE(store->apps().empty());
    // One second past the 900-second limit. The phase is already results by now, so the second
    // dismissal shows that the age is checked again and old results give way to idle.
    clock.advance(901);
    store->dismissDone();
    EXPECT_EQ(store->phase(), PrivacyTestPhase::of(PrivacyTestPhase::idle));
}

TEST(PrivacyStoreRules, ConsequenceKeysFollowTheOptionIdForReviewedOptionsOnly) {
    struct Case {
        const char* id;
        const char* risk;
        std::optional<QString> key;
    };
    // The id is searched without regard to case, and cookies are looked for before tabs:
    // "chrome.cookie_tabs" contains both words and gets the cookies key. A reviewed option that
    // matches neither gets the general review key, and a safe option gets none, even for cookies.
    const Case cases[] = {
        {"firefox.cookies", "safe", std::nullopt},
        {"Firefox.COOKIES", "review", QString("privacy.consequence.cookies")},
        {"chrome.cookie_tabs", "review", QString("privacy.consequence.cookies")},
        {"chrome.session", "review", QString("privacy.consequence.session")},
        {"chrome.Tabs", "review", QString("privacy.consequence.session")},
        {"chrome.history", "review", QString("privacy.consequence.review")},
    };
    for (const Case& c : cases) {
        PrivacyTestStore::Option o;
        o.id = c.id;
        o.risk = c.risk;
        EXPECT_EQ(PrivacyTestStore::consequenceKey(o), c.key) << c.id;
    }
}

TEST(PrivacyStoreRules, AnAppToQuitIsKnownOnlyByADesktopEntryThatExists) {
    base::TempDir tmp;
    const fs::path entry = tmp.path() / "firefox-esr.desktop";
    // The entry has no Name line, which shows that the id is taken from the file name and not from
    // the contents.
    std::ofstream(entry) << "[Desktop Entry]\n";
    EXPECT_EQ(PrivacyTestStore::bundleId(q(entry)), "firefox-esr");
    EXPECT_EQ(PrivacyTestStore::bundleId(q(tmp.path() / "missing.desktop")), std::nullopt);
    // An existing path is not enough: the temporary directory exists but is no desktop entry.
    EXPECT_EQ(PrivacyTestStore::bundleId(q(tmp.path())), std::nullopt);
    EXPECT_EQ(PrivacyTestStore::bundleId("/usr/share/icons/firefox.png"), std::nullopt);
}

}  // namespace
}  // namespace tovra::kit
