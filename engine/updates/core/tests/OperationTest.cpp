/*
 * Checks with GoogleTest how single operations move through their states, how queues limit and
 * drop them, and which texts the update errors carry. The single-operation tests mostly call
 * start, cancel and finish on the test thread and compare results at once, while the queue tests
 * hold operations on a shared Gate so that the number running is known before anything is
 * asserted. Small subclasses decide when an operation finishes: by itself, after the gate opens,
 * or when the test says so. Gates, counters and recorders are shared by reference, so they must
 * outlive the operations and observers that use them.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>

#include "engine/updates/core/UpdateOperation.h"
#include "engine/updates/core/UpdatesError.h"

namespace tovra::updates {
namespace {

using namespace std::chrono_literals;
constexpr auto kLimit = 60s;  // only a failure waits this long
using PS = UpdateOperation::ProgressState;
using Plain = UpdateOperation::Plain;

// A gate tests open when they choose; every wait on it is bounded.
class Gate {
  public:
    // Opening is permanent: operations that reach the gate later pass straight through, which lets
    // the queued ones drain after the first three.
    void open() {
        std::lock_guard lock(m_);
        open_ = true;
        cv_.notify_all();
    }
    bool wait() {
        std::unique_lock lock(m_);
        // The predicate covers a gate opened before the wait as well as spurious wakeups. The
        // result is false only if the gate is still closed when the limit runs out.
        return cv_.wait_for(lock, kLimit, [&] { return open_; });
    }

  private:
    std::mutex m_;
    std::condition_variable cv_;
    bool open_ = false;
};

class CountingOperation : public StatefulOperation {
  public:
    std::atomic<int> executed{0};
    // A plain bool, so set it before the operation starts. When false, the operation stays
    // executing until the test calls finish().
    bool finishInExecute = true;

  protected:
    void execute() override {
        ++executed;
        if (finishInExecute)
            finish();
    }
};

TEST(StatefulOperationTest, CancelledBeforeStartNeverExecutesAndCompletes) {
    auto op = std::make_shared<CountingOperation>();
    std::promise<void> completed;
    // A second completion would make set_value throw, so the promise also guards against the block
    // running twice.
    op->setCompletionBlock([&] { completed.set_value(); });
    op->cancel();
    OperationQueue queue(2);
    queue.addOperation(op);
    ASSERT_EQ(completed.get_future().wait_for(kLimit), std::future_status::ready);
    EXPECT_TRUE(op->isFinished());
    EXPECT_EQ(op->executed.load(), 0);
}

TEST(StatefulOperationTest, FinishTwiceStaysFinishedAnnouncesAndCompletesOnce) {
    auto op = std::make_shared<CountingOperation>();
    op->finishInExecute = false;
    // These are plain ints read straight after the calls, so the test relies on the observer and
    // the completion block running before start() and finish() return.
    int announcements = 0, completions = 0;
    op->addStateObserver([&] { ++announcements; });
    op->setCompletionBlock([&] { ++completions; });
    op->start();
    EXPECT_TRUE(op->isExecuting());
    op->finish();
    op->finish();
    EXPECT_TRUE(op->isFinished());
    EXPECT_FALSE(op->isExecuting());
    EXPECT_EQ(announcements, 3);  // executing, finished, and the second finish
    EXPECT_EQ(completions, 1);
}

// A late callback that sets the state again cannot bring a finished operation back.
class LateOperation : public StatefulOperation {
  public:
    void late() { setState(State::executing); }

  protected:
    void execute() override { finish(); }
};

TEST(StatefulOperationTest, StateAfterFinishIsIgnored) {
    auto op = std::make_shared<LateOperation>();
    op->start();
    // start() has already run execute() and therefore finish(), so this call meets a finished
    // operation.
    op->late();
    EXPECT_TRUE(op->isFinished());
    EXPECT_FALSE(op->isExecuting());
}

TEST(StatefulOperationTest, KeyDependenciesAndRawStates) {
    for (const char* key : {"isReady", "isExecuting", "isFinished"})
        EXPECT_EQ(StatefulOperation::keyPathsForValuesAffectingValue(key),
                  std::set<std::string>{"state"});
    EXPECT_TRUE(StatefulOperation::keyPathsForValuesAffectingValue("isCancelled").empty());
    EXPECT_EQ(StatefulOperation::stateFromRaw(2), StatefulOperation::State::finished);
    // 2 is the highest raw value that maps to a state; anything past it gives an empty optional
    // instead of an invalid state.
    EXPECT_FALSE(StatefulOperation::stateFromRaw(3).has_value());
}

TEST(StatefulOperationDeathTest, BaseExecuteStopsTheProcess) {
    class Bare : public StatefulOperation {
      public:
        std::string typeName() const override { return "Bare"; }
    };
    // The statement runs in a child process, so its death leaves the test runner alive. The
    // pattern is a regular expression, hence the escaped parentheses.
    EXPECT_DEATH(std::make_shared<Bare>()->start(), "Bare must override `execute\\(\\)`.");
}

class BlockingUpdate : public UpdateOperation {
  public:
    BlockingUpdate(std::string id, std::filesystem::path app, Gate& gate, std::atomic<int>& running,
                   std::atomic<int>& peak, std::atomic<int>& started)
        : UpdateOperation(std::move(id), std::move(app)),
          gate_(gate),
          running_(running),
          peak_(peak),
          started_(started) {}

  protected:
    void execute() override {
        UpdateOperation::execute();
        const int now = ++running_;
        // Raises the peak to now without losing a higher value from another thread. With now 3 and
        // p 1, if another thread stores 2 first, the exchange fails, reloads p as 2 and retries;
        // if it stored 3, the loop ends.
        for (int p = peak_.load(); now > p && !peak_.compare_exchange_weak(p, now);) {
        }
        // Counted after the peak is updated, so a test that sees three started also sees their
        // effect on the peak.
        ++started_;
        // The result is ignored on purpose of draining: after a timeout the operation still
        // finishes and frees its slot.
        gate_.wait();
        // Must come before finish(), which can let the queue start another operation; otherwise
        // that one could count itself as a fourth and push the peak to 4.
        --running_;
        finish();
    }

  private:
    Gate& gate_;
    std::atomic<int>& running_;
    std::atomic<int>& peak_;
    std::atomic<int>& started_;
};

TEST(UpdateQueueTest, OnePerAppAndThreeAtATime) {
    UpdateQueue queue;
    EXPECT_EQ(queue.maxConcurrentOperationCount(), 3);
    Gate gate;
    std::atomic<int> running{0}, peak{0}, started{0};
    std::vector<std::shared_ptr<UpdateOperation>> ops;
    for (int i = 0; i < 8; ++i) {
        const std::filesystem::path app = "/apps/a" + std::to_string(i);
        ops.push_back(std::make_shared<BlockingUpdate>("id", app, gate, running, peak, started));
        queue.addOperation(ops.back());
    }
    // A second operation for an app already queued, and something that is no update: dropped.
    queue.addOperation(
        std::make_shared<BlockingUpdate>("id", "/apps/a0", gate, running, peak, started));
    queue.addOperation(std::make_shared<CountingOperation>());
    // The count is exact because no operation can finish while the gate is closed, so eight means
    // both extra additions were dropped.
    EXPECT_EQ(queue.operations().size(), 8u);
    for (auto deadline = std::chrono::steady_clock::now() + kLimit;
         started.load() < 3 && std::chrono::steady_clock::now() < deadline;)
        std::this_thread::sleep_for(1ms);
    // The loop stops at three or at the deadline. With the gate closed no slot is freed, so a
    // higher count would mean the limit was broken.
    EXPECT_EQ(started.load(), 3);
    gate.open();
    ASSERT_TRUE(queue.waitUntilAllOperationsAreFinished(kLimit));
    EXPECT_EQ(started.load(), 8);
    EXPECT_EQ(peak.load(), 3);
    EXPECT_FALSE(queue.contains("/apps/a0"));
    EXPECT_EQ(queue.state("/apps/a0"), PS::plain(Plain::none));
}

// Records every state an observer is told about, in order, and lets a test wait for a count.
struct Recorder {
    std::mutex m;
    std::condition_variable cv;
    std::vector<PS> seen;
    void operator()(const PS& s) {
        std::lock_guard lock(m);
        seen.push_back(s);
        cv.notify_all();
    }
    // Returns a copy of what has arrived, even after a timeout, so a failed comparison prints the
    // states actually seen. It may hold more than n.
    std::vector<PS> waitFor(std::size_t n) {
        std::unique_lock lock(m);
        cv.wait_for(lock, kLimit, [&] { return seen.size() >= n; });
        return seen;
    }
};

// Runs only the base execute(), which does not finish the operation, so the test controls when it
// ends.
class ManualUpdate : public UpdateOperation {
  public:
    using UpdateOperation::UpdateOperation;

  protected:
    void execute() override { UpdateOperation::execute(); }
};

TEST(UpdateQueueTest, ObserversHearTheAddThenEveryChange) {
    // Three blocked operations hold every slot, so the observed one stays pending.
    UpdateQueue queue;
    Gate gate;
    std::atomic<int> running{0}, peak{0}, started{0};
    for (int i = 0; i < 3; ++i)
        queue.addOperation(std::make_shared<BlockingUpdate>("b", "/apps/b" + std::to_string(i),
                                                            gate, running, peak, started));
    Recorder recorder, other;
    // std::ref is needed because the mutex makes Recorder uncopyable and the test must read this
    // same object. Registering before the add is what lets it hear pending.
    queue.addObserver(&recorder, "/apps/x", std::ref(recorder));
    queue.addObserver(&other, "/apps/y", std::ref(other));
    auto op = std::make_shared<ManualUpdate>("x", "/apps/x");
    queue.addOperation(op);
    EXPECT_EQ(recorder.waitFor(1), (std::vector<PS>{PS::plain(Plain::pending)}));
    // Cancelled while the gate is still closed, so the operation cannot have got a slot and never
    // reports initializing.
    op->cancel();
    gate.open();
    ASSERT_TRUE(op->waitUntilFinished(kLimit));
    EXPECT_EQ(op->progressState(), PS::plain(Plain::none));
    // Cancelled before it ran: cancelling, then none once it finished without an error.
    EXPECT_EQ(recorder.waitFor(3),
              (std::vector<PS>{PS::plain(Plain::pending), PS::plain(Plain::cancelling),
                               PS::plain(Plain::none)}));
    ASSERT_TRUE(queue.waitUntilAllOperationsAreFinished(kLimit));
    EXPECT_TRUE(other.seen.empty());
}

TEST(UpdateOperationTest, ReportsEveryChangeAndErrorAtTheEnd) {
    auto op = std::make_shared<ManualUpdate>("x", "/apps/x");
    std::vector<PS> seen;
    // The handler is given only the app path, so it reads the state from the operation, which must
    // already hold the new value when the handler runs.
    op->setProgressHandler([&](const std::filesystem::path& app) {
        EXPECT_EQ(app, "/apps/x");
        seen.push_back(op->progressState());
    });
    EXPECT_EQ(op->progressState(), PS::plain(Plain::pending));
    op->start();
    // Cancelling a running operation only changes its reported state; it takes finish() to end it,
    // and with no error set the last state is none.
    op->cancel();
    op->finish();
    EXPECT_EQ(seen, (std::vector<PS>{PS::plain(Plain::initializing), PS::plain(Plain::cancelling),
                                     PS::plain(Plain::none)}));

    auto failed = std::make_shared<ManualUpdate>("y", "/apps/y");
    failed->start();
    // Set before finish(), because the final state is an error if one is present and none
    // otherwise.
    failed->setError(UpdatesError::updateInfoUnavailable().asOperationError());
    failed->finish();
    const PS end = failed->progressState();
    const auto* e = std::get_if<PS::Error>(&end.value);
    // get_if gives null when the variant holds another kind of state, so stop here before the
    // pointer is used.
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->error.description, "UpdateInfoUnavailableError");
}

TEST(UpdatesErrorTest, TextsPerCase) {
    const auto custom = UpdatesError::custom("Title");
    EXPECT_EQ(custom.localizedDescription(), "Title");
    EXPECT_FALSE(custom.failureReason());
    EXPECT_FALSE(custom.recoverySuggestion());
    EXPECT_EQ(UpdatesError::custom("T", "why").failureReason(), "why");

    const auto signedOut = UpdatesError::notSignedInToAppStore();
    EXPECT_EQ(signedOut.localizedDescription(), "AppStoreNotSignedInError");
    EXPECT_FALSE(signedOut.failureReason());
    EXPECT_EQ(signedOut.recoverySuggestion(), "AppStoreNotSignedInErrorRecoverySuggestion");
    // These two cases are the reverse of the signed-out one: they give a reason but no suggestion.
    for (const auto& e :
         {UpdatesError::updateInfoUnavailable(), UpdatesError::releaseNotesUnavailable()}) {
        EXPECT_TRUE(e.failureReason());
        EXPECT_FALSE(e.recoverySuggestion());
    }
    EXPECT_EQ(UpdatesError::updateInfoUnavailable().localizedDescription(),
              "UpdateInfoUnavailableError");
    EXPECT_EQ(UpdatesError::releaseNotesUnavailable().failureReason(),
              "ReleaseNotesUnavailableErrorFailureReason");
}

}  // namespace
}  // namespace tovra::updates
