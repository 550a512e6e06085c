#include "engine/updates/core/SerialQueue.h"

namespace tovra::updates {

SerialQueue::SerialQueue() {
    // The worker holds the shared state, so a task may let go of the last owner of the queue.
    worker_ = std::thread([s = shared_] {
        std::unique_lock lock(s->mutex);
        for (;;) {
            s->wake.wait(lock, [&] { return s->stopping || !s->tasks.empty(); });
            if (s->tasks.empty())
                return;
            auto task = std::move(s->tasks.front());
            s->tasks.pop_front();
            lock.unlock();
            task();
            task = nullptr;
            lock.lock();
        }
    });
}

SerialQueue::~SerialQueue() {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->stopping = true;
    }
    shared_->wake.notify_all();
    if (onQueue())
        worker_.detach();
    else
        worker_.join();
}

void SerialQueue::async(std::function<void()> task) {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->tasks.push_back(std::move(task));
    }
    shared_->wake.notify_one();
}

}  // namespace tovra::updates
