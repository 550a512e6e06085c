/*
 * Runs the index loops, the per-thread credentials and the pool size setting for real, and checks
 * what callers rely on: ordered results, an early end, exceptions passed on and descriptors kept
 * apart. Evidence about descriptors and identity comes from /proc, so these tests need Linux. The
 * pool size is process-wide state, so its test depends on the order of its own calls. Crash
 * message text and timer reports are checked at the end.
 */
#include "engine/duplicates/core/common/Threads.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "engine/duplicates/core/common/Diagnostics.h"

namespace tovra::finder {
namespace {

TEST(ThreadsTest, ParallelMapKeepsItemOrder) {
    auto out = threads::parallel_map_while_some<std::size_t>(1000, 3, [](std::size_t i) {
        // Giving up the processor now and then mixes the order in which items finish, so a result
        // in item order is less likely to be luck.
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
    // Only an upper bound can be checked: other threads may run further indexes before they notice
    // that index 10 returned false.
    EXPECT_LT(calls.load(), 100000u);
}

// The descriptor that the directory iterator itself holds is counted too. It is there in every
// call, so comparing two counts stays exact.
std::size_t open_descriptors() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator("/proc/self/fd")) {
        ++count;
    }
    return count;
}

// Every index once, an early end at the first false, a thrown error passed on; and what the
// threads open is theirs: a descriptor left open goes with its thread's table, never into the
// caller's.
TEST(ThreadsTest, OwnDescriptorTablesRunEveryIndexOnceAndKeepOpensToThemselves) {
    // Atomic counters, since the callbacks run on several threads. They start at zero, and a value
    // other than 1 afterwards means an index was skipped or repeated.
    std::vector<std::atomic<int>> runs(5000);
    const std::size_t before = open_descriptors();
    EXPECT_TRUE(threads::parallel_for_each_index_own_descriptors(runs.size(), [&](std::size_t i) {
        ++runs[i];
        if (i % 100 == 0) {
            EXPECT_GE(::open("/dev/null", O_RDONLY | O_CLOEXEC), 0);  // left open on purpose
        }
        return true;
    }));
    for (const auto& count : runs) {
        ASSERT_EQ(count.load(), 1);
    }
    // Indexes 0, 100, up to 4900 left 50 descriptors open. Had they landed in the caller's table,
    // this count would be 50 higher.
    EXPECT_EQ(open_descriptors(), before);

    std::atomic<std::size_t> calls{0};
    EXPECT_FALSE(threads::parallel_for_each_index_own_descriptors(100000, [&](std::size_t i) {
        ++calls;
        return i != 10;
    }));
    EXPECT_LT(calls.load(), 100000u);
    // With no items the callback never runs, so its false cannot count and the loop reports
    // completion.
    EXPECT_TRUE(
        threads::parallel_for_each_index_own_descriptors(0, [](std::size_t) { return false; }));
    EXPECT_THROW(
        threads::parallel_for_each_index_own_descriptors(50,
                                                         [](std::size_t i) -> bool {
                                                             if (i == 7) {
                                                                 throw std::runtime_error("failed");
                                                             }
                                                             return true;
                                                         }),
        std::runtime_error);
}

// The identity and capability lines of the calling thread's status.
std::string thread_identity() {
    std::ifstream status("/proc/thread-self/status");
    std::string line, kept;
    while (std::getline(status, line)) {
        // "Cap" is a prefix that takes in all the capability sets, CapEff among them.
        for (const char* key : {"Uid:", "Gid:", "Groups:", "Cap", "NoNewPrivs:", "Seccomp:"}) {
            if (line.starts_with(key)) {
                kept += line + "\n";
            }
        }
    }
    return kept;
}

TEST(ThreadsTest, OwnCredentialsKeepTheThreadsIdentityAndCapabilities) {
    std::string before, after;
    // A thread of its own makes the call, so the test's main thread can serve as the unchanged
    // counterpart. Both strings are read only after join.
    std::thread([&] {
        before = thread_identity();
        threads::use_own_credentials();
        after = thread_identity();
    }).join();
    // Without this check two empty strings, from a status file that could not be read, would pass
    // as equal.
    EXPECT_NE(before.find("CapEff:"), std::string::npos) << before;
    EXPECT_EQ(after, before);
    EXPECT_EQ(thread_identity(), before);  // and the other threads keep theirs
}

TEST(ThreadsTest, PoolSizeIsSetOnceAndReadBack) {
    // In this style each death test starts the binary anew and runs this test in the child. The
    // getter that must fail before the size is set therefore ends the child, and the parent goes
    // on to set 3.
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
    // One checkpoint and the closing report make two entries. The measured times vary, so only the
    // start of the report is compared below.
    EXPECT_EQ(timer.entries().size(), 2u);
    EXPECT_EQ(report.rfind("walk: list: ", 0), 0u) << report;
}

}  // namespace
}  // namespace tovra::finder
