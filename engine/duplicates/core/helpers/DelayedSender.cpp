/*
 * Passes reports from a one-element slot to the channel on a detached thread. send() overwrites
 * the slot and the thread empties it, each under the slot mutex. The thread co-owns the shared
 * state and may therefore outlive the DelayedSender, whose destructor raises a flag for the loop
 * to poll instead of joining.
 */
#include "engine/duplicates/core/helpers/DelayedSender.h"

#include <system_error>
#include <thread>
#include <utility>

#include "engine/duplicates/core/helpers/Fatal.h"
#include "engine/duplicates/core/helpers/Log.h"

namespace tovra::finder {

namespace {

using Clock = std::chrono::steady_clock;

// Leaves the slot empty, so a stored report is forwarded once at most.
std::optional<ProgressData> take(DelayedSender::Shared& shared) {
    std::lock_guard lock(shared.slot_mutex);
    return std::exchange(shared.slot, std::nullopt);
}

void sending_loop(std::shared_ptr<DelayedSender::Shared> shared, ProgressSender sender,
                  std::chrono::milliseconds wait) {
    // Sleeps last a fifth of the wait, so with 100 ms a shutdown is noticed after about 20 ms.
    auto step = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(std::chrono::duration<double>(wait).count() / 5.0));
    auto stopping = [&] { return shared->shutdown_flag.load(std::memory_order_relaxed); };
    if (stopping()) {
        return;
    }
    // Stays empty until the first send, so the first report goes out without the spacing delay.
    std::optional<Clock::time_point> last_send;
    while (true) {
        if (last_send) {
            while (Clock::now() - *last_send < wait) {
                std::this_thread::sleep_for(step);
                if (stopping()) {
                    return;
                }
            }
        }
        std::optional<ProgressData> record = take(*shared);
        while (!record) {
            std::this_thread::sleep_for(step);
            if (stopping()) {
                return;
            }
            record = take(*shared);
        }
        if (stopping()) {
            return;
        }
        if (!sender.send(*record)) {
            log_line(LogLevel::Error, "tovra_finder_core::helpers::delayed_sender",
                     "Failed to send value: the receiving end is gone");
        }
        // Taken after the send, so time spent sending does not shorten the gap.
        last_send = Clock::now();
        if (stopping()) {
            return;
        }
    }
}

}  // namespace

DelayedSender::DelayedSender(ProgressSender sender, std::chrono::milliseconds wait)
    : shared_(std::make_shared<Shared>()) {
    try {
        std::thread(sending_loop, shared_, std::move(sender), wait).detach();
    } catch (const std::system_error&) {
        fatal_stop("failed to spawn thread");
    }
}

DelayedSender::~DelayedSender() {
    shared_->shutdown_flag.store(true);
}

void DelayedSender::send(const ProgressData& data) {
    std::lock_guard lock(shared_->slot_mutex);
    shared_->slot = data;
}

}  // namespace tovra::finder
