/*
 * Drives OnboardingStore without a view: stored settings go in first, start() probes for access
 * and builds the page list, and the tests then walk the pages, open and close the access guide,
 * and read back the state and the stored keys. The access flag and the probe counter are shared
 * with the store's probe, so a test can grant access while a store is alive. Probe answers arrive
 * later, so waitUntilIdle() comes between start() or recheck() and the checks that depend on the
 * answer. The polling tests run on short real intervals and wait for conditions.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QElapsedTimer>

#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <memory>
#include <thread>

#include "app/kit/shared/Clock.h"
#include "app/kit/shell/onboarding/OnboardingStore.h"
#include "app/kit/tests/support/Eventually.h"

namespace tovra::kit {
namespace {

using Step = OnboardingStore::Step;
using Access = OnboardingStore::Access;
using namespace std::chrono_literals;

// A store over its own settings file and a probe the test switches.
struct OnboardingFixture {
    // Declared first so that it is destroyed last: the settings object can still write pending
    // values before the folder is removed.
    QTemporaryDir dir;
    // The stores share this object with the test, so a key the store sets can be read here without
    // a sync to disk.
    std::shared_ptr<QSettings> defaults =
        std::make_shared<QSettings>(dir.filePath("app.conf"), QSettings::IniFormat);
    // The probe keeps its own reference to the flag and the counter, so a probe still running when
    // the fixture goes has something valid to read.
    std::shared_ptr<std::atomic<bool>> granted = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<int>> probes = std::make_shared<std::atomic<int>>(0);
    // Handed to the store as a plain pointer, so a store must not outlive its fixture.
    FakeClock clock;

    // Leaves the store unstarted, for tests that look at it before start() or need a faster poll
    // than the one-second default.
    std::unique_ptr<OnboardingStore> make(std::chrono::milliseconds interval = 1000ms,
                                          std::chrono::milliseconds limit = 600'000ms) {
        OnboardingStore::Options options;
        options.defaults = defaults;
        options.probe = [granted = granted, probes = probes] {
            ++*probes;
            return granted->load();
        };
        options.pollInterval = interval;
        options.pollLimit = limit;
        options.clock = &clock;
        return std::make_unique<OnboardingStore>(options);
    }
    // Uses EXPECT_TRUE because the ASSERT macros return without a value and don't compile in a
    // function that returns one.
    std::unique_ptr<OnboardingStore> started() {
        auto store = make();
        store->start();
        EXPECT_TRUE(store->waitUntilIdle());
        return store;
    }
};

// A menu-bar switch that counts what it was asked.
struct FakeAgentSwitch {
    bool on = false;
    // Records each call in order, including one that asks for the state the switch already has, so
    // an unneeded call shows up.
    QList<bool> sets;
    // Both functions capture this, so the switch must outlive the toggles made from it; the tests
    // declare it before the store that holds one.
    MenuBarToggle toggle() {
        return {[this] { return on; },
                [this](bool value) {
                    sets.append(value);
                    on = value;
                }};
    }
};

TEST(OnboardingStore, StartBuildsThePagesFromStoredProgress) {
    // An index counts within the list in use, not within the enum: extras is 3 in the full list
    // and 2 in the one without the access page.
    const QList<Step> all = {Step::welcome, Step::privacy, Step::fullDiskAccess, Step::extras};
    const QList<Step> withoutAccess = {Step::welcome, Step::privacy, Step::extras};
    struct Case {
        const char* name;
        QList<std::pair<const char*, QVariant>> stored;
        bool granted;
        QList<Step> steps;
        int index;
        bool intro;
        bool agreed;
        bool resumed;
    };
    // A saved page is matched against the list built for this start. With access granted, a saved
    // fullDiskAccess is no longer in the list, so index 2 lands on extras; without access, index 2
    // is the access page itself. Both count as resumed from the access step. An unknown name falls
    // back to page 0 with the intro, and a completed run with no accepted terms gets the privacy
    // page alone.
    const Case cases[] = {
        {"fresh, no access", {}, false, all, 0, true, false, false},
        {"fresh, access", {}, true, withoutAccess, 0, true, false, false},
        {"intro seen", {{"onboarding.introSeen", true}}, false, all, 0, false, false, false},
        {"relaunch after granting",
         {{"onboarding.step", "fullDiskAccess"}, {"terms.acceptedVersion", 1}},
         true,
         withoutAccess,
         2,
         false,
         true,
         true},
        {"left for the settings, still no access",
         {{"onboarding.step", "fullDiskAccess"}},
         false,
         all,
         2,
         false,
         false,
         true},
        {"resume on extras without access",
         {{"onboarding.step", "extras"}},
         false,
         all,
         3,
         false,
         false,
         false},
        {"unknown saved page", {{"onboarding.step", "bogus"}}, false, all, 0, true, false, false},
        {"terms of a newer version",
         {{"onboarding.completed", 1}},
         false,
         {Step::privacy},
         0,
         false,
         false,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OnboardingFixture f;
        for (const auto& [key, value] : c.stored) {
            f.defaults->setValue(key, value);
        }
        *f.granted = c.granted;
        // The store is made only after the settings and the flag are set, since changes made after
        // start() wouldn't shape its page list.
        auto store = f.started();
        EXPECT_FALSE(store->isFinished());
        EXPECT_EQ(store->steps(), c.steps);
        EXPECT_EQ(store->index(), c.index);
        EXPECT_EQ(store->showingIntro(), c.intro);
        EXPECT_EQ(store->agreed(), c.agreed);
        EXPECT_EQ(store->resumedFromAccessStep(), c.resumed);
        EXPECT_EQ(store->access(), c.granted ? Access::on : Access::off);
    }
}

TEST(OnboardingStore, AFinishedUserIsFinishedFromConstructionAndGetsNoMenuBarDefault) {
    OnboardingFixture f;
    f.defaults->setValue("onboarding.completed", 1);
    f.defaults->setValue("terms.acceptedVersion", 1);
    auto store = f.make();
    EXPECT_TRUE(store->isFinished());  // before start(): the first frame is the main view
    // The settings hold no menuBar.defaultApplied yet, so the default counts as pending until
    // start() settles it.
    EXPECT_TRUE(store->menuBarDefaultPending());
    QSignalSpy changes(store.get(), &OnboardingStore::changed);
    store->start();
    ASSERT_TRUE(store->waitUntilIdle());
    EXPECT_TRUE(store->isFinished());
    EXPECT_FALSE(store->menuBarDefaultPending());
    EXPECT_TRUE(store->steps().isEmpty());
    store->start();  // once per store
    ASSERT_TRUE(store->waitUntilIdle());
    // One probe for two start() calls shows that the second call did nothing.
    EXPECT_EQ(*f.probes, 1);
}

// The start of a user who finished before reads the settings and writes nothing once the
// menu-bar default is recorded: a write, flushed to disk, on every start held back the first frame.
TEST(OnboardingStore, AFinishedUsersStartLeavesTheSettingsFileAlone) {
    OnboardingFixture f;
    f.defaults->setValue("onboarding.completed", 1);
    f.defaults->setValue("terms.acceptedVersion", 1);
    f.defaults->setValue("menuBar.defaultApplied", true);
    // Writes the values out now; otherwise a write still pending from the test itself could land
    // after the first look at the file and be taken for the store's.
    f.defaults->sync();
    const QByteArray path = QFile::encodeName(f.defaults->fileName());
    // The pair catches both ways of writing: a replaced file gets another inode, one rewritten in
    // place a later modification time. The time is joined into one count of nanoseconds, so 2 s
    // and 5 ns become 2,000,000,005.
    const auto file = [&path] {
        struct stat st {};
        EXPECT_EQ(::stat(path.constData(), &st), 0);
        return std::pair(st.st_ino, st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec);
    };
    const auto before = file();
    auto store = f.started();
    EXPECT_TRUE(store->isFinished());
    EXPECT_TRUE(f.defaults->value("menuBar.defaultApplied").toBool());
    EXPECT_EQ(file(), before);  // the same file, not written again
}

// Follows one first run from the intro to the end, checking after each move that the stored page
// keeps up, in both directions, so that a relaunch would resume where the user was.
TEST(OnboardingStore, WalkingThePagesRecordsProgressAndTheTerms) {
    OnboardingFixture f;
    FakeAgentSwitch agent;
    auto store = f.started();
    store->setMenuBar(agent.toggle());
    store->back();  // the first page has nothing before it
    EXPECT_EQ(store->index(), 0);
    EXPECT_FALSE(f.defaults->contains("onboarding.step"));
    store->finishIntro();
    EXPECT_TRUE(f.defaults->value("onboarding.introSeen").toBool());
    store->next();
    EXPECT_EQ(store->step(), Step::privacy);
    EXPECT_EQ(f.defaults->value("onboarding.step").toString(), "privacy");
    store->next();  // leaving the privacy page accepts the terms
    EXPECT_EQ(f.defaults->value("terms.acceptedVersion").toInt(), 1);
    // The time is taken from the fixture's clock, so the stored value can be compared exactly and
    // not within a margin.
    EXPECT_EQ(f.defaults->value("terms.acceptedAt").toDateTime(), f.clock.now());
    EXPECT_EQ(f.defaults->value("onboarding.step").toString(), "fullDiskAccess");
    store->back();
    EXPECT_EQ(f.defaults->value("onboarding.step").toString(), "privacy");
    // The first call leaves the privacy page again, the second leaves the access page while access
    // is still off.
    store->next();
    store->next();  // skipping access is allowed
    EXPECT_EQ(store->step(), Step::extras);
    store->next();  // the last page finishes
    EXPECT_TRUE(store->isFinished());
    EXPECT_EQ(f.defaults->value("onboarding.completed").toInt(), 1);
    // The saved page is removed on finishing, so nothing is left to resume from.
    EXPECT_FALSE(f.defaults->contains("onboarding.step"));
    EXPECT_EQ(agent.sets, QList<bool>{true});  // the agent is on by default after a first run

    // A finished store comes back finished.
    auto again = f.make();
    EXPECT_TRUE(again->isFinished());
}

TEST(OnboardingStore, MenuBarDefaultFollowsTheRecordedChoiceOnce) {
    struct Case {
        const char* name;
        std::optional<bool> choice;  // what the extras switch recorded
        bool agentOn;
        QList<bool> expectedSets;
    };
    // The agent is called only when its state differs from the wanted one, and the wanted state is
    // on unless the user chose otherwise. With no choice and the agent off there is one call with
    // true; with the agent already on there is none.
    const Case cases[] = {
        {"no choice, agent off", std::nullopt, false, {true}},
        {"no choice, agent on", std::nullopt, true, {}},
        {"turned off, agent on", false, true, {false}},
        {"turned off, agent off", false, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OnboardingFixture f;
        FakeAgentSwitch agent{c.agentOn, {}};
        // Starting on the last page lets a single next() finish the run.
        f.defaults->setValue("onboarding.step", "extras");
        auto store = f.started();
        store->setMenuBar(agent.toggle());
        // While the default is pending, this toggle wraps the agent: set() records the wish in the
        // settings, and isOn() reads the wish back.
        MenuBarToggle shown = store->extrasMenuBarToggle(agent.toggle());
        EXPECT_TRUE(shown.isOn());  // the first run's switch starts on, whatever the agent does
        if (c.choice) {
            shown.set(*c.choice);
            EXPECT_EQ(shown.isOn(), *c.choice);
        }
        EXPECT_TRUE(agent.sets.isEmpty());  // only recorded during the run
        store->next();
        EXPECT_TRUE(store->isFinished());
        EXPECT_EQ(agent.sets, c.expectedSets);
        // The recorded choice is used up when it is applied, so it can't be applied a second time.
        EXPECT_FALSE(f.defaults->contains("onboarding.menuBarChoice"));
        EXPECT_TRUE(f.defaults->value("menuBar.defaultApplied").toBool());
        // Applied: the extras page now gets the real switch.
        shown = store->extrasMenuBarToggle(agent.toggle());
        // Asks for the opposite of the present state, so it is a real change. It must reach the
        // agent at once: where the run made one call, there are now two.
        shown.set(!agent.on);
        EXPECT_EQ(agent.sets.size(), c.expectedSets.size() + 1);
    }
}

TEST(OnboardingStore, TermsOnlyRunFinishesWithoutTouchingTheAgent) {
    OnboardingFixture f;
    FakeAgentSwitch agent;
    f.defaults->setValue("onboarding.completed", 1);
    auto store = f.started();
    store->setMenuBar(agent.toggle());
    ASSERT_EQ(store->steps(), QList<Step>{Step::privacy});
    store->next();
    EXPECT_TRUE(store->isFinished());
    EXPECT_EQ(f.defaults->value("terms.acceptedVersion").toInt(), 1);
    // The agent is off and stays off: a user who finished an earlier run isn't given the first-run
    // default.
    EXPECT_TRUE(agent.sets.isEmpty());
    // The default is marked as applied all the same, so no later start applies it.
    EXPECT_TRUE(f.defaults->value("menuBar.defaultApplied").toBool());
}

TEST(OnboardingStore, ReplayShowsThePagesAgainOnlyWhenFinished) {
    OnboardingFixture f;
    *f.granted = true;
    auto store = f.started();
    store->replay();  // not finished: nothing
    // Access is granted, so the run has three pages, and the ignored replay() leaves them as they
    // were.
    EXPECT_EQ(store->steps().size(), 3);
    EXPECT_FALSE(store->isFinished());
    // Ends because next() on the last page finishes the run; the walk also accepts the terms on
    // the way.
    while (!store->isFinished()) {
        store->next();
    }
    store->replay();
    EXPECT_FALSE(store->isFinished());
    // Three pages have become two: the terms were accepted in the first run, so the privacy page
    // isn't shown again.
    EXPECT_EQ(store->steps(), (QList<Step>{Step::welcome, Step::extras}));
    EXPECT_EQ(store->index(), 0);
}

TEST(OnboardingStore, GuideDoesNothingWhenAccessIsThere) {
    OnboardingFixture f;
    *f.granted = true;
    auto store = f.started();
    // Connected after the start, so signals from start() aren't counted.
    QSignalSpy changes(store.get(), &OnboardingStore::changed);
    store->openGuide();
    EXPECT_EQ(changes.count(), 0);
    EXPECT_FALSE(store->guideOpen());
    EXPECT_FALSE(store->isPolling());
    // Opening the guide normally saves the access page as the one to resume on; with access there,
    // nothing is saved.
    EXPECT_FALSE(f.defaults->contains("onboarding.step"));
}

TEST(OnboardingStore, PollingGrantsAndCallsBackOnlyForAnOpenGuide) {
    OnboardingFixture f;
    auto store = f.make(10ms);
    store->start();
    ASSERT_TRUE(store->waitUntilIdle());
    int ticks = 0;
    int grants = 0;
    store->setOnPollTick([&] { ++ticks; });
    store->setOnGranted([&] { ++grants; });
    store->openGuide();
    EXPECT_EQ(store->access(), Access::waiting);
    EXPECT_TRUE(store->guideOpen());
    EXPECT_TRUE(store->isPolling());
    EXPECT_EQ(f.defaults->value("onboarding.step").toString(), "fullDiskAccess");
    // Two ticks show that the poll repeats while access is off, not just that it began.
    ASSERT_TRUE(testing::eventually([&] { return ticks >= 2; }));
    *f.granted = true;
    ASSERT_TRUE(testing::eventually([&] { return store->access() == Access::on; }));
    EXPECT_FALSE(store->guideOpen());
    EXPECT_FALSE(store->isPolling());
    // The callback runs once, for the grant that the open guide was waiting for.
    EXPECT_EQ(grants, 1);
    EXPECT_EQ(store->step(), Step::welcome);  // granting moves no page

    // Granted later with the guide closed (found on activation): no call back.
    OnboardingFixture g;
    auto other = g.started();
    other->setOnGranted([&] { ++grants; });
    other->openGuide();
    other->closeGuide();
    EXPECT_EQ(other->access(), Access::off);
    *g.granted = true;
    // A recheck probes once without a poll. It turns access on, but no guide is waiting, so the
    // callback stays silent.
    other->recheck();
    ASSERT_TRUE(other->waitUntilIdle());
    EXPECT_EQ(other->access(), Access::on);
    // Both stores add to the same counter, so it still holds only the first store's grant.
    EXPECT_EQ(grants, 1);
}

TEST(OnboardingStore, PollLimitEndsPollingButKeepsTheGuideOpen) {
    OnboardingFixture f;
    f.defaults->setValue("onboarding.step", "fullDiskAccess");
    // A limit of 60 ms at 10 ms intervals allows about six probes; the upper bound of eight below
    // leaves room for the edges.
    auto store = f.make(10ms, 60ms);
    store->start();
    ASSERT_TRUE(store->waitUntilIdle());
    store->openGuide();
    // Taken after the start, so that the probe made by start() isn't counted as polling.
    const int before = *f.probes;
    ASSERT_TRUE(testing::eventually([&] { return !store->isPolling(); }, 120000));
    EXPECT_EQ(store->access(), Access::waiting);
    EXPECT_TRUE(store->guideOpen());
    const int polled = *f.probes - before;
    // The lower bound is just one because a busy machine may fit few probes into the limit.
    EXPECT_GE(polled, 1);
    EXPECT_LE(polled, 8);  // about limit / interval, not forever
    // Six more intervals pass; a poll that only claimed to have stopped would probe again in that
    // time.
    QTest::qWait(60);
    EXPECT_EQ(*f.probes - before, polled);
    // Leaving the access page ends the guide.
    ASSERT_EQ(store->step(), Step::fullDiskAccess);
    store->next();
    EXPECT_EQ(store->access(), Access::off);
    EXPECT_FALSE(store->guideOpen());
}

TEST(OnboardingStore, AReplacedPollLeavesItsSuccessorAlone) {
    OnboardingFixture f;
    auto store = f.make(20ms, 1000ms);
    store->start();
    ASSERT_TRUE(store->waitUntilIdle());
    int ticks = 0;
    store->setOnPollTick([&] { ++ticks; });
    store->openGuide();
    store->closeGuide();
    QElapsedTimer clock;
    clock.start();
    store->openGuide();  // the first poll was cancelled; only the second may tick
    ASSERT_TRUE(testing::eventually([&] { return ticks >= 1; }));
    QTest::qWait(200);
    // At most one tick per interval of the time that really passed (a busy machine ticks less);
    // two live polls would tick twice as often.
    EXPECT_LE(ticks, clock.elapsed() / 20 + 2) << clock.elapsed();
    EXPECT_TRUE(store->isPolling());
}

TEST(OnboardingStore, AnAnswerArrivingAfterTheGuideClosedIsIgnored) {
    OnboardingFixture f;
    auto started = std::make_shared<std::atomic<int>>(0);
    OnboardingStore::Options options;
    options.defaults = f.defaults;
    // The count goes up before the sleep, so a count of two means the second probe is still under
    // way. The sleep leaves the test time to close the guide, and the flag is read only
    // afterwards.
    options.probe = [granted = f.granted, started] {
        ++*started;
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        return granted->load();
    };
    options.pollInterval = 10ms;
    OnboardingStore store(options);
    store.start();
    ASSERT_TRUE(store.waitUntilIdle());
    int grants = 0;
    store.setOnGranted([&] { ++grants; });
    store.openGuide();
    ASSERT_TRUE(testing::eventually([&] { return *started >= 2; }));  // the poll's probe is running
    *f.granted = true;
    // Access was granted while the probe slept, so its answer will be true, yet it belongs to a
    // guide that is closed by then.
    store.closeGuide();  // the user went back while it ran
    // Lets the late answer come in first; checking sooner would prove nothing.
    ASSERT_TRUE(store.waitUntilIdle());
    EXPECT_EQ(store.access(), Access::off);
    EXPECT_EQ(grants, 0);
}

TEST(OnboardingStore, AStoreReleasedWhilePollingEndsQuietly) {
    OnboardingFixture f;
    int ticks = 0;
    {
        // The inner scope destroys the store in the middle of its poll, while the counter its
        // callback refers to lives on.
        auto store = f.make(10ms);
        store->start();
        ASSERT_TRUE(store->waitUntilIdle());
        store->setOnPollTick([&] { ++ticks; });
        store->openGuide();
        ASSERT_TRUE(testing::eventually([&] { return ticks >= 1; }));
    }
    const int seen = ticks;
    // Five intervals pass, time enough for a leftover timer or a late answer to show itself as
    // another tick.
    QTest::qWait(50);
    EXPECT_EQ(ticks, seen);
}

}  // namespace
}  // namespace tovra::kit
