/*
 * Implements an unbounded queue whose two ends share one mutex-guarded state. A send queues a
 * report and wakes the receiver, which sleeps until there is a report or the stream has ended. The
 * end is signalled by a token that all copies of a sender share. Both ends hold the state by
 * shared pointer, so either may go first.
 */
#include "engine/duplicates/core/helpers/ProgressData.h"

#include <condition_variable>
#include <deque>
#include <mutex>

namespace tovra::finder {

namespace detail {
struct ProgressChannelState {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<ProgressData> queue;
    bool receiver_alive = true;
    bool senders_gone = false;
};
}  // namespace detail

// Shared by every copy of one sending end; its end is the end of the stream.
struct ProgressSender::Token {
    explicit Token(std::shared_ptr<detail::ProgressChannelState> s) : state(std::move(s)) {}
    Token(const Token&) = delete;
    Token& operator=(const Token&) = delete;
    // Runs when the last copy of the sender lets go. The flag is set under the mutex, so a
    // receiver about to sleep cannot miss the wakeup.
    ~Token() {
        {
            std::lock_guard lock(state->mutex);
            state->senders_gone = true;
        }
        state->ready.notify_all();
    }

    std::shared_ptr<detail::ProgressChannelState> state;
};

bool ProgressSender::send(const ProgressData& data) const {
    // A default-constructed or moved-from sender has no channel.
    if (!state_) {
        return false;
    }
    {
        std::lock_guard lock(state_->mutex);
        if (!state_->receiver_alive) {
            return false;
        }
        state_->queue.push_back(data);
    }
    state_->ready.notify_one();
    return true;
}

ProgressReceiver::ProgressReceiver(std::shared_ptr<detail::ProgressChannelState> state)
    : state_(std::move(state)) {}

ProgressReceiver::~ProgressReceiver() {
    // A moved-from receiver has no state and must not close the channel its successor now reads.
    if (state_) {
        std::lock_guard lock(state_->mutex);
        state_->receiver_alive = false;
        state_->queue.clear();
    }
}

std::optional<ProgressData> ProgressReceiver::recv() {
    std::unique_lock lock(state_->mutex);
    state_->ready.wait(lock, [&] { return !state_->queue.empty() || state_->senders_gone; });
    // Tests the queue, not senders_gone, so reports queued before the last sender left are still
    // delivered.
    if (state_->queue.empty()) {
        return std::nullopt;
    }
    ProgressData data = state_->queue.front();
    state_->queue.pop_front();
    return data;
}

// An empty result means either a timeout or the end of the stream; the caller cannot tell which.
std::optional<ProgressData> ProgressReceiver::recv_for(std::chrono::milliseconds timeout) {
    std::unique_lock lock(state_->mutex);
    state_->ready.wait_for(lock, timeout,
                           [&] { return !state_->queue.empty() || state_->senders_gone; });
    if (state_->queue.empty()) {
        return std::nullopt;
    }
    ProgressData data = state_->queue.front();
    state_->queue.pop_front();
    return data;
}

std::optional<ProgressData> ProgressReceiver::try_recv() {
    return recv_for(std::chrono::milliseconds(0));
}

ProgressChannel ProgressChannel::make() {
    auto state = std::make_shared<detail::ProgressChannelState>();
    ProgressSender sender;
    sender.state_ = state;
    sender.token_ = std::make_shared<ProgressSender::Token>(state);
    return ProgressChannel{std::move(sender), ProgressReceiver(state)};
}

}  // namespace tovra::finder
