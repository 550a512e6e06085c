#pragma once

// Forwards only the newest stored report, at most one per `wait`, so that many workers can report
// after every item at the cost of one short lock each. Workers never wait on the channel.

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

#include "engine/duplicates/core/helpers/ProgressData.h"

namespace tovra::finder {

class DelayedSender {
  public:
    DelayedSender(ProgressSender sender, std::chrono::milliseconds wait);
    ~DelayedSender();  // the sending thread ends at its next check; a stored report may stay unsent
    DelayedSender(const DelayedSender&) = delete;
    DelayedSender& operator=(const DelayedSender&) = delete;

    void send(const ProgressData& data);

    struct Shared {
        std::mutex slot_mutex;
        std::optional<ProgressData> slot;
        std::atomic<bool> shutdown_flag{false};
    };

  private:
    std::shared_ptr<Shared> shared_;
};

}  // namespace tovra::finder
