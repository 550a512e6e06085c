#include "app/askpass/core/RunRegistry.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

#include "platform/ProcFs.h"

using namespace tovra::askpass;

TEST(RunRegistry, NamesARunByPidAndStartTime) {
    auto self = RunRegistry::of(::getpid());
    ASSERT_TRUE(self);
    EXPECT_EQ(self->startTime, tovra::platform::processStartTime(::getpid()));
    EXPECT_FALSE(RunRegistry::of(999999999));

    RunRegistry runs;
    EXPECT_FALSE(runs.contains(*self));
    runs.record(*self);
    EXPECT_TRUE(runs.contains(*self));
    EXPECT_FALSE(runs.contains({self->pid, self->startTime + 1}));
    runs.forget(*self);
    EXPECT_FALSE(runs.contains(*self));
}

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
    for (auto& th : threads)
        th.join();
    for (int t = 0; t < 4; ++t) {
        for (int i = 0; i < 500; ++i)
            EXPECT_EQ(runs.contains({t * 1000 + i, 7}), i % 2 == 1);
    }
}
