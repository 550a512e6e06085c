// The download queue of the simulated store service: its observers, its cancels and the threads
// its downloads run on (what a purchase and a download do is SimulatedService.cpp).

#include "engine/store/cli/StoreService.h"

namespace tovra::store {

// ---- the event stream and the observer -----------------------------------------------------

void EventStream::yield(QueueEvent event) {
    {
        std::lock_guard lock(mutex_);
        if (finished_)
            return;
        events_.push_back(std::move(event));
    }
    ready_.notify_one();
}

void EventStream::finish() {
    {
        std::lock_guard lock(mutex_);
        finished_ = true;
    }
    ready_.notify_all();
    idle_.notify_all();
}

void EventStream::waitIdle() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return finished_ || (events_.empty() && !busy_); });
}

std::optional<QueueEvent> EventStream::next() {
    std::unique_lock lock(mutex_);
    busy_ = false;
    idle_.notify_all();
    ready_.wait(lock, [this] { return finished_ || !events_.empty(); });
    if (events_.empty())
        return std::nullopt;
    QueueEvent e = std::move(events_.front());
    events_.pop_front();
    busy_ = true;
    return e;
}

void DownloadQueueObserver::statusChanged(DownloadQueue& queue, const ServiceDownload& d) const {
    const DownloadSnapshot s = DownloadSnapshot::of(action_, d);
    if (s.adamID != adamID_ || s.isCancelled || s.isFailed)
        return;
    if (shouldCancel_(s.version, true)) {
        queue.cancelDownload(d.itemIdentifier);
        return;
    }
    stream_->yield({QueueEvent::Kind::statusChanged, s});
}

void DownloadQueueObserver::removed(const ServiceDownload& d) const {
    const DownloadSnapshot s = DownloadSnapshot::of(action_, d);
    if (s.adamID != adamID_)
        return;
    stream_->yield({QueueEvent::Kind::removed, s});
}

DownloadQueue& DownloadQueue::shared() {
    static DownloadQueue queue;
    return queue;
}

DownloadQueue::~DownloadQueue() {
    waitAll();
}

int DownloadQueue::addObserver(std::shared_ptr<const DownloadQueueObserver> observer) {
    std::lock_guard lock(mutex_);
    observers_[nextID_] = std::move(observer);
    return nextID_++;
}

void DownloadQueue::removeObserver(int id) {
    std::lock_guard lock(mutex_);
    observers_.erase(id);
}

void DownloadQueue::cancelDownload(std::uint64_t adamID) {
    std::lock_guard lock(mutex_);
    cancels_[adamID] = true;
}

bool DownloadQueue::cancelled(std::uint64_t adamID) {
    std::lock_guard lock(mutex_);
    return cancels_[adamID];
}

void DownloadQueue::waitAll() {
    std::vector<std::jthread> threads;
    {
        std::lock_guard lock(mutex_);
        threads.swap(threads_);
    }
    threads.clear();
}

void DownloadQueue::report(const ServiceDownload& d, bool removal) {
    std::vector<std::shared_ptr<const DownloadQueueObserver>> observers;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [id, o] : observers_)
            observers.push_back(o);
    }
    for (const auto& o : observers)
        removal ? o->removed(d) : o->statusChanged(*this, d);
    // The simulated download goes at the pace its watchers read it, so a watcher always sees
    // the files of the phase it is told about.
    if (!removal)
        for (const auto& o : observers)
            if (o->adamID() == d.itemIdentifier)
                o->waitConsumed();
}

}  // namespace tovra::store
