#pragma once

// One budget of decoding memory for a whole look-alike search. Each picture's decoder takes what
// its picture needs before allocating it and waits while other pictures hold the budget, so the
// search holds a bounded number of large pictures at once whatever the number of threads. What a
// picture took returns when its scope ends, after it has been hashed.

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace tovra::finder {

// Decoded pictures that a search may hold at once, in bytes: two pictures at the per-picture
// limit. A picture larger than the budget still decodes, alone.
inline constexpr std::uint64_t kSearchDecodeMemory = 1024ull * 1024 * 1024;

class DecodeBudget {
  public:
    explicit DecodeBudget(std::uint64_t bytes) : total_(bytes) {}

    // Waits until `bytes` are free, or until nothing is held when they exceed the whole budget.
    void take(std::uint64_t bytes);
    // Takes without waiting: more for a picture that already holds a share, which must not wait
    // on pictures that may be waiting on it.
    void take_now(std::uint64_t bytes);
    void give(std::uint64_t bytes);

    std::uint64_t held() const;

  private:
    const std::uint64_t total_;
    std::uint64_t held_ = 0;
    mutable std::mutex mutex_;
    std::condition_variable freed_;
};

// While it lives, the decoders on this thread take from `budget` (none: from nothing); what they
// took is given back when it ends.
class DecodeBudgetScope {
  public:
    explicit DecodeBudgetScope(DecodeBudget* budget);
    ~DecodeBudgetScope();
    DecodeBudgetScope(const DecodeBudgetScope&) = delete;
    DecodeBudgetScope& operator=(const DecodeBudgetScope&) = delete;

  private:
    DecodeBudgetScope* outer_;
    DecodeBudget* budget_;
    std::uint64_t taken_ = 0;

    friend void take_decode_memory(std::uint64_t bytes);
};

// For decoders: takes `bytes` from the budget of this thread's scope, waiting for the first
// share of a picture.
void take_decode_memory(std::uint64_t bytes);

}  // namespace tovra::finder
