#pragma once

// The finder reports progress many times a second from its own threads; the app needs a few
// "progress" events per stage. A relay thread drains an unbounded queue (senders never wait)
// and forwards a report when its stage changes or 100 ms have passed: as an event, or as a line
// on a terminal when no events are asked for.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/duplicates/core/helpers/ProgressData.h"

namespace tovra::duplicates::scan {

struct StageReport {
    std::uint8_t stageKind = 0;
    std::uint8_t stageIndex = 0;
    std::uint64_t checked = 0;
    std::uint64_t toCheck = 0;  // 0: unknown
};

// "walk", "prehash", "hash", "image_hash", "compare", or nothing for stages not shown.
std::optional<std::string_view> stage_word(std::uint8_t kind, std::uint8_t index);

// Decides which reports become events.
class ProgressThrottle {
  public:
    using Clock = std::chrono::steady_clock;
    std::optional<std::string_view> accept(const StageReport& report, Clock::time_point now);

  private:
    std::optional<std::string_view> lastWord_;
    Clock::time_point lastTime_{};
};

// The body of the relay thread: emits "progress" events until the queue is closed and empty.
void forward_progress(finder::ProgressReceiver& receiver, std::string_view section);

}  // namespace tovra::duplicates::scan
