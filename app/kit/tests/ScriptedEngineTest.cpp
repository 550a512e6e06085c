// The fake engine that feature-store tests are handed: it must behave like a run of the real one
// (batches in order, exactly one finish, stop ends an open run).

#include <gtest/gtest.h>

#include "app/kit/tests/support/EngineTesting.h"

namespace tovra::kit {
namespace {

using E = EngineEvent;
using testing::RunRecorder;
using testing::ScriptedEngine;

TEST(ScriptedEngine, PlaysScriptsInOrderAndRecordsCalls) {
    ScriptedEngine engine;
    engine.enqueue({{{E{E::SectionEnd{"a"}}}, {E{E::SectionEnd{"b"}}, E{E::SectionEnd{"c"}}}},
                    EngineError{EngineError::Refused{"no"}}});
    auto replies = std::make_shared<EngineReplies>();
    auto run = engine.run("clean", {"--dry-run"}, {{"K", "V"}}, replies);
    RunRecorder recorder(*run);  // connecting after run() is in time: nothing is sent before
    ASSERT_TRUE(recorder.waitFinished());
    EXPECT_EQ(recorder.outcome.events.size(), 3u);
    EXPECT_EQ(recorder.outcome.batches, 2);
    EXPECT_EQ(recorder.outcome.error, (EngineError{EngineError::Refused{"no"}}));
    ASSERT_EQ(engine.calls.size(), 1u);
    EXPECT_EQ(engine.calls[0].arguments, QStringList{"--dry-run"});
    EXPECT_EQ(engine.calls[0].replies, replies);

    auto unscripted = engine.run("analyze", {});
    RunRecorder second(*unscripted);
    ASSERT_TRUE(second.waitFinished());
    EXPECT_FALSE(second.outcome.error);
}

TEST(ScriptedEngine, AnOpenRunEndsOnStopOrWhenReleased) {
    ScriptedEngine engine;
    engine.enqueue({{}, std::nullopt, /*staysOpen=*/true});
    engine.enqueue({{}, std::nullopt, /*staysOpen=*/true});
    auto stopped = engine.run("clean", {});
    auto released = engine.run("clean", {});
    RunRecorder a(*stopped), b(*released);
    stopped->stop();
    ASSERT_TRUE(a.waitFinished());
    EXPECT_EQ(engine.stops(), 1);
    EXPECT_FALSE(b.outcome.finished);
    engine.finishOpenRuns(EngineError{EngineError::DiskFull{}});
    ASSERT_TRUE(b.waitFinished());
    EXPECT_EQ(b.outcome.error, (EngineError{EngineError::DiskFull{}}));
    EXPECT_EQ(a.finishCount + b.finishCount, 2);
}

}  // namespace
}  // namespace tovra::kit
