// The battery store over a scripted engine, a fake helper, a fake power source and a fake
// clock: phases, which status counts, the guarded commands, error words, the overlap of a
// status run with a command, the helper's approval, a charge a link asks for, and sampling.
// One test runs a stand-in engine process to show that "not supported here" is no full disk.

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "app/kit/engine/EngineDiskSpace.h"
#include "app/kit/engine/ProcessEngine.h"
#include "app/kit/features/battery/BatteryStore.h"
#include "app/kit/tests/support/EngineTesting.h"

namespace tovra::kit {
namespace {

using testing::q;
using testing::ScriptedEngine;
using Battery = EngineEvent::Battery;
using PK = BatteryStore::Phase::Kind;

// Stands in for the battery helper. A test sets word to choose what status() answers from then on,
// and reads approvals for the number of openApproval() calls so far; nothing resets that count
// within a test.
class FakeHelper final : public BatteryHelperControl {
  public:
    QString status() const override {
        ++statusCalls;
        return word;
    }
    void openApproval() override { ++approvals; }
    QString word = QStringLiteral("enabled");
    mutable int statusCalls = 0;
    int approvals = 0;
};

// The reading starts empty, like a machine whose power source says nothing. A test fills it before
// sample() and may empty it again to see what the store keeps.
class FakePower final : public PowerSourceReading {
  public:
    std::optional<PowerReading> read() const override { return reading; }
    std::optional<PowerReading> reading;
};

// Builds the usual status: level 72, adapter connected, helper enabled and every capability
// present. The parameters cover what the limit tests vary; other fields, such as charging or
// supported, are changed on the returned copy. No limit given means the status carries none.
Battery status(const std::string& mode = "normal", std::optional<long long> limit = {},
               long long sail = 5) {
    Battery b;
    b.level = 72;
    b.adapter = true;
    b.mode = mode;
    b.limit = limit;
    b.sail = sail;
    b.supported = true;
    b.canLimit = true;
    b.canCutAdapter = true;
    b.helper = "enabled";
    return b;
}

// Scripts one run that delivers its statuses in a single batch and then ends. Without an end error
// the run succeeds; with an empty vector it reports no status at all, which is a case of its own
// for the store.
ScriptedEngine::Script reporting(std::vector<Battery> statuses,
                                 std::optional<EngineError> end = std::nullopt) {
    ScriptedEngine::Script s;
    EngineEventBatch batch;
    for (auto& b : statuses)
        batch.push_back(EngineEvent{b});
    s.batches = {batch};
    s.end = std::move(end);
    return s;
}

// An engine that exited with this code. The text is the same for every code, so a difference in
// the store's error word can come from the code alone.
EngineError failed(int code) {
    return EngineError{EngineError::Failed{code, QStringLiteral("tool said no")}};
}

class BatteryStoreTest : public ::testing::Test {
  protected:
    // Every store of a test shares the fixture's engine, helper, power source and clock, so calls
    // made by one store are counted together with those of the next. Without a path the history
    // stays in memory.
    std::unique_ptr<BatteryStore> make(std::optional<QString> historyURL = std::nullopt) {
        return std::make_unique<BatteryStore>(engine, helper, power, std::move(historyURL), clock);
    }
    // A store that has applied `b`.
    std::unique_ptr<BatteryStore> ready(const Battery& b = status()) {
        // The script has to be queued before refresh(), which starts the run that takes it. The
        // calls are cleared afterwards, so a test that starts from here counts its own runs from
        // zero.
        auto s = make();
        engine.enqueue(reporting({b}));
        s->refresh();
        s->waitUntilIdle();
        engine.calls.clear();
        return s;
    }

    // Stores are locals of the test body and are destroyed before these members, so the engine
    // they were given outlives them.
    ScriptedEngine engine;
    std::shared_ptr<FakeHelper> helper = std::make_shared<FakeHelper>();
    std::shared_ptr<FakePower> power = std::make_shared<FakePower>();
    FakeClock clock;
};

TEST_F(BatteryStoreTest, ANewStoreWaitsAndRunsNothing) {
    auto s = make();
    EXPECT_EQ(s->phase().kind, PK::loading);
    EXPECT_EQ(s->draftLimit(), 80);
    EXPECT_EQ(s->draftSail(), 5);
    EXPECT_EQ(s->mode(), "normal");
    EXPECT_FALSE(s->limiting());
    // With no status known there is nothing to compare the drafts with, so this is false. Once a
    // status in normal mode is known, the same question gives true; see DerivedValues.
    EXPECT_FALSE(s->draftChanged());
    EXPECT_EQ(s->timeLine(), std::nullopt);
    EXPECT_EQ(s->helper(), "enabled");
    EXPECT_TRUE(engine.calls.empty());
}

TEST_F(BatteryStoreTest, OnlyTheLastStatusOfARunIsApplied) {
    auto s = make();
    // The two statuses differ in limit, sail and level, so each check below tells which one won:
    // 85, 7 and 72 come from the second, 70, 3 and 40 from the first.
    Battery first = status("maintain", 70, 3), second = status("maintain", 85, 7);
    first.level = 40;
    engine.enqueue(reporting({first, second}));
    // Set before the run, and different from both reported sails, so the 7 found at the end can
    // only come from the status.
    s->setDraftSail(12);
    s->refresh();
    EXPECT_EQ(s->phase().kind, PK::loading) << "nothing applies before the run ends";
    s->waitUntilIdle();
    ASSERT_EQ(engine.calls.size(), 1u);
    EXPECT_EQ(engine.calls[0].command, "battery");
    EXPECT_EQ(engine.calls[0].arguments, QStringList{"status"});
    EXPECT_TRUE(engine.calls[0].environment.isEmpty());
    EXPECT_EQ(s->snapshot(), second);
    EXPECT_EQ(s->phase().kind, PK::ready);
    EXPECT_EQ(s->draftLimit(), 85);
    EXPECT_EQ(s->draftSail(), 7) << "a status replaces an unapplied draft";
    ASSERT_EQ(s->history().samples.size(), 1u);
    EXPECT_EQ(s->history().samples[0].level, 72) << "the applied status's level is sampled";
}

// Each case is one status run on a store that either knows a status already or is new. The phase
// turns failed only when no status is known once the run is over; an earlier status keeps the
// store ready through an error.
TEST_F(BatteryStoreTest, HowARunEndsDecidesPhaseAndErrorWord) {
    struct Case {
        const char* name;
        bool known;  // a status was applied before
        bool reports;
        std::optional<EngineError> end;
        PK phase;
        std::optional<QString> error;
        bool applied;  // the run's own status was applied
    };
    const EngineError diskFull{EngineError::DiskFull{}};
    const EngineError refused{EngineError::Refused{QStringLiteral("bad words")}};
    // A clean end, exit 5 and exit 4 let the run's status apply, while another exit drops it. The
    // error word is separate from the phase: exit 4 on a new store gives both the failed phase and
    // "helper", but exit 1 there gives the failed phase alone.
    const Case cases[] = {
        {"no status on a new store", false, false, std::nullopt, PK::failed, std::nullopt, false},
        {"no status after one", true, false, std::nullopt, PK::ready, std::nullopt, false},
        {"status on a new store", false, true, std::nullopt, PK::ready, std::nullopt, true},
        {"exit 5 is unsupported", true, false, failed(5), PK::ready, "unsupported", false},
        {"exit 5 still applies a status", false, true, failed(5), PK::ready, "unsupported", true},
        {"exit 4 is the helper", true, true, failed(4), PK::ready, "helper", true},
        {"exit 4 without any status", false, false, failed(4), PK::failed, "helper", false},
        {"other exit drops its status", true, true, failed(1), PK::ready, "engine", false},
        {"other exit on a new store", false, true, failed(1), PK::failed, std::nullopt, false},
        {"disk full is another error", true, false, diskFull, PK::ready, "engine", false},
        {"refused is another error", true, false, refused, PK::ready, "engine", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = c.known ? ready() : make();
        Battery later = status();
        // Level 10 marks this run's status, because the one applied by ready() has level 72.
        later.level = 10;
        engine.enqueue(
            reporting(c.reports ? std::vector<Battery>{later} : std::vector<Battery>{}, c.end));
        s->refresh();
        s->waitUntilIdle();
        EXPECT_EQ(s->phase().kind, c.phase);
        if (c.phase == PK::failed)
            EXPECT_EQ(s->phase().word, "engine");
        EXPECT_EQ(s->lastError(), c.error);
        // The first half covers a store that still has no snapshot; it counts as not applied
        // instead of being dereferenced.
        EXPECT_EQ(s->snapshot() && s->snapshot()->level == 10, c.applied);
    }
}

TEST_F(BatteryStoreTest, CommandsSendTheirWordsOnlyWhenReadyAndTheHelperIsEnabled) {
    struct Case {
        const char* name;
        std::function<void(BatteryStore&)> command;
        QStringList words;
    };
    // The drafts are cut to whole numbers, not rounded: 79.6 is sent as 79 and 5.9 as 5, where
    // rounding would send 80 and 6.
    const Case cases[] = {
        {"limit, whole parts of the drafts",
         [](BatteryStore& s) {
             s.setDraftLimit(79.6);
             s.setDraftSail(5.9);
             s.applyLimit();
         },
         {"maintain", "79", "--sail", "5"}},
        {"stop", [](BatteryStore& s) { s.stopLimit(); }, {"maintain", "stop"}},
        {"charge", [](BatteryStore& s) { s.chargeToFull(); }, {"charge", "100"}},
        {"discharge", [](BatteryStore& s) { s.discharge(50); }, {"discharge", "50"}},
        {"adapter off", [](BatteryStore& s) { s.setAdapter(false); }, {"adapter", "off"}},
        {"adapter on", [](BatteryStore& s) { s.setAdapter(true); }, {"adapter", "on"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = ready();
        // A command's own run reports the new status. That is why one script is enough and the
        // check below finds exactly one call, with no status run after it.
        engine.enqueue(reporting({status()}));
        c.command(*s);
        EXPECT_TRUE(s->busy());
        s->waitUntilIdle();
        EXPECT_FALSE(s->busy());
        ASSERT_EQ(engine.calls.size(), 1u);
        EXPECT_EQ(engine.calls[0].arguments, c.words);
        EXPECT_TRUE(engine.calls[0].environment.isEmpty());
    }

    // Not ready: dropped without a word. Helper not enabled: "helper", no run.
    Battery unsupported = status();
    unsupported.supported = false;
    auto s = ready(unsupported);
    // A status that says it is not supported changes the phase. Exit 5 is different: in the table
    // above it leaves the phase ready and sets the error word "unsupported".
    EXPECT_EQ(s->phase().kind, PK::unsupported);
    s->chargeToFull();
    EXPECT_TRUE(engine.calls.empty());
    EXPECT_EQ(s->lastError(), std::nullopt);

    helper->word = QStringLiteral("needs_approval");
    auto waiting = ready();
    waiting->refresh();  // re-reads the helper
    waiting->waitUntilIdle();
    // The refresh made a status call of its own; without this the check for no calls after
    // applyLimit() would fail.
    engine.calls.clear();
    waiting->applyLimit();
    EXPECT_EQ(waiting->lastError(), "helper");
    EXPECT_FALSE(waiting->busy());
    EXPECT_TRUE(engine.calls.empty());
}

TEST_F(BatteryStoreTest, ASecondCommandWhileBusyIsDroppedAndAStartClearsTheError) {
    auto s = ready();
    // The run fails although it reports a status, which leaves the error word "engine" for the
    // next command to clear.
    engine.enqueue(reporting({status()}, failed(1)));
    s->chargeToFull();
    s->waitUntilIdle();
    EXPECT_EQ(s->lastError(), "engine");
    engine.calls.clear();

    ScriptedEngine::Script open;
    // An open run lasts until finishOpenRuns(), so the store is surely still busy when the second
    // command arrives.
    open.staysOpen = true;
    engine.enqueue(open);
    s->discharge(50);
    EXPECT_EQ(s->lastError(), std::nullopt) << "a new command clears the last error";
    s->chargeToFull();
    EXPECT_EQ(engine.calls.size(), 1u) << "dropped while busy";
    // The run has to be closed before the wait, since an open one keeps the store busy.
    engine.finishOpenRuns();
    s->waitUntilIdle();
    EXPECT_FALSE(s->busy());
}

// refresh() while a command runs: the command is not stopped, and the status run starts only
// after it, so it reads the state the command left.
TEST_F(BatteryStoreTest, RefreshNeverCancelsARunningCommand) {
    auto s = ready();
    ScriptedEngine::Script command;
    command.staysOpen = true;
    engine.enqueue(command);
    // The command is left open here, so the refresh on the next line meets it halfway.
    s->applyLimit();
    s->refresh();
    EXPECT_EQ(engine.stops(), 0);
    ASSERT_EQ(engine.calls.size(), 1u) << "the status run waits";
    EXPECT_TRUE(s->busy());
    Battery after = status("maintain", 80, 5);
    // Queued while the command is still open: the waiting status run starts once the command ends,
    // and takes the next script at that moment.
    engine.enqueue(reporting({after}));
    engine.finishOpenRuns();
    s->waitUntilIdle();
    ASSERT_EQ(engine.calls.size(), 2u);
    EXPECT_EQ(engine.calls[1].arguments, QStringList{"status"});
    EXPECT_EQ(s->snapshot(), after);
    EXPECT_FALSE(s->busy());

    // A status run still under way is replaced.
    ScriptedEngine::Script slow;
    slow.staysOpen = true;
    engine.enqueue(slow);
    s->refresh();
    // This script is for the second refresh, which stops the slow run and starts anew. The count
    // of stops goes from 0 to 1.
    engine.enqueue(reporting({status()}));
    s->refresh();
    EXPECT_EQ(engine.stops(), 1);
    s->waitUntilIdle();
    // The snapshot before was in maintain mode, so "normal" shows that the replacing run's status
    // was applied.
    EXPECT_EQ(s->mode(), "normal");
}

// Limiting holds in maintain mode, and in charge mode if the status still carries a limit; a limit
// in normal mode does not count. The drafts count as changed when nothing limits yet or when a
// whole part differs from the status, so 80.9 against 80 is no change, while sail 6 against 5 is.
TEST_F(BatteryStoreTest, DerivedValues) {
    struct Case {
        const char* name;
        Battery b;
        double limit, sail;
        bool limiting, changed;
    };
    Battery chargeWithLimit = status("charge", 80, 5), chargeNoLimit = status("charge");
    const Case cases[] = {
        {"maintain as drafted", status("maintain", 80, 5), 80.0, 5.0, true, false},
        {"maintain, sail moved", status("maintain", 80, 5), 80.0, 6.0, true, true},
        {"maintain, limit moved within the same whole", status("maintain", 80, 5), 80.9, 5.0, true,
         false},
        {"normal: always changed", status("normal", 80, 5), 80.0, 5.0, false, true},
        {"charge keeping a limit", chargeWithLimit, 80.0, 5.0, true, false},
        {"charge without a limit", chargeNoLimit, 80.0, 5.0, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = ready(c.b);
        // The drafts are set after ready(), because an applied status would overwrite them.
        s->setDraftLimit(c.limit);
        s->setDraftSail(c.sail);
        EXPECT_EQ(s->limiting(), c.limiting);
        EXPECT_EQ(s->draftChanged(), c.changed);
    }
}

TEST_F(BatteryStoreTest, TimeLineFollowsChargingAndTheAdapter) {
    // The values are the level, the minutes left on battery and the minutes until full: 90 becomes
    // "1 h 30 min left" and 65 becomes "1 h 5 min until full".
    power->reading = PowerReading{50, 90, 65};
    Battery charging = status(), onBattery = status(), held = status();
    charging.charging = true;
    onBattery.adapter = false;
    auto s = ready(charging);
    EXPECT_EQ(s->timeLine(), std::nullopt) << "no reading yet";
    s->sample(clock.now());
    EXPECT_EQ(s->timeLine(), QStringLiteral("1 h 5 min until full"));
    s = ready(onBattery);
    s->sample(clock.now());
    EXPECT_EQ(s->timeLine(), QStringLiteral("1 h 30 min left"));
    // Adapter connected but not charging: neither time applies, although the reading holds both.
    s = ready(held);
    s->sample(clock.now());
    EXPECT_EQ(s->timeLine(), std::nullopt);
    power->reading = PowerReading{50, std::nullopt, 45};
    // Charging decides before the adapter does: with the adapter flag off the line still counts
    // towards full. Below one hour, as with 45, the hour part is left out, and at whole hours, as
    // with 120, the minute part is.
    charging.adapter = false;
    s = ready(charging);
    s->sample(clock.now());
    EXPECT_EQ(s->timeLine(), QStringLiteral("45 min until full"));
    EXPECT_EQ(BatteryStore::durationText(120), QStringLiteral("2 h"));
}

TEST_F(BatteryStoreTest, SamplingRecordsAndSavesOnlyAcceptedSamples) {
    base::TempDir dir;
    // The test never creates the hist folder, so the first accepted sample also shows that saving
    // makes it.
    const QString file = q(dir.path() / "hist/battery-history.json");
    auto s = make(file);
    EXPECT_FALSE(s->isSampling());
    s->startSampling();
    EXPECT_TRUE(s->isSampling());
    EXPECT_EQ(s->power(), std::nullopt) << "a source without a reading changes nothing";
    EXPECT_TRUE(s->history().samples.empty());
    EXPECT_FALSE(QFile::exists(file));

    power->reading = PowerReading{64, 100, std::nullopt};
    s->sample(clock.now());
    EXPECT_EQ(s->power(), power->reading);
    EXPECT_EQ(BatteryHistory::load(file, clock.now()).samples.size(), 1u);
    // With the file gone, its presence after the next sample would prove a write.
    QFile::remove(file);
    // The level is still 64 and the clock has moved by just 100, so the sample is refused. Further
    // down, level 60 is accepted at this same clock time, so a changed level gets in where an
    // unchanged one does not.
    clock.advance(100);
    s->sample(clock.now());
    EXPECT_FALSE(QFile::exists(file)) << "a refused sample saves nothing";
    power->reading.reset();
    s->sample(clock.now());
    EXPECT_EQ(s->power()->level, 64) << "the previous reading stays";
    s->startSampling();  // once per store
    EXPECT_EQ(s->history().samples.size(), 1u);
    power->reading = PowerReading{60, {}, {}};
    s->sample(clock.now());
    EXPECT_EQ(BatteryHistory::load(file, clock.now()).samples.size(), 2u);

    // The new store has the same file, which holds two samples by now. Adding one makes three; had
    // it started from an empty history, saving would have left one.
    auto again = make(file);
    power->reading = PowerReading{30, {}, {}};
    clock.advance(1000);
    again->sample(clock.now());
    EXPECT_EQ(BatteryHistory::load(file, clock.now()).samples.size(), 3u)
        << "a new store loads the file before it adds";

    // No path, no file: the history holds this one sample and none of the three saved above.
    auto memoryOnly = make();
    memoryOnly->sample(clock.now());
    EXPECT_EQ(memoryOnly->history().samples.size(), 1u);
}

TEST_F(BatteryStoreTest, HelperApprovalAndRecheck) {
    helper->word = QStringLiteral("not_registered");
    auto s = ready();
    s->refresh();
    s->waitUntilIdle();
    engine.calls.clear();

    // The registration fails: "register", the status is read again, the approval is shown.
    engine.enqueue({{}, failed(1), false});
    // The script queued for this has no events and ends with exit 1. For an ordinary command that
    // would give the error word "engine"; a failed registration has the word "register" instead.
    s->approveHelper();
    EXPECT_TRUE(s->registering());
    s->waitUntilIdle();
    ASSERT_EQ(engine.calls.size(), 1u);
    EXPECT_EQ(engine.calls[0].arguments, QStringList{"register"});
    // The variable goes with the run that registers the helper; the status and charge commands
    // tested above send an empty environment.
    EXPECT_EQ(engine.calls[0].environment.value("TOVRA_REQUEST_ADMIN"), "1");
    EXPECT_EQ(s->lastError(), "register");
    EXPECT_EQ(helper->approvals, 1);

    // It works and leaves the helper waiting for the user: approval shown, no refresh.
    engine.calls.clear();
    // An empty script is a run that succeeds without reporting anything.
    engine.enqueue({});
    helper->word = QStringLiteral("needs_approval");
    s->approveHelper();
    s->waitUntilIdle();
    // The count carries on from the failed attempt, so 2 means one more opening.
    EXPECT_EQ(helper->approvals, 2);
    EXPECT_EQ(s->helper(), "needs_approval");

    // Coming back with nothing changed runs nothing; approved meanwhile refreshes.
    engine.calls.clear();
    // The helper still answers "needs_approval", as it did after the registration, so there is no
    // change to act on.
    s->recheckHelper();
    EXPECT_TRUE(engine.calls.empty());
    helper->word = QStringLiteral("enabled");
    engine.enqueue(reporting({status()}));
    s->recheckHelper();
    s->waitUntilIdle();
    ASSERT_EQ(engine.calls.size(), 1u);
    EXPECT_EQ(engine.calls[0].arguments, QStringList{"status"});
    EXPECT_TRUE(s->helperReady());
}

// A link may ask for a charge to full; the store shows the offer and runs nothing until the
// user accepts it.
TEST_F(BatteryStoreTest, AChargeALinkAsksForWaitsForTheUser) {
    // A store that knows no status yet, unlike one from ready(): the offer itself has to fetch the
    // status, and that is the one call counted below.
    auto s = make();
    engine.enqueue(reporting({status()}));
    s->offerChargeToFull();
    s->waitUntilIdle();
    EXPECT_TRUE(s->chargeOffered());
    ASSERT_EQ(engine.calls.size(), 1u) << "only the status a new store needs";
    EXPECT_EQ(engine.calls[0].arguments, QStringList{"status"});

    s->dismissChargeOffer();
    EXPECT_FALSE(s->chargeOffered());
    s->offerChargeToFull();
    EXPECT_EQ(engine.calls.size(), 1u) << "a known status needs no new run";
    engine.enqueue(reporting({status("charge", 80, 5)}));
    // Accepting takes the offer away and sends the same words as chargeToFull().
    s->acceptChargeOffer();
    s->waitUntilIdle();
    EXPECT_FALSE(s->chargeOffered());
    ASSERT_EQ(engine.calls.size(), 2u);
    EXPECT_EQ(engine.calls[1].arguments, (QStringList{"charge", "100"}));
}

TEST_F(BatteryStoreTest, NotifiesOnlyOnRealChanges) {
    auto s = ready();
    // Attached after ready(), so signals from the first status are not counted.
    QSignalSpy changed(s.get(), &BatteryStore::changed);
    s->setDraftLimit(s->draftLimit());
    EXPECT_EQ(changed.count(), 0);
    s->setDraftLimit(70);
    EXPECT_EQ(changed.count(), 1);
}

// A tool that says "not supported here" makes the engine exit 5; through the real process
// engine that is the store's "unsupported" and never the app's full-disk notice, which an
// exit of 3 raises.
class BatteryEngineExitTest : public testing::FakeEngineTest {};

TEST_F(BatteryEngineExitTest, UnsupportedIsNoFullDisk) {
    // The third argument is the battery subcommand. For status the script prints one supported
    // status and exits 0; for anything else it writes the refusal to stderr and exits 5. One
    // script thus serves both the refresh and the charge.
    writeScript(
        "#!/bin/bash\n"
        "[ \"$3\" = status ] && { echo '{\"v\":1,\"type\":\"battery\",\"run\":\"r_1\","
        "\"charging\":false,\"adapter\":true,\"mode\":\"normal\",\"sail\":5,\"supported\":true,"
        "\"canLimit\":true,\"canCutAdapter\":false,\"helper\":\"enabled\",\"level\":60}'; exit 0; "
        "}\n"
        "echo 'This computer has no charge control Tovra can use for that.' >&2\n"
        "exit 5\n");
    ProcessEngine engine(q(engineDir()), std::nullopt);
    auto helper = std::make_shared<FakeHelper>();
    BatteryStore s(engine, helper, std::make_shared<FakePower>(), std::nullopt);
    EngineDiskSpace& disk = EngineDiskSpace::shared();
    // The disk notice is one object shared by the whole process, so its state before the runs is
    // kept to compare with.
    const bool fullBefore = disk.full();
    s.refresh();
    s.waitUntilIdle();
    // Stops here if the status was not applied: a store that is not ready drops the charge, and
    // the error word below would then say nothing about exit 5.
    ASSERT_EQ(s.phase().kind, PK::ready);
    s.chargeToFull();
    s.waitUntilIdle();
    EXPECT_EQ(s.lastError(), "unsupported");
    EXPECT_EQ(disk.full(), fullBefore);
    EXPECT_FALSE(disk.full());
}

// The app's removal takes the helper out of service through the engine, with the password
// sheet, and hears systemd's refusal as the run's error.
TEST_F(BatteryStoreTest, UnregisteringTheHelperIsAnAdministratorRunThatReportsItsError) {
    engine.enqueue({{}, failed(1), false});
    // This needs no store: the function starts the run on the engine and hands it back, so the
    // caller has to follow the run itself to learn how it ended.
    auto run = unregisterBatteryHelper(engine);
    ASSERT_TRUE(run);
    testing::RunRecorder recorder(*run);
    ASSERT_EQ(engine.calls.size(), 1u);
    EXPECT_EQ(engine.calls[0].command, "battery");
    EXPECT_EQ(engine.calls[0].arguments, QStringList{"unregister"});
    EXPECT_EQ(engine.calls[0].environment.value("TOVRA_REQUEST_ADMIN"), "1");
    ASSERT_TRUE(recorder.waitFinished());
    EXPECT_TRUE(recorder.outcome.error.has_value());
}

}  // namespace
}  // namespace tovra::kit
