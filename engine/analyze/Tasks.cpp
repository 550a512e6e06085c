#include "engine/analyze/Tasks.h"

#include <chrono>
#include <deque>
#include <thread>

namespace tovra::analyze {
namespace {

// Threads stay a while after their job so that the many short subfolder tasks of a scan do
// not each pay for a thread start. Never destroyed: detached threads may outlive main.
class WorkerPool {
  public:
    void spawn(std::function<void()> job) {
        {
            std::lock_guard lock(mu_);
            if (idle_ > static_cast<long>(jobs_.size())) {
                jobs_.push_back(std::move(job));
                cv_.notify_one();
                return;
            }
            ++threads_;
        }
        std::thread([this, first = std::move(job)]() mutable { run(std::move(first)); }).detach();
    }

  private:
    void run(std::function<void()> job) {
        for (;;) {
            job();
            job = nullptr;
            std::unique_lock lock(mu_);
            ++idle_;
            bool got = cv_.wait_for(lock, std::chrono::seconds(2), [&] { return !jobs_.empty(); });
            --idle_;
            if (!got) {
                --threads_;
                return;
            }
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
    }

    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> jobs_;
    long idle_ = 0;
    long threads_ = 0;
};

WorkerPool& pool() {
    static auto* p = new WorkerPool;
    return *p;
}

}  // namespace

void spawnTask(std::function<void()> job) {
    pool().spawn(std::move(job));
}

void WaitGroup::add(int n) {
    std::lock_guard lock(mu_);
    count_ += n;
}

void WaitGroup::done() {
    std::lock_guard lock(mu_);
    if (--count_ <= 0)
        cv_.notify_all();
}

void WaitGroup::wait() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return count_ <= 0; });
}

bool Semaphore::tryAcquire() {
    std::lock_guard lock(mu_);
    if (used_ >= capacity_)
        return false;
    ++used_;
    return true;
}

Err Semaphore::acquire(const Context& ctx) {
    std::unique_lock lock(mu_);
    for (;;) {
        if (ctx.ended())
            return ctx.err();
        if (used_ < capacity_) {
            ++used_;
            return std::nullopt;
        }
        // Short slices: a cancellation is seen within them even though it does not notify us.
        cv_.wait_for(lock, std::chrono::milliseconds(10));
    }
}

void Semaphore::release() {
    std::lock_guard lock(mu_);
    if (used_ > 0)
        --used_;
    cv_.notify_one();
}

std::size_t Semaphore::inUse() const {
    std::lock_guard lock(mu_);
    return used_;
}

}  // namespace tovra::analyze
