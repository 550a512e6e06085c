/*
 * Tests for the registry that records engine runs and the tools and sudo processes told of under
 * them. A run is a pid together with a start time, and the cases pair a recorded value with one
 * whose start time is off by one. Most cases use made-up pids, since recording looks at no live
 * process; the last one forks a real child, because childOf has to find the parent in the system.
 */
#include "app/askpass/core/RunRegistry.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "platform/ProcFs.h"

using namespace tovra::askpass;

TEST(RunRegistry, NamesARunByPidAndStartTime) {
    auto self = RunRegistry::of(::getpid());
    ASSERT_TRUE(self);
    EXPECT_EQ(self->startTime, tovra::platform::processStartTime(::getpid()));
    // Linux never gives out a pid this high, so there is no process to name.
    EXPECT_FALSE(RunRegistry::of(999999999));

    RunRegistry runs;
    EXPECT_FALSE(runs.contains(*self));
    runs.record(*self);
    EXPECT_TRUE(runs.contains(*self));
    // The same pid with another start time is a later process that was given a reused pid, so it
    // must not inherit the record.
    EXPECT_FALSE(runs.contains({self->pid, self->startTime + 1}));
    runs.forget(*self);
    EXPECT_FALSE(runs.contains(*self));
}

// Each thread keeps to its own pids (thread 2 uses 2000 to 2499), so the result doesn't depend on
// how the threads interleave: even offsets are forgotten, odd ones stay.
TEST(RunRegistry, RecordsFromSeveralThreads) {
    RunRegistry runs;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&runs, t] {
            for (int i = 0; i < 500; ++i)
                runs.record({t * 1000 + i, 7});
            for (int i = 0; i < 500; i += 2)
                runs.forget({t * 1000 + i, 7});
        });
    }
    // All threads must be done before the registry is read below and before it goes out of scope.
    for (auto& th : threads)
        th.join();
    for (int t = 0; t < 4; ++t) {
        for (int i = 0; i < 500; ++i)
            EXPECT_EQ(runs.contains({t * 1000 + i, 7}), i % 2 == 1);
    }
}

TEST(RunRegistry, AToolCountsWhileTheRunThatVouchedForItIsRecorded) {
    const RecordedRun engine{100, 5}, tool{101, 6}, other{102, 7};
    RunRegistry runs;
    EXPECT_FALSE(runs.recordTool(engine, tool)) << "no such run";
    EXPECT_FALSE(runs.contains(tool));
    runs.record(engine);
    ASSERT_TRUE(runs.recordTool(engine, tool));
    EXPECT_TRUE(runs.contains(tool));
    EXPECT_FALSE(runs.contains({tool.pid, tool.startTime + 1}));
    // A tool does not vouch for more tools: only a recorded run does.
    EXPECT_FALSE(runs.recordTool(tool, other));
    EXPECT_FALSE(runs.contains(other));
    runs.forget(engine);
    EXPECT_FALSE(runs.contains(tool));
    EXPECT_FALSE(runs.contains(engine));
}

// A sudo counts only as the one told of, by the run or a tool of that run, and only while the run
// is recorded.
TEST(RunRegistry, ASudoCountsOnlyAsToldOfByItsRunOrItsTool) {
    // The second argument of recordSudo is the process that told of the sudo: the run itself for
    // pid 102, its tool for pid 103. sudoParent gives that process back, not always the run.
    const RecordedRun engine{100, 5}, tool{101, 6}, sudo{102, 7}, toolSudo{103, 8},
        stranger{104, 9};
    RunRegistry runs;
    EXPECT_FALSE(runs.recordSudo(engine, engine, sudo)) << "no such run";
    runs.record(engine);
    EXPECT_FALSE(runs.recordSudo(engine, tool, toolSudo)) << "a tool nobody vouched for";
    ASSERT_TRUE(runs.recordTool(engine, tool));
    ASSERT_TRUE(runs.recordSudo(engine, engine, sudo));
    ASSERT_TRUE(runs.recordSudo(engine, tool, toolSudo));
    EXPECT_EQ(runs.sudoParent(sudo), engine);
    EXPECT_EQ(runs.sudoParent(toolSudo), tool);
    EXPECT_FALSE(runs.sudoParent({sudo.pid, sudo.startTime + 1}));
    EXPECT_FALSE(runs.sudoParent(stranger));
    EXPECT_FALSE(runs.sudoParent(tool)) << "a tool is no sudo";
    EXPECT_FALSE(runs.contains(sudo)) << "a sudo vouches for nothing";
    runs.forget(engine);
    EXPECT_FALSE(runs.sudoParent(sudo));
    EXPECT_FALSE(runs.sudoParent(toolSudo));
    // Recording the same run again starts it empty: what was told under it before doesn't return.
    runs.record(engine);
    EXPECT_FALSE(runs.sudoParent(sudo)) << "forgotten with its run";
}

TEST(RunRegistry, AToolIsAChildOfTheRecordedProcessItself) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child only waits to be killed, so it stays alive while its start time is read, and it
    // must never return into the test runner.
    if (child == 0) {
        ::pause();
        ::_exit(0);
    }
    const auto self = RunRegistry::of(::getpid());
    ASSERT_TRUE(self);
    const auto tool = RunRegistry::childOf(*self, child);
    ASSERT_TRUE(tool);
    EXPECT_EQ(tool->pid, child);
    EXPECT_EQ(tool->startTime, tovra::platform::processStartTime(child));
    EXPECT_FALSE(RunRegistry::childOf({self->pid, self->startTime + 1}, child))
        << "the pid names a later process than the recorded one";
    EXPECT_FALSE(RunRegistry::childOf(*self, 1)) << "not our child";
    EXPECT_FALSE(RunRegistry::childOf(*self, 999999999));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
}
