// The health store over a fake status source: when it watches, what readings add to its
// histories, how a watch's end shows, and that unchanged readings stay silent.

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <cmath>

#include "app/kit/features/health/HealthStore.h"
#include "app/kit/shared/L.h"
#include "app/kit/tests/support/FakeSources.h"

namespace tovra::kit {
namespace {

using HealthKind = HealthStore::Phase::Kind;

struct HealthStoreTest : ::testing::Test {
    std::shared_ptr<testing::FakeStatusSource> source =
        std::make_shared<testing::FakeStatusSource>();
    HealthStore store{source, 2};

    static StatusSnapshot reading(std::optional<double> cpu, std::optional<double> memory = {},
                                  std::optional<StatusSnapshot::DiskIO> io = {}) {
        StatusSnapshot s;
        if (cpu)
            s.cpu = StatusSnapshot::CPU{.usage = cpu};
        if (memory)
            s.memory = StatusSnapshot::Memory{.usedPercent = memory};
        s.diskIO = io;
        return s;
    }
};

TEST_F(HealthStoreTest, WatchesOnlyWhileTheScreenAndAWindowAreVisible) {
    EXPECT_EQ(store.phase().kind, HealthKind::idle);
    EXPECT_EQ(store.tab(), HealthStore::Tab::overview);
    EXPECT_FALSE(store.isWatching());
    EXPECT_TRUE(store.windowVisible());

    store.setWindowVisible(true);  // already counted as visible
    EXPECT_FALSE(store.isWatching());
    store.setScreenVisible(true);
    EXPECT_TRUE(store.isWatching());
    EXPECT_EQ(store.phase().kind, HealthKind::waiting);
    EXPECT_EQ(source->intervals, std::vector<int>{2});
    store.start();  // one watch at a time
    EXPECT_EQ(source->intervals.size(), 1u);

    store.setScreenVisible(false);
    EXPECT_FALSE(store.isWatching());
    EXPECT_EQ(store.phase().kind, HealthKind::idle);

    store.setWindowVisible(false);  // screen hidden: recorded, nothing started
    EXPECT_FALSE(store.isWatching());
    store.setScreenVisible(true);  // no window: stays stopped
    EXPECT_FALSE(store.isWatching());
    store.setWindowVisible(true);
    EXPECT_TRUE(store.isWatching());
    store.setWindowVisible(false);  // minimised
    EXPECT_FALSE(store.isWatching());
    EXPECT_EQ(source->intervals.size(), 2u);
}

TEST_F(HealthStoreTest, ReadingsFillThreeBoundedHistories) {
    store.start();
    store.receive(reading(12.5, 40, StatusSnapshot::DiskIO{1.5, -2}));
    store.receive(reading(std::nullopt, std::nullopt, StatusSnapshot::DiskIO{}));
    store.receive(reading(NAN, INFINITY));  // not numbers: dropped; no disk record: nothing
    EXPECT_EQ(store.cpuHistory(), std::vector<double>{12.5});
    EXPECT_EQ(store.memoryHistory(), std::vector<double>{40});
    EXPECT_EQ(store.diskIOHistory(), (std::vector<double>{1.5, 0}));
    EXPECT_EQ(store.phase().kind, HealthKind::live);

    for (int i = 0; i < 61; ++i)
        store.receive(reading(i, i));
    ASSERT_EQ(store.cpuHistory().size(), 60u);
    EXPECT_EQ(store.cpuHistory().front(), 1);
    EXPECT_EQ(store.cpuHistory().back(), 60);
    EXPECT_EQ(store.memoryHistory().size(), 60u);
}

TEST_F(HealthStoreTest, ReadingsComeFromTheWatchAndAnUnchangedOneIsSilent) {
    store.setScreenVisible(true);
    StatusSnapshot s;
    s.procs = 300;
    source->offer(s);
    ASSERT_TRUE(store.snapshot());
    EXPECT_EQ(store.snapshot()->procs, 300u);
    QSignalSpy changed(&store, &HealthStore::changed);
    source->offer(s);
    EXPECT_EQ(changed.count(), 0) << "an equal reading with nothing to chart changes nothing";
    s.procs = 301;
    source->offer(s);
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(HealthStoreTest, HowAWatchEndsShows) {
    struct Case {
        const char* name;
        bool reading;
        std::optional<EngineError> error;
        HealthKind phase;
        QString message;
        bool stale;
    };
    const Case cases[] = {
        {"ends before a reading", false, std::nullopt, HealthKind::failed, "", false},
        {"ends after readings", true, std::nullopt, HealthKind::live, "", true},
        {"fails before a reading", false, EngineError{EngineError::Failed{1, "no sampler"}},
         HealthKind::failed, "no sampler", false},
        {"fails after readings", true, EngineError{EngineError::Failed{1, "lost"}},
         HealthKind::failed, "lost", true},
        {"refused", false, EngineError{EngineError::Refused{"bad interval"}}, HealthKind::failed,
         "bad interval", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto src = std::make_shared<testing::FakeStatusSource>();
        HealthStore s(src, 2);
        s.start();
        if (c.reading)
            src->offer(reading(5));
        src->end(c.error);
        EXPECT_FALSE(s.isWatching());
        EXPECT_EQ(s.phase().kind, c.phase);
        EXPECT_EQ(s.phase().message, c.message);
        EXPECT_EQ(s.stale(), c.stale);
        EXPECT_EQ(s.snapshot().has_value(), c.reading) << "the last reading stays";
    }
}

// Each run of the tool answers first with a quick reading that has no processes (nor Trash nor
// batteries), then at once with a full one. Over a full reading still held, the quick one would
// take rows away for a moment and move everything below them.
TEST_F(HealthStoreTest, ANewWatchsQuickFirstReadingWaitsForItsFullOneOverAHeldReading) {
    auto full = [](double cpu) {
        StatusSnapshot s = reading(cpu);
        s.topProcesses = std::vector<StatusSnapshot::Process>{{.name = "a", .cpu = cpu}};
        s.processStale = false;
        s.trashSize = 1000;
        return s;
    };
    QSignalSpy changes(&store, &HealthStore::changed);
    store.start();
    source->offer(reading(3));
    EXPECT_EQ(store.snapshot(), reading(3)) << "nothing held: the quick reading is shown";
    source->offer(full(4));
    EXPECT_EQ(store.snapshot(), full(4));

    store.stop();
    store.start();
    changes.clear();
    source->offer(reading(9));
    EXPECT_EQ(store.snapshot(), full(4)) << "the held reading waits for the full one";
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(store.cpuHistory(), (std::vector<double>{3, 4}));
    source->offer(full(10));
    EXPECT_EQ(store.snapshot(), full(10));
    EXPECT_EQ(store.phase().kind, HealthKind::live);

    // Only a run's first reading waits: a tool that stops listing processes is still shown.
    source->offer(reading(11));
    EXPECT_EQ(store.snapshot(), reading(11));
    // And a run whose first reading is full is shown at once.
    store.stop();
    store.start();
    source->offer(full(12));
    EXPECT_EQ(store.snapshot(), full(12));
    // After a failure too, the quick reading of the retry waits (the held figures stay marked).
    source->end(EngineError{EngineError::Failed{1, "lost"}});
    store.retry();
    source->offer(reading(13));
    EXPECT_EQ(store.snapshot(), full(12));
    EXPECT_TRUE(store.stale());
    source->offer(full(14));
    EXPECT_FALSE(store.stale());
}

TEST_F(HealthStoreTest, AToolThatCannotStartFailsWithItsPath) {
    source->refuseWith = EngineError{EngineError::NotFound{"/opt/engine/tovra"}};
    store.setScreenVisible(true);
    EXPECT_FALSE(store.isWatching());
    EXPECT_EQ(store.phase(), (HealthStore::Phase{HealthKind::failed,
                                                 L::format("feed.notFound", "/opt/engine/tovra")}));
}

TEST_F(HealthStoreTest, StopKeepsWhatWasShownAndRetryStartsAFreshWatch) {
    store.start();
    source->offer(reading(5));
    store.stop();
    EXPECT_EQ(store.phase().kind, HealthKind::live);
    EXPECT_TRUE(store.snapshot());

    auto failing = std::make_shared<testing::FakeStatusSource>();
    HealthStore s(failing, 2);
    s.start();
    failing->end(EngineError{EngineError::Failed{1, "gone"}});
    s.stop();
    EXPECT_EQ(s.phase().kind, HealthKind::failed);
    s.retry();
    EXPECT_EQ(s.phase().kind, HealthKind::waiting);
    EXPECT_TRUE(s.isWatching());
    EXPECT_EQ(failing->intervals.size(), 2u);

    // A watch stopped by a retry ends while stopping; that end must not touch the new watch.
    s.retry();
    EXPECT_TRUE(s.isWatching());
    EXPECT_EQ(s.phase().kind, HealthKind::waiting);
    failing->offer(reading(7));
    EXPECT_EQ(s.phase().kind, HealthKind::live);
    EXPECT_FALSE(s.stale());
}

TEST(HealthLevel, GradesTheScore) {
    const std::pair<long long, HealthLevel> cases[] = {
        {100, HealthLevel::good}, {80, HealthLevel::good}, {79, HealthLevel::fair},
        {60, HealthLevel::fair},  {59, HealthLevel::poor}, {-5, HealthLevel::poor}};
    for (const auto& [score, level] : cases)
        EXPECT_EQ(healthLevel(score), level) << score;
}

}  // namespace
}  // namespace tovra::kit
