#include "engine/duplicates/core/common/Threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "engine/duplicates/core/common/Diagnostics.h"

namespace tovra::finder {
namespace {

TEST(ThreadsTest, ParallelMapKeepsItemOrder) {
    auto out = threads::parallel_map_while_some<std::size_t>(1000, 3, [](std::size_t i) {
        if (i % 7 == 0) {
            std::this_thread::yield();
        }
        return std::optional<std::size_t>(i * 2);
    });
    ASSERT_EQ(out.size(), 1000u);
    for (std::size_t i = 0; i < out.size(); ++i) {
        ASSERT_EQ(out[i], i * 2);
    }
}

TEST(ThreadsTest, MapEndsEarlyAtTheFirstMissingResult) {
    std::atomic<std::size_t> calls{0};
    bool complete = threads::parallel_for_each_index(100000, 1, [&](std::size_t i) {
        ++calls;
        return i != 10;
    });
    EXPECT_FALSE(complete);
    EXPECT_LT(calls.load(), 100000u);
}

TEST(ThreadsTest, PoolSizeIsSetOnceAndReadBack) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(threads::get_number_of_threads(), "Should be set before get");
    EXPECT_GE(threads::get_all_available_threads(), 1u);
    threads::set_number_of_threads(3);
    EXPECT_EQ(threads::get_number_of_threads(), 3u);
    EXPECT_DEATH(threads::set_number_of_threads(2), "Cannot set number of threads");
}

TEST(DiagnosticsTest, CrashMessageAndTimer) {
    EXPECT_EQ(create_crash_message("libx", "/a.png", "https://example.invalid/issues"),
              "libx library crashed when opening \"/a.png\", please check if this is fixed with "
              "the latest version of libx and if it is not fixed, please report bug here - "
              "https://example.invalid/issues");
    Timer timer("walk");
    timer.checkpoint("list");
    std::string report = timer.report("all", true);
    EXPECT_EQ(timer.entries().size(), 2u);
    EXPECT_EQ(report.rfind("walk: list: ", 0), 0u) << report;
}

}  // namespace
}  // namespace tovra::finder
