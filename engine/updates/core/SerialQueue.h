#pragma once

// One thread that runs submitted tasks one at a time, in submission order: the place where
// state owned by one queue is read and changed without a lock of its own.

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace tovra::updates {

class SerialQueue {
  public:
    SerialQueue();
    ~SerialQueue();  // runs what was submitted, then stops
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    void async(std::function<void()> task);
    bool onQueue() const { return std::this_thread::get_id() == worker_.get_id(); }

  private:
    struct Shared {
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<std::function<void()>> tasks;
        bool stopping = false;
    };
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
    std::thread worker_;
};

}  // namespace tovra::updates
