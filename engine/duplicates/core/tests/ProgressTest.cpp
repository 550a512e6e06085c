/*
 * Tests the path of progress data from worker to display: a channel whose end is decided by the
 * lifetime of its senders, a handler thread that turns counters into timed reports, and a
 * DelayedSender that thins out a fast stream. Blocking calls to recv() return empty only once the
 * last sender is destroyed, so the tests move senders into short scopes to end the stream. The
 * timing checks use wide margins because sleeps may run long.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "engine/duplicates/core/common/ProgressStopHandler.h"
#include "engine/duplicates/core/helpers/DelayedSender.h"

namespace tovra::finder {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(ProgressDataTest, StageCodesPackIntoOneValue) {
    // The stage sits in the low byte and the step in the next: 11 + 2 * 256 = 523.
    EXPECT_EQ((StageCodes{11, 2, 0}.packed()), 523u);
    StageCodes back = StageCodes::from_packed(523);
    EXPECT_EQ(back.stage, 11);
    EXPECT_EQ(back.stage_step, 2);
}

TEST(ProgressChannelTest, EndsWhenEverySenderIsGoneAndRefusesWithoutReceiver) {
    auto channel = ProgressChannel::make();
    {
        ProgressSender copy = channel.sender;
        EXPECT_TRUE(copy.send(ProgressData{.stage = 1}));
    }
    // Moving the sender out leaves kept as the one live sender, so destroying it below ends the
    // stream.
    ProgressSender kept = std::move(channel.sender);
    EXPECT_EQ(channel.receiver.recv()->stage, 1);
    EXPECT_FALSE(channel.receiver.try_recv());
    { ProgressSender gone = std::move(kept); }
    EXPECT_FALSE(channel.receiver.recv());  // does not block: the stream has ended

    auto orphan = ProgressChannel::make();
    ProgressSender sender = orphan.sender;
    { ProgressReceiver drop = std::move(orphan.receiver); }
    EXPECT_FALSE(sender.send(ProgressData{}));
}

TEST(ProgressChannelTest, ReceiverWaitsForLiveSendersAndDrainsBeforeTheEnd) {
    auto channel = ProgressChannel::make();
    // An empty result here means the time ran out, not that the stream ended; the next value still
    // arrives.
    EXPECT_FALSE(channel.receiver.recv_for(20ms));  // nothing yet, but the stream goes on
    // The capture takes its own copy before the original is dropped below, so the stream stays
    // open until the thread finishes.
    std::thread producer([sender = channel.sender]() {
        std::this_thread::sleep_for(30ms);
        EXPECT_TRUE(sender.send(ProgressData{.stage = 7}));
    });
    { ProgressSender drop = std::move(channel.sender); }
    auto got = channel.receiver.recv();  // waits for the copy held by the producer
    producer.join();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->stage, 7);
    EXPECT_FALSE(channel.receiver.recv());
}

TEST(ProgressThreadTest, ShortStepSendsOneImmediateReport) {
    auto channel = ProgressChannel::make();
    auto handler = prepare_thread_handler_common(&channel.sender, StageCodes{11, 5, 0}, 10, 1000);
    handler.entries_counter() += 3;
    // Long enough for the first report to go out, yet well short of the 200 ms after which a
    // second could follow.
    std::this_thread::sleep_for(50ms);
    handler.join_thread();
    // The channel's own sender has to go as well, or the last recv() would wait forever instead of
    // returning empty.
    ProgressSender drop = std::move(channel.sender);
    { ProgressSender end = std::move(drop); }
    auto first = channel.receiver.recv();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->stage, 11);
    EXPECT_EQ(first->stage_step, 5);
    EXPECT_EQ(first->entries_to_check, 10u);
    EXPECT_EQ(first->bytes_to_check, 1000u);
    EXPECT_FALSE(channel.receiver.recv());  // exactly one report
}

TEST(ProgressThreadTest, LongStepReportsAtMostFiveTimesASecond) {
    auto channel = ProgressChannel::make();
    // Taken before the handler starts, so elapsed covers its whole life. About 500 ms of sleeping
    // allows 1 + 500 / 200 = 3 reports, and a slower machine raises the limit along with the time.
    auto start = Clock::now();
    auto handler = prepare_thread_handler_common(&channel.sender, StageCodes{2, 3, 0}, 0, 0);
    for (int i = 0; i < 50; ++i) {
        handler.entries_counter() += 1;
        std::this_thread::sleep_for(10ms);
    }
    handler.join_thread();
    auto elapsed = Clock::now() - start;
    int reports = 0;
    uint64_t last = 0;
    // The channel's sender is still alive here, so recv() would block after the last report;
    // try_recv() just comes back empty.
    while (auto data = channel.receiver.try_recv()) {
        ++reports;
        EXPECT_GE(data->entries_checked, last);
        last = data->entries_checked;
    }
    EXPECT_GE(reports, 2);
    // One at once, then at most one per 200 ms.
    EXPECT_LE(reports, 1 + static_cast<int>(elapsed / 200ms));
}

TEST(ProgressThreadTest, WithoutASenderNothingIsReported) {
    auto handler = prepare_thread_handler_common(nullptr, StageCodes{2, 0, 0}, 0, 0);
    handler.entries_counter() += 5;
    handler.join_thread();
    // The counter belongs to the step's own bookkeeping and works without any reporting.
    EXPECT_EQ(handler.entries_counter().load(), 5u);
}

TEST(ProgressThreadTest, AReceiverThatWentAwayOnlyEndsTheReporting) {
    auto channel = ProgressChannel::make();
    { ProgressReceiver gone = std::move(channel.receiver); }
    auto handler = prepare_thread_handler_common(&channel.sender, StageCodes{2, 0, 0}, 0, 0);
    handler.entries_counter() += 1;
    std::this_thread::sleep_for(30ms);
    handler.join_thread();  // returns normally: the step is not aborted
    EXPECT_FALSE(channel.sender.send(ProgressData{}));
}

TEST(DelayedSenderTest, ForwardsTheFirstAndThenOnlyTheNewestPerWait) {
    auto channel = ProgressChannel::make();
    {
        DelayedSender sender(channel.sender, 200ms);
        sender.send(ProgressData{.entries_checked = 1});
        auto first = channel.receiver.recv_for(2s);
        // Read after the value arrived, so slightly later than the actual forwarding. The measured
        // wait can therefore fall below 200 ms, which is why the check below accepts 150 ms.
        auto forwarded_at = Clock::now();
        ASSERT_TRUE(first);
        EXPECT_EQ(first->entries_checked, 1u);
        // These 999 sends should all fall within one wait, each replacing the stored value, so
        // 1000 is the next to come out.
        for (uint64_t i = 2; i <= 1000; ++i) {
            sender.send(ProgressData{.entries_checked = i});
        }
        auto second = channel.receiver.recv_for(2s);
        ASSERT_TRUE(second);
        EXPECT_EQ(second->entries_checked, 1000u);
        EXPECT_GE(Clock::now() - forwarded_at, 150ms);   // held back for the wait
        EXPECT_FALSE(channel.receiver.recv_for(300ms));  // nothing new stored, nothing sent
    }
}

}  // namespace
}  // namespace tovra::finder
