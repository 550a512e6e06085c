/*
 * Tracks the progress of app updates and delivers it to observers registered by app path. An
 * operation stores its state in report() and calls its progress handler, which
 * UpdateQueue::addOperation() has pointed at notifyObservers(). That method looks the operation up
 * again, reads its state and hands it to the observers on notifier_. Queued notifications share
 * ownership of the observer map and its lock, so they do not need the queue object itself.
 */
#include "engine/updates/core/UpdateOperation.h"

#include <cstdio>
#include <cstdlib>

namespace tovra::updates {

UpdateOperation::UpdateOperation(std::string bundleIdentifier, std::filesystem::path appIdentifier)
    : bundleIdentifier_(std::move(bundleIdentifier)), appIdentifier_(std::move(appIdentifier)) {}

UpdateOperation::ProgressState UpdateOperation::progressState() const {
    std::lock_guard lock(progressLock_);
    return progressState_;
}

void UpdateOperation::setProgressHandler(std::function<void(const std::filesystem::path&)> h) {
    progressHandler_ = std::move(h);
}

void UpdateOperation::report(ProgressState state) {
    {
        std::lock_guard lock(progressLock_);
        progressState_ = std::move(state);
    }
    // The handler runs outside the lock because it comes back through notifyObservers() to
    // progressState(), which takes progressLock_ too.
    if (progressHandler_)
        progressHandler_(appIdentifier_);
}

// Reports the first state and returns without calling finish(), so the operation goes on executing
// until finish() is called elsewhere.
void UpdateOperation::execute() {
    report(ProgressState::plain(Plain::initializing));
}

void UpdateOperation::finish() {
    // The last state goes out before the base class finishes the operation. Afterwards the queue
    // no longer lists it, and notifyObservers() would report none in place of the error.
    if (auto e = error())
        report({ProgressState::Error{*e}});
    else
        report(ProgressState::plain(Plain::none));
    StatefulOperation::finish();
}

void UpdateOperation::cancel() {
    StatefulOperation::cancel();
    report(ProgressState::plain(Plain::cancelling));
}

// ---- queue ----

UpdateQueue& UpdateQueue::shared() {
    static UpdateQueue* queue = new UpdateQueue();  // lives as long as the process
    return *queue;
}

UpdateQueue::UpdateQueue()
    : OperationQueue(3),
      observers_(
          std::make_shared<std::map<std::filesystem::path, std::map<const void*, Handler>>>()),
      observersLock_(std::make_shared<std::mutex>()),
      notifier_(std::make_shared<SerialQueue>()) {}

void UpdateQueue::addOperation(std::shared_ptr<StatefulOperation> op) {
    // Other kinds of operation are dropped here, which keeps operation() from reaching its abort.
    auto update = std::dynamic_pointer_cast<UpdateOperation>(op);
    if (!update)
        return;
    std::lock_guard lock(addLock_);
    // A second update for the same app is dropped while the first is unfinished; once that has
    // ended, a new one is accepted.
    if (operation(update->appIdentifier()))
        return;
    // The handler must be in place before enqueue(), since a worker may start the operation at
    // once. Observers are told after it, when the lookup can find the operation.
    update->setProgressHandler([this](const std::filesystem::path& app) { notifyObservers(app); });
    enqueue(update);
    notifyObservers(update->appIdentifier());
}

std::shared_ptr<UpdateOperation> UpdateQueue::operation(const std::filesystem::path& app) const {
    for (const auto& op : operations()) {
        auto update = std::dynamic_pointer_cast<UpdateOperation>(op);
        if (!update) {
            std::fputs("Unknown operations in update queue\n", stderr);
            std::abort();
        }
        if (update->appIdentifier() == app)
            return update;
    }
    return nullptr;
}

void UpdateQueue::notifyObservers(const std::filesystem::path& app) {
    // The state is read now and not at delivery, so each notification carries the value it was
    // raised with.
    const auto op = operation(app);
    const UpdateOperation::ProgressState state =
        op ? op->progressState()
           : UpdateOperation::ProgressState::plain(UpdateOperation::Plain::none);
    notifier_->async([observers = observers_, lock = observersLock_, app, state] {
        // Handlers are copied under the lock and called without it, so a handler may add or remove
        // observers. One removed after the copy is still called this time.
        std::vector<Handler> handlers;
        {
            std::lock_guard guard(*lock);
            if (auto it = observers->find(app); it != observers->end())
                for (const auto& [who, handler] : it->second)
                    handlers.push_back(handler);
        }
        for (const Handler& h : handlers)
            h(state);
    });
}

void UpdateQueue::addObserver(const void* observer, const std::filesystem::path& app,
                              Handler handler) {
    // Registering the same observer for the same app again replaces its handler.
    std::lock_guard guard(*observersLock_);
    (*observers_)[app][observer] = std::move(handler);
}

void UpdateQueue::removeObserver(const void* observer, const std::filesystem::path& app) {
    std::lock_guard guard(*observersLock_);
    if (auto it = observers_->find(app); it != observers_->end()) {
        it->second.erase(observer);
        if (it->second.empty())
            observers_->erase(it);
    }
}

bool UpdateQueue::contains(const std::filesystem::path& app) const {
    return operation(app) != nullptr;
}

UpdateOperation::ProgressState UpdateQueue::state(const std::filesystem::path& app) const {
    const auto op = operation(app);
    return op ? op->progressState()
              : UpdateOperation::ProgressState::plain(UpdateOperation::Plain::none);
}

void UpdateQueue::cancelUpdate(const std::filesystem::path& app) {
    if (auto op = operation(app))
        op->cancel();
}

}  // namespace tovra::updates
