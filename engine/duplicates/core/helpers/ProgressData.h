#pragma once

// One progress report of a search step, and the channel that carries reports to the caller.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

namespace tovra::finder {

struct ProgressData {
    uint8_t stage = 0;
    uint8_t stage_step = 0;  // for a walk: the tool's CheckingMethod code
    uint8_t stage_aux = 0;
    uint64_t entries_checked = 0;
    uint64_t entries_to_check = 0;
    uint64_t bytes_checked = 0;
    uint64_t bytes_to_check = 0;

    bool operator==(const ProgressData&) const = default;
};

// The three stage codes as one value: stage in the lowest byte, then stage_step, then stage_aux
// (stage 11 step 2 is 523).
struct StageCodes {
    uint8_t stage = 0;
    uint8_t stage_step = 0;
    uint8_t stage_aux = 0;

    constexpr uint32_t packed() const {
        return uint32_t{stage} | uint32_t{stage_step} << 8 | uint32_t{stage_aux} << 16;
    }
    static constexpr StageCodes from_packed(uint32_t value) {
        return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                static_cast<uint8_t>(value >> 16)};
    }
};

namespace detail {
struct ProgressChannelState;
}

// The sending end of a multi-producer channel. Copies share one channel; send() fails once the
// receiving end is gone.
class ProgressSender {
  public:
    bool send(const ProgressData& data) const;

  private:
    friend struct ProgressChannel;
    struct Token;
    std::shared_ptr<detail::ProgressChannelState> state_;
    std::shared_ptr<Token> token_;  // counts the live senders
};

// The receiving end. recv() waits for a report or returns nothing once every sender is gone and
// the queue is drained.
class ProgressReceiver {
  public:
    ProgressReceiver(ProgressReceiver&&) = default;
    ProgressReceiver& operator=(ProgressReceiver&&) = default;
    ~ProgressReceiver();

    std::optional<ProgressData> recv();
    std::optional<ProgressData> recv_for(std::chrono::milliseconds timeout);
    std::optional<ProgressData> try_recv();

  private:
    friend struct ProgressChannel;
    explicit ProgressReceiver(std::shared_ptr<detail::ProgressChannelState> state);
    std::shared_ptr<detail::ProgressChannelState> state_;
};

struct ProgressChannel {
    ProgressSender sender;
    ProgressReceiver receiver;

    static ProgressChannel make();
};

}  // namespace tovra::finder
