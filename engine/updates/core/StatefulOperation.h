#pragma once

// The unit of asynchronous work of the updates tool: it starts, may hand its work to another
// thread, and declares the end itself by calling finish(). Once finished it stays finished.
// An OperationQueue runs operations on worker threads, a limited number at a time.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/updates/core/OperationError.h"

namespace tovra::updates {

class StatefulOperation : public std::enable_shared_from_this<StatefulOperation> {
  public:
    enum class State { ready = 0, executing = 1, finished = 2 };
    static std::optional<State> stateFromRaw(int raw);

    StatefulOperation() = default;
    virtual ~StatefulOperation() = default;
    StatefulOperation(const StatefulOperation&) = delete;
    StatefulOperation& operator=(const StatefulOperation&) = delete;

    void start();
    virtual void finish();
    virtual void cancel();

    bool isReady() const { return true; }
    bool isExecuting() const;
    bool isFinished() const;
    bool isCancelled() const { return cancelled_.load(); }

    // Runs once, on the thread that finished the operation.
    void setCompletionBlock(std::function<void()> block);
    // Told after every state announcement, also one that changed nothing.
    void addStateObserver(std::function<void()> observer);
    static std::set<std::string> keyPathsForValuesAffectingValue(std::string_view key);

    // Waits for the end, never longer than `limit`; true when it ended.
    bool waitUntilFinished(std::chrono::milliseconds limit) const;

    std::optional<OperationError> error() const;
    void setError(OperationError e);

    virtual std::string typeName() const { return "StatefulOperation"; }

  protected:
    virtual void execute();
    void setState(State state);

  private:
    mutable std::mutex stateLock_;
    mutable std::condition_variable finishedSignal_;
    State state_ = State::ready;
    bool ended_ = false;  // finished, and its completion has run
    std::optional<OperationError> error_;
    std::atomic<bool> cancelled_{false};
    std::mutex observersLock_;
    std::function<void()> completion_;
    bool completionRan_ = false;
    std::vector<std::function<void()>> observers_;
};

// Runs operations on worker threads, at most `maxConcurrentOperationCount` at a time, in the
// order they were added.
class OperationQueue {
  public:
    explicit OperationQueue(int maxConcurrentOperationCount = 4);
    virtual ~OperationQueue();  // cancels what is left and waits a bounded time for it
    OperationQueue(const OperationQueue&) = delete;
    OperationQueue& operator=(const OperationQueue&) = delete;

    virtual void addOperation(std::shared_ptr<StatefulOperation> op);
    // Operations added and not yet finished, in the order they were added.
    std::vector<std::shared_ptr<StatefulOperation>> operations() const;
    void cancelAllOperations();
    bool waitUntilAllOperationsAreFinished(std::chrono::milliseconds limit) const;
    int maxConcurrentOperationCount() const;

  protected:
    void enqueue(std::shared_ptr<StatefulOperation> op);

  private:
    struct Shared;
    static void pump(const std::shared_ptr<Shared>& s);
    std::shared_ptr<Shared> shared_;
};

}  // namespace tovra::updates
