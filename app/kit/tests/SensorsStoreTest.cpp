// The sensors store over a fake sensors source: one watch at a time, a bounded history per
// sensor, the lists the panel shows and how a watch's end shows.

#include <gtest/gtest.h>

#include "app/kit/features/health/SensorsStore.h"
#include "app/kit/tests/support/FakeSources.h"

namespace tovra::kit {
namespace {

using SensorsPhase = SensorsStore::Phase;

// Drives a SensorsStore over a fake source that the tests control: start() opens a watch, offer()
// delivers a reading and end() closes the watch from the tool's side, with or without an error.
// The tests follow how those calls and stop() move the phase between idle, waiting, live and
// failed, and what stays of the snapshot and history. Where no watch matters, readings go straight
// in through receive().
struct SensorsStoreTest : ::testing::Test {
    std::shared_ptr<testing::FakeSensorsSource> source =
        std::make_shared<testing::FakeSensorsSource>();
    // Has to stay below source: members are built in declaration order, and this one uses it.
    SensorsStore store{source, 2};
};

TEST_F(SensorsStoreTest, OneWatchAtATimeAndStopKeepsWhatWasShown) {
    store.start();
    // A second start() during a watch does nothing, so the source has seen a single interval.
    store.start();
    EXPECT_EQ(source->intervals, std::vector<int>{2});
    EXPECT_EQ(store.phase(), SensorsPhase::waiting);
    store.stop();
    EXPECT_EQ(store.phase(), SensorsPhase::idle);
    EXPECT_FALSE(store.isWatching());

    store.start();
    SensorsSnapshot s;
    s.fans = {{"F0", "Fan #1", 1200, 0, 5000}};
    source->offer(s);
    // Stopping before any reading goes back to idle, but once there is one, the phase stays live
    // and the snapshot and history are kept.
    store.stop();
    EXPECT_EQ(store.phase(), SensorsPhase::live);
    EXPECT_TRUE(store.snapshot());
    EXPECT_EQ(store.history().at("F0"), std::vector<double>{1200});

    // The end of a watch stopped for a restart leaves the new one alone.
    store.start();
    store.stop();
    store.start();
    EXPECT_TRUE(store.isWatching());
    EXPECT_EQ(store.phase(), SensorsPhase::live);
}

TEST_F(SensorsStoreTest, EveryReadingAddsToABoundedHistoryPerSensor) {
    // Each round adds two points for Tp01, so 62 arrive and the last 30 stay. Round 30 adds 130
    // from the summary and then 30 from the list, at indexes 28 and 29.
    for (int i = 0; i < 31; ++i) {
        SensorsSnapshot s;
        s.temperatures = {{"Tp01", "CPU performance core 1", "cpu", double(i)}};
        s.summary = {{"Tp01", "CPU", "cpu", 100.0 + i}};  // repeats an id of the list
        s.power = {{"PSTR", "System Total", 12}};
        s.voltage = {{"V1", "Volts", 12}};
        store.receive(s);
    }
    const auto& h = store.history();
    ASSERT_EQ(h.at("Tp01").size(), 30u);
    EXPECT_EQ(h.at("Tp01").back(), 30) << "summary first, then the list";
    EXPECT_EQ(h.at("Tp01")[28], 130);
    EXPECT_EQ(h.at("PSTR").size(), 30u);
    // Voltage gets no history, though it comes in the same samples.
    EXPECT_FALSE(h.count("V1"));
}

TEST_F(SensorsStoreTest, PowerAndDetailsListWhatThePanelShows) {
    SensorsSnapshot s;
    // 0.05 is the lowest power that is listed; 0.049 is left out.
    s.power = {{"a", "A", 0.05}, {"b", "B", 0.049}, {"c", "C", 3}};
    // Names are matched by exact case: "Average CPU" and "Hottest" are dropped while "average"
    // stays, and the group "Battery" is not "battery".
    s.temperatures = {{"Average CPU", "avg", "cpu", 99},  {"Hottest", "max", "cpu", 99},
                      {"average", "low-case", "cpu", 10}, {"T1", "one", "cpu", 50},
                      {"T2", "two", "cpu", 60},           {"T3", "three", "cpu", 50},
                      {"B1", "battery", "Battery", 30},   {"B2", "battery", "battery", 31},
                      {"X", "other", "misc", 40},         {"M1", "mem", "memory", 45}};
    store.receive(s);
    std::vector<std::string> power;
    for (const auto& r : store.power())
        power.push_back(r.id);
    EXPECT_EQ(power, (std::vector<std::string>{"a", "c"}));

    // Groups come in a fixed order, memory before battery although battery was read first, and
    // "misc" is not shown.
    const auto details = store.details();
    ASSERT_EQ(details.size(), 3u);
    EXPECT_EQ(details[0].group, "cpu");
    std::vector<std::string> cpu;
    for (const auto& t : details[0].rows)
        cpu.push_back(t.id);
    EXPECT_EQ(cpu, (std::vector<std::string>{"T2", "T1", "T3", "average"}))
        << "hottest first, equals in reading order, the tool's averages and maxima left out";
    EXPECT_EQ(details[1].group, "memory");
    EXPECT_EQ(details[2].group, "battery");
    ASSERT_EQ(details[2].rows.size(), 1u);
    EXPECT_EQ(details[2].rows[0].id, "B2");

    EXPECT_EQ(SensorsStore::warnAbove("battery"), 80);
    // Not the battery group because of its capital, so it gets the limit of 90.
    EXPECT_EQ(SensorsStore::warnAbove("Battery"), 90);
}

TEST_F(SensorsStoreTest, HowAWatchEndsShows) {
    store.start();
    source->end();
    EXPECT_EQ(store.phase(), SensorsPhase::failed) << "ended before any reading";
    EXPECT_FALSE(store.isWatching());

    store.start();
    EXPECT_EQ(store.phase(), SensorsPhase::waiting);
    // Even an empty snapshot counts as a reading, so the end that follows leaves the phase live
    // and marks it stale instead of failed.
    source->offer(SensorsSnapshot{});
    EXPECT_FALSE(store.stale());
    source->end();
    EXPECT_EQ(store.phase(), SensorsPhase::live);
    EXPECT_FALSE(store.isWatching());
    EXPECT_TRUE(store.stale()) << "the readings shown stopped";
    // Leaving the tab is not the tool stopping: a stopped watch's end leaves it as it was.
    store.start();
    source->offer(SensorsSnapshot{});
    EXPECT_FALSE(store.stale()) << "a new reading is live again";
    store.stop();
    EXPECT_FALSE(store.stale());

    store.start();
    // An end with an error gives failed even after a reading. A restart then does not show
    // waiting, as it did above when there was no snapshot.
    source->end(EngineError{EngineError::Failed{1, "sensors"}});
    EXPECT_EQ(store.phase(), SensorsPhase::failed);
    EXPECT_TRUE(store.snapshot()) << "the last reading is kept";
    store.start();
    EXPECT_EQ(store.phase(), SensorsPhase::failed) << "failed with a reading: until the next one";
    source->offer(SensorsSnapshot{});
    EXPECT_EQ(store.phase(), SensorsPhase::live);
}

}  // namespace
}  // namespace tovra::kit
