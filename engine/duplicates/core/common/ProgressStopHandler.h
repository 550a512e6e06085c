#pragma once

// The progress thread of one search step: it samples the step's counters and reports at most
// about five times a second. Every step ends it with join_thread() on each way out.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "engine/duplicates/core/helpers/ProgressData.h"

namespace tovra::finder {

struct ProgressStatus {
    std::shared_ptr<std::atomic<uint64_t>> entries_counter =
        std::make_shared<std::atomic<uint64_t>>(0);
    std::shared_ptr<std::atomic<uint64_t>> bytes_counter =
        std::make_shared<std::atomic<uint64_t>>(0);
};

// Ends the progress thread's wait between reports at once, so a step never waits out a pause.
struct ProgressEnd {
    std::mutex mutex;
    std::condition_variable wake;
    bool ended = false;
};

class ProgressThreadHandler {
  public:
    ProgressThreadHandler(std::thread thread, std::shared_ptr<ProgressEnd> end,
                          ProgressStatus status);
    ProgressThreadHandler(ProgressThreadHandler&&) = default;
    ProgressThreadHandler& operator=(ProgressThreadHandler&&) = default;
    ~ProgressThreadHandler();  // joins if join_thread() was forgotten

    std::atomic<uint64_t>& entries_counter() const { return *status_.entries_counter; }
    std::atomic<uint64_t>& bytes_counter() const { return *status_.bytes_counter; }
    const ProgressStatus& status() const { return status_; }

    // Stops the reporting and waits for the thread. No closing report is sent.
    void join_thread();

  private:
    std::thread thread_;
    std::shared_ptr<ProgressEnd> end_;
    ProgressStatus status_;
};

// Starts the step's progress thread on its own copy of `sender`; with nullptr the thread
// returns at once. A receiver that has gone away ends the reporting quietly.
ProgressThreadHandler prepare_thread_handler_common(const ProgressSender* sender, StageCodes stage,
                                                    uint64_t entries_to_check,
                                                    uint64_t bytes_to_check);

}  // namespace tovra::finder
