#include "platform/ConfinedWorkers.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "base/tests/TempDir.h"

using namespace tovra;
using namespace tovra::platform;

namespace {

constexpr const char* kWorkerVariable = "TOVRA_CONFINED_TEST_WORKER";

// The worker's jobs: "read" answers with the handed file's bytes, "big:N" with N bytes, and the
// others misbehave as their names say.
std::string testJob(std::string_view request, int fd) {
    if (request == "read") {
        std::string out;
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
            out.append(buffer, static_cast<std::size_t>(n));
        return out;
    }
    if (request.starts_with("big:"))
        return std::string(std::strtoul(std::string(request.substr(4)).c_str(), nullptr, 10), 'x');
    if (request == "crash")
        std::abort();
    if (request == "peek") {
        // Whether the pool had already queued the next job while this one ran.
        ::usleep(300'000);
        pollfd next{kConfinedWorkerFd, POLLIN, 0};
        return ::poll(&next, 1, 0) == 1 ? "queued" : "alone";
    }
    if (request.starts_with("sleep:")) {
        // Waits as a worker does that a busy machine gives no processor.
        ::usleep(static_cast<useconds_t>(
            std::strtoul(std::string(request.substr(6)).c_str(), nullptr, 10) * 1000));
        return "slept";
    }
    if (request == "loop") {
        for (volatile unsigned long i = 0;; i = i + 1) {
        }
    }
    if (request == "allocate") {
        // Far past any limit, yet not the machine's memory when a loaded machine looks late.
        std::vector<char*> held;
        for (int i = 0; i < 256; ++i) {
            auto* block = static_cast<char*>(std::malloc(16u << 20));
            if (block == nullptr)
                std::abort();
            std::memset(block, 1, 16u << 20);
            held.push_back(block);
        }
        for (;;)
            ::pause();
    }
    return "unknown job";
}

// This test program doubles as the worker: started with the variable set, it serves jobs and
// never reaches the tests.
[[maybe_unused]] const bool kServed = [] {
    if (std::getenv(kWorkerVariable) != nullptr)
        ::_exit(serveConfinedJobs(kConfinedWorkerFd, &testJob));
    return false;
}();

class ConfinedWorkersTest : public ::testing::Test {
  protected:
    void SetUp() override { ::setenv(kWorkerVariable, "1", 1); }
    void TearDown() override { ::unsetenv(kWorkerVariable); }

    static ConfinedPoolOptions options(std::size_t workers = 1) {
        ConfinedPoolOptions o;
        char self[4096] = {};
        ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
        o.argv = {std::string(self, n > 0 ? static_cast<std::size_t>(n) : 0)};
        o.workers = workers;
        // Twice what the worker needs to start; a loaded machine fills it slowly.
        o.limits.memoryBytes = 192u << 20;
        o.limits.jobTime = std::chrono::milliseconds(30'000);
        o.maxReplyBytes = 32u << 20;
        return o;
    }
};

TEST_F(ConfinedWorkersTest, AJobReadsTheHandedFileAndLargeRepliesArriveWhole) {
    base::TempDir dir;
    base::writeFile(dir.path() / "picture", "the file's bytes");
    int fd = ::open((dir.path() / "picture").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ConfinedPool pool(options());
    auto read = pool.run("read", fd);
    ASSERT_TRUE(read) << read.error().detail;
    EXPECT_EQ(*read, "the file's bytes");
    // The caller keeps its descriptor.
    EXPECT_NE(::fcntl(fd, F_GETFD), -1);
    ::close(fd);

    // Many times the socket's buffer, so it arrives in many reads.
    auto big = pool.run("big:20000000");
    ASSERT_TRUE(big) << big.error().detail;
    EXPECT_EQ(big->size(), 20'000'000u);
    EXPECT_EQ(pool.startedWorkers(), 1u);

    auto tooBig = pool.run("big:40000000");
    ASSERT_FALSE(tooBig);
    EXPECT_EQ(tooBig.error().kind, ConfinedFailure::BadReply);
}

// Each failure ends only its job; the next job gets a fresh worker.
TEST_F(ConfinedWorkersTest, AWorkerThatCrashesLoopsOrAllocatesWithoutEndFailsOnlyItsJob) {
    struct Case {
        const char* job;
        ConfinedFailure kind;
        const char* detail;
    };
#if defined(TOVRA_ADDRESS_SANITIZER)
    // Held by the resident-memory watch.
    const ConfinedFailure allocation = ConfinedFailure::OverMemory;
#else
    // Held by the address-space limit: the allocation fails and the worker aborts.
    const ConfinedFailure allocation = ConfinedFailure::Ended;
#endif
    for (const Case& c :
         {Case{"crash", ConfinedFailure::Ended, "SIGABRT"},
          Case{"loop", ConfinedFailure::TimedOut, "1500 ms of processor time"},
          // Hangs without using the processor: the wall-clock backstop ends it.
          Case{"sleep:600000", ConfinedFailure::TimedOut, "no reply within 2000 ms"},
          Case{"allocate", allocation, ""}}) {
        SCOPED_TRACE(c.job);
        ConfinedPoolOptions o = options();
        if (c.kind == ConfinedFailure::TimedOut) {
            o.limits.jobTime = std::chrono::milliseconds(1500);
            o.limits.jobWallTime = std::chrono::milliseconds(c.job[0] == 's' ? 2000 : 120'000);
        }
        ConfinedPool pool(o);
        ASSERT_TRUE(pool.run("big:1"));
        auto failed = pool.run(c.job);
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error().kind, c.kind);
        EXPECT_NE(failed.error().detail.find(c.detail), std::string::npos) << failed.error().detail;
        auto after = pool.run("big:3");
        ASSERT_TRUE(after) << after.error().detail;
        EXPECT_EQ(*after, "xxx");
        EXPECT_EQ(pool.startedWorkers(), 2u);
    }
}

// A loaded machine makes a job wait for a processor: the wall clock runs, the job's processor time
// does not. Such a job, one alone or each of a batch, is not timed out.
TEST_F(ConfinedWorkersTest, AJobIsTimedByItsProcessorTimeNotTheClock) {
    ConfinedPoolOptions o = options(1);
    o.limits.jobTime = std::chrono::milliseconds(300);
    o.limits.jobWallTime = std::chrono::milliseconds(120'000);
    ConfinedPool pool(o);
    auto one = pool.run("sleep:1200");
    ASSERT_TRUE(one) << one.error().detail;
    EXPECT_EQ(*one, "slept");
    std::size_t at = 0;
    std::vector<std::string> replies(3);
    pool.runAll(
        [&]() -> std::optional<ConfinedJob> {
            if (at == replies.size())
                return std::nullopt;
            return ConfinedJob{at++, "sleep:800", {}};
        },
        [&](std::size_t tag, ConfinedReply reply) {
            replies[tag] = reply ? *reply : reply.error().detail;
        });
    EXPECT_EQ(replies, std::vector<std::string>(3, "slept"));
    EXPECT_EQ(pool.startedWorkers(), 1u);
}

TEST_F(ConfinedWorkersTest, ManyThreadsShareAFewWorkers) {
    ConfinedPool pool(options(3));
    std::atomic<int> good{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 5; ++i) {
                auto reply = pool.run("big:" + std::to_string(t * 10 + i));
                if (reply && reply->size() == static_cast<std::size_t>(t * 10 + i))
                    ++good;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(good.load(), 40);
    EXPECT_LE(pool.startedWorkers(), 3u);
}

// A batch keeps each worker's next job waiting in its socket, and a failed job takes only itself:
// the one queued behind it goes to a fresh worker.
TEST_F(ConfinedWorkersTest, ABatchQueuesEachWorkersNextJob) {
    ConfinedPool pool(options(1));
    const std::vector<std::string> jobs = {"peek", "peek", "crash", "big:2", "peek"};
    std::size_t at = 0;
    std::map<std::size_t, std::string> replies;
    std::mutex lock;
    pool.runAll(
        [&]() -> std::optional<ConfinedJob> {
            if (at == jobs.size())
                return std::nullopt;
            ++at;
            return ConfinedJob{at - 1, jobs[at - 1], {}};
        },
        [&](std::size_t tag, ConfinedReply reply) {
            std::lock_guard guard(lock);
            replies[tag] = reply ? *reply : "failed";
        });
    EXPECT_EQ(replies, (std::map<std::size_t, std::string>{
                           {0, "queued"}, {1, "queued"}, {2, "failed"}, {3, "xx"}, {4, "alone"}}));
    EXPECT_EQ(pool.startedWorkers(), 2u);
}

// A stop ends a job that would run until its time limit at once, one job or a batch; the worker
// is killed and the next job gets a fresh one.
TEST_F(ConfinedWorkersTest, AStopKillsABusyWorkerWithoutWaitingForTheLimit) {
    ConfinedPoolOptions o = options(2);
    o.limits.jobTime = std::chrono::milliseconds(60'000);
    ConfinedPool pool(o);
    for (bool batch : {false, true}) {
        SCOPED_TRACE(batch ? "batch" : "one job");
        std::atomic<bool> stop{false};
        std::thread stopper([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            stop = true;
        });
        auto began = std::chrono::steady_clock::now();
        std::atomic<int> answered{0};
        if (batch) {
            std::atomic<std::size_t> at{0};
            pool.runAll(
                [&]() -> std::optional<ConfinedJob> {
                    return ConfinedJob{at++, "loop", {}};
                },
                [&](std::size_t, ConfinedReply) { ++answered; }, &stop);
        } else {
            auto reply = pool.run("loop", -1, &stop);
            ASSERT_FALSE(reply);
            EXPECT_EQ(reply.error().kind, ConfinedFailure::Stopped);
        }
        stopper.join();
        EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(20));
        EXPECT_EQ(answered.load(), 0);
    }
    auto after = pool.run("big:1");
    ASSERT_TRUE(after) << after.error().detail;
    // One worker for the single job, two for the batch, one more after.
    EXPECT_EQ(pool.startedWorkers(), 4u);
}

// A worker that cannot start, or ends before it says it is ready, fails the job with why.
TEST_F(ConfinedWorkersTest, AMissingProgramIsAStartFailure) {
    for (const auto& [program, why] :
         {std::pair{"/nonexistent/tovra-worker", ""},
          std::pair{"/bin/false", "the worker did not start: exited with status 1"}}) {
        ConfinedPoolOptions o = options();
        o.argv = {program};
        ConfinedPool pool(o);
        auto reply = pool.run("big:1");
        ASSERT_FALSE(reply) << program;
        EXPECT_EQ(reply.error().kind, ConfinedFailure::StartFailed) << program;
        EXPECT_NE(reply.error().detail.find(why), std::string::npos) << reply.error().detail;
    }
}

}  // namespace
