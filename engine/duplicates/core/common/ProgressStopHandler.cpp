/*
 * Runs a thread beside a search step that turns the step's counters into progress reports. The
 * counters and the end flag are shared: the step adds through the returned handler while the
 * thread reads through its own pointers to the same objects. Joining sets the flag, wakes the
 * thread and waits for it; without a sender no thread starts, but the counters still work.
 */
#include "engine/duplicates/core/common/ProgressStopHandler.h"

#include <chrono>
#include <system_error>

#include "engine/duplicates/core/helpers/Fatal.h"

namespace tovra::finder {

namespace {

using Clock = std::chrono::steady_clock;

void progress_loop(ProgressSender sender, std::shared_ptr<ProgressEnd> end, ProgressStatus status,
                   StageCodes stage, uint64_t entries_to_check, uint64_t bytes_to_check) {
    // The first pass reports at once.
    Clock::time_point last_report = Clock::now() - std::chrono::seconds(10);
    while (true) {
        // Tested about every 20 ms: a pass 200 ms after a report is still too early, so the next
        // one comes at about 220 ms.
        if (Clock::now() - last_report >= std::chrono::milliseconds(201)) {
            ProgressData data;
            data.stage = stage.stage;
            data.stage_step = stage.stage_step;
            data.stage_aux = stage.stage_aux;
            data.entries_checked = status.entries_counter->load(std::memory_order_relaxed);
            data.entries_to_check = entries_to_check;
            data.bytes_checked = status.bytes_counter->load(std::memory_order_relaxed);
            data.bytes_to_check = bytes_to_check;
            // A receiver that has gone away only ends the reporting; the step goes on.
            if (!sender.send(data)) {
                return;
            }
            last_report = Clock::now();
        }
        std::unique_lock lock(end->mutex);
        // The condition is tested before sleeping, so an end set earlier is not missed and a
        // spurious wake-up does not stop the reporting.
        if (end->wake.wait_for(lock, std::chrono::milliseconds(20), [&] { return end->ended; })) {
            return;
        }
    }
}

}  // namespace

ProgressThreadHandler::ProgressThreadHandler(std::thread thread, std::shared_ptr<ProgressEnd> end,
                                             ProgressStatus status)
    : thread_(std::move(thread)), end_(std::move(end)), status_(std::move(status)) {}

ProgressThreadHandler::~ProgressThreadHandler() {
    join_thread();
}

void ProgressThreadHandler::join_thread() {
    // A handler that was moved from has no end flag and no thread, so joining it does nothing. A
    // second call is harmless too, as the thread is no longer joinable.
    if (end_) {
        {
            std::lock_guard lock(end_->mutex);
            // Set under the mutex so that the wake-up cannot fall between the thread's test and
            // its sleep.
            end_->ended = true;
        }
        end_->wake.notify_all();
    }
    if (thread_.joinable()) {
        thread_.join();
    }
}

ProgressThreadHandler prepare_thread_handler_common(const ProgressSender* sender, StageCodes stage,
                                                    uint64_t entries_to_check,
                                                    uint64_t bytes_to_check) {
    ProgressStatus status;
    auto end = std::make_shared<ProgressEnd>();
    std::thread thread;
    try {
        if (sender != nullptr) {
            thread = std::thread(progress_loop, *sender, end, status, stage, entries_to_check,
                                 bytes_to_check);
        }
    } catch (const std::system_error&) {
        fatal_stop("failed to spawn thread");
    }
    return ProgressThreadHandler(std::move(thread), std::move(end), std::move(status));
}

}  // namespace tovra::finder
