/*
 * Runs operations through a state that ends at finished, and a queue that starts them on their own
 * threads up to a fixed width. start() moves an operation to executing and calls execute();
 * finish() goes through setState, which runs the completion, then the observers, then wakes
 * waiters. The queue hooks in as such an observer: each end frees a slot and pumps the next
 * waiting operation. Callbacks run with no lock of the operation held, so they may query it or add
 * observers.
 */
#include "engine/updates/core/StatefulOperation.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <thread>

namespace tovra::updates {

std::optional<StatefulOperation::State> StatefulOperation::stateFromRaw(int raw) {
    // Checked before the cast, so 3 or -1 gives nullopt rather than a State with no enumerator.
    if (raw < 0 || raw > 2)
        return std::nullopt;
    return static_cast<State>(raw);
}

std::set<std::string> StatefulOperation::keyPathsForValuesAffectingValue(std::string_view key) {
    if (key == "isReady" || key == "isExecuting" || key == "isFinished")
        return {"state"};
    return {};
}

void StatefulOperation::setState(State state) {
    bool nowFinished = false;
    {
        std::lock_guard lock(stateLock_);
        // Finished is terminal: a late change to executing leaves the state alone, and a second
        // finish() does not count as a new end, though observers are still called.
        if (state_ != State::finished) {
            state_ = state;
            nowFinished = state == State::finished;
        }
    }
    std::function<void()> completion;
    std::vector<std::function<void()>> observers;
    {
        std::lock_guard lock(observersLock_);
        // Copied so that an observer can register another without invalidating this loop; the new
        // one is first called at the next change.
        observers = observers_;
        if (nowFinished && !completionRan_) {
            completionRan_ = true;
            completion = std::move(completion_);
        }
    }
    // The completion runs before anyone waiting for the end (a queue among them) hears of it,
    // so that what it stores is there when they look.
    if (completion)
        completion();
    for (auto& o : observers)
        o();
    // `ended_` is set apart from `state_` because isFinished() is already true while the
    // completion and observers still run. A wait made from inside one of them on this thread would
    // use up its whole limit.
    if (nowFinished) {
        {
            std::lock_guard lock(stateLock_);
            ended_ = true;
        }
        finishedSignal_.notify_all();
    }
}

bool StatefulOperation::isExecuting() const {
    std::lock_guard lock(stateLock_);
    return state_ == State::executing;
}

bool StatefulOperation::isFinished() const {
    std::lock_guard lock(stateLock_);
    return state_ == State::finished;
}

void StatefulOperation::start() {
    // An operation cancelled before its start goes straight to finished without execute(), so its
    // completion and observers still run.
    if (isCancelled()) {
        finish();
        return;
    }
    setState(State::executing);
    execute();
}

void StatefulOperation::execute() {
    std::fprintf(stderr, "%s must override `execute()`.\n", typeName().c_str());
    std::abort();
}

void StatefulOperation::finish() {
    setState(State::finished);
}

void StatefulOperation::cancel() {
    // Only raises a flag; work already running has to look at isCancelled() and end by itself.
    cancelled_.store(true);
}

void StatefulOperation::setCompletionBlock(std::function<void()> block) {
    std::lock_guard lock(observersLock_);
    // Replaces an earlier block. It has to be set before the operation finishes, since only that
    // transition runs it.
    completion_ = std::move(block);
}

void StatefulOperation::addStateObserver(std::function<void()> observer) {
    std::lock_guard lock(observersLock_);
    observers_.push_back(std::move(observer));
}

bool StatefulOperation::waitUntilFinished(std::chrono::milliseconds limit) const {
    std::unique_lock lock(stateLock_);
    return finishedSignal_.wait_for(lock, limit, [&] { return ended_; });
}

std::optional<OperationError> StatefulOperation::error() const {
    std::lock_guard lock(stateLock_);
    return error_;
}

void StatefulOperation::setError(OperationError e) {
    std::lock_guard lock(stateLock_);
    error_ = std::move(e);
}

// ---- queue ----

struct OperationQueue::Shared {
    mutable std::mutex mutex;
    mutable std::condition_variable idle;
    int width = 4;
    int running = 0;
    std::deque<std::shared_ptr<StatefulOperation>> waiting;
    std::vector<std::shared_ptr<StatefulOperation>> all;  // added and not finished
};

OperationQueue::OperationQueue(int width) : shared_(std::make_shared<Shared>()) {
    // A width of 0 or less becomes 1, as otherwise nothing would ever start.
    shared_->width = width < 1 ? 1 : width;
}

OperationQueue::~OperationQueue() {
    // Operations still waiting are cancelled too, but they leave the list only by being started
    // and finishing at once, so the wait covers them as well.
    cancelAllOperations();
    waitUntilAllOperationsAreFinished(std::chrono::seconds(60));
}

void OperationQueue::addOperation(std::shared_ptr<StatefulOperation> op) {
    enqueue(std::move(op));
}

void OperationQueue::enqueue(std::shared_ptr<StatefulOperation> op) {
    if (!op)
        return;
    // Weak pointers keep the observer, which the operation owns, from keeping the operation or the
    // queue's state alive.
    std::weak_ptr<Shared> weak = shared_;
    std::weak_ptr<StatefulOperation> weakOp = op;
    // Registered before the operation is listed and pumped, so that even an immediate end is seen.
    op->addStateObserver([weak, weakOp] {
        auto s = weak.lock();
        auto o = weakOp.lock();
        if (!s || !o || !o->isFinished())
            return;
        {
            std::lock_guard lock(s->mutex);
            auto it = std::find(s->all.begin(), s->all.end(), o);
            if (it == s->all.end())
                return;  // a second announcement of the same end
            s->all.erase(it);
            --s->running;
        }
        s->idle.notify_all();
        // Called after the lock is released, because pump takes the same mutex.
        pump(s);
    });
    {
        std::lock_guard lock(shared_->mutex);
        shared_->all.push_back(op);
        shared_->waiting.push_back(std::move(op));
    }
    pump(shared_);
}

void OperationQueue::pump(const std::shared_ptr<Shared>& s) {
    for (;;) {
        std::shared_ptr<StatefulOperation> next;
        {
            std::lock_guard lock(s->mutex);
            if (s->waiting.empty() || s->running >= s->width)
                return;
            next = std::move(s->waiting.front());
            s->waiting.pop_front();
            // The slot is taken under the lock before the thread exists, so pumps running at once
            // cannot exceed the width. With width 4 and six operations added, four start and two
            // wait for an end.
            ++s->running;
        }
        std::thread([next] { next->start(); }).detach();
    }
}

std::vector<std::shared_ptr<StatefulOperation>> OperationQueue::operations() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->all;
}

int OperationQueue::maxConcurrentOperationCount() const {
    return shared_->width;
}

void OperationQueue::cancelAllOperations() {
    // Works on the copy from operations(), so the queue's mutex is not held while cancel() runs.
    for (auto& op : operations())
        op->cancel();
}

bool OperationQueue::waitUntilAllOperationsAreFinished(std::chrono::milliseconds limit) const {
    std::unique_lock lock(shared_->mutex);
    // An operation leaves `all` from its observer, slightly before its own waitUntilFinished is
    // released. Returns false when the limit passes first.
    return shared_->idle.wait_for(lock, limit, [&] { return shared_->all.empty(); });
}

}  // namespace tovra::updates
