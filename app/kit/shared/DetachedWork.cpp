/*
 * Runs each work on a detached thread and keeps a shared count of those still going, which
 * waitForAll() sleeps on until it falls to zero.
 */
#include "app/kit/shared/DetachedWork.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace tovra::kit::DetachedWork {
namespace {

struct Running {
    std::mutex mutex;
    std::condition_variable none;
    int count = 0;

    void leave() {
        std::lock_guard lock(mutex);
        if (--count == 0)
            none.notify_all();
    }
};

// Never destroyed: a thread may end while the process's statics are going.
Running& running() {
    static auto* r = new Running;
    return *r;
}

}  // namespace

void start(std::function<void()> work) {
    Running& r = running();
    {
        // Counted before the thread exists, so a waiter cannot see zero while a start is under
        // way.
        std::lock_guard lock(r.mutex);
        ++r.count;
    }
    try {
        std::thread([work = std::move(work), &r]() mutable {
            work();
            work = nullptr;
            r.leave();
        }).detach();
    } catch (...) {
        // No thread will call leave(), so the count is given back here.
        r.leave();
        throw;
    }
}

bool waitForAll(std::chrono::milliseconds limit) {
    Running& r = running();
    std::unique_lock lock(r.mutex);
    return r.none.wait_for(lock, limit, [&r] { return r.count == 0; });
}

}  // namespace tovra::kit::DetachedWork
