/*
 * Runs PlanDryRun over a scripted engine in a temporary folder and checks what it asks for and how
 * it reports its end. A start clears the plan file of an earlier run, makes the folder if needed,
 * passes on batches of events and finally hands over one ending with a plan, a stop or an error.
 * The plan counts as present only if its file was written during the run. Tests queue a script
 * first, then start, then wait for idle before they read the ending.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QObject>
#include <filesystem>

#include "app/kit/shared/PlanDryRun.h"
#include "app/kit/tests/support/EngineTesting.h"
#include "base/tests/TempDir.h"

namespace tovra::kit {
namespace {

using testing::q;

class PlanDryRunTest : public ::testing::Test {
  protected:
    // Starts a run and records its events and ending.
    void start(PlanDryRun& run, std::function<void()> onEvents = {}) {
        // The file name given here must match plan_, which the tests use to look for the file.
        // onEvents runs inside the batch callback, so what it writes is on disk before the ending
        // is made.
        run.start(
            QStringLiteral("privacy"), plans_, QStringLiteral("p.json"),
            [this, onEvents](const EngineEventBatch& batch) {
                seen_ += int(batch.size());
                if (onEvents)
                    onEvents();
            },
            [this](const PlanDryRun::Ending& end) { ending_ = end; });
    }
    static EngineEventBatch oneEvent() {
        EngineEvent::Progress p;
        p.done = 1;
        return {EngineEvent{p}};
    }

    base::TempDir tmp_;
    // A folder not made yet, two levels down.
    QString plans_ = q(tmp_.path() / "support" / "plans");
    QString plan_ = plans_ + QStringLiteral("/p.json");
    testing::ScriptedEngine engine_;
    QObject owner_;
    int seen_ = 0;
    std::optional<PlanDryRun::Ending> ending_;
};

TEST_F(PlanDryRunTest, AsksForThePlanAndNeverReadsAnEarlierOneAsThisRunsOwn) {
    std::filesystem::create_directories(tmp_.path() / "support" / "plans");
    {
        QFile old(plan_);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("{}");
    }
    PlanDryRun run(engine_, owner_);
    engine_.enqueue({{oneEvent()}, std::nullopt});
    start(run);
    // Checked before waiting, so it is start itself that removes the old file, not the end of the
    // run.
    EXPECT_FALSE(QFile::exists(plan_)) << "the earlier plan goes before the run starts";
    run.waitUntilIdle();
    ASSERT_EQ(engine_.calls.size(), 1u);
    EXPECT_EQ(engine_.calls[0].command, "privacy");
    EXPECT_EQ(engine_.calls[0].arguments,
              QStringList({QStringLiteral("--dry-run"), QStringLiteral("--plan-out"), plan_}));
    EXPECT_EQ(seen_, 1);
    ASSERT_TRUE(ending_);
    EXPECT_FALSE(ending_->plan) << "this run wrote none";
    EXPECT_FALSE(ending_->stopped);
    EXPECT_FALSE(ending_->error);
    EXPECT_FALSE(run.running());
}

// Nothing here creates the plans folder. Opening the file in the callback succeeds only because
// start has already made both missing levels.
TEST_F(PlanDryRunTest, APlanTheRunWroteIsHandedOnInAFolderItMade) {
    PlanDryRun run(engine_, owner_);
    engine_.enqueue({{oneEvent()}, std::nullopt});
    // The engine writes its plan while it reports.
    start(run, [this] {
        QFile plan(plan_);
        ASSERT_TRUE(plan.open(QIODevice::WriteOnly));
        plan.write("{}");
    });
    run.waitUntilIdle();
    ASSERT_TRUE(ending_);
    EXPECT_EQ(ending_->plan, std::optional<QString>(plan_));
}

TEST_F(PlanDryRunTest, AStopReadsAsAStopAndAFailureKeepsItsError) {
    PlanDryRun run(engine_, owner_);
    EXPECT_FALSE(run.stop()) << "nothing runs";
    // The script has no events and stays open, so the run is still going when the stop arrives.
    engine_.enqueue({{}, std::nullopt, true});
    start(run);
    EXPECT_TRUE(run.running());
    EXPECT_TRUE(run.stop());
    run.waitUntilIdle();
    ASSERT_TRUE(ending_);
    EXPECT_TRUE(ending_->stopped);
    EXPECT_EQ(engine_.stops(), 1);

    // The next run starts unstopped.
    ending_.reset();
    // A failure on the same object right after a stopped run: the stopped mark must be gone and
    // the status 4 must come through unchanged.
    engine_.enqueue({{}, EngineError{EngineError::Failed{4, {}}}});
    start(run);
    run.waitUntilIdle();
    ASSERT_TRUE(ending_);
    EXPECT_FALSE(ending_->stopped);
    ASSERT_TRUE(ending_->error);
    ASSERT_TRUE(ending_->error->get<EngineError::Failed>());
    EXPECT_EQ(ending_->error->get<EngineError::Failed>()->status, 4);
}

}  // namespace
}  // namespace tovra::kit
