#pragma once

#include <cstdint>

#include "app/ui/treemap/TreemapNode.h"

namespace tovra::ui {

// SplitMix64. Seeded with s it yields the reference sequence for s without its first value.
class SeededGenerator {
  public:
    explicit SeededGenerator(std::uint64_t seed) : state_(seed + 0x9E3779B97F4A7C15ULL) {}

    std::uint64_t next();
    // Lemire's unbiased integer in [0, bound), bound > 0.
    std::uint64_t below(std::uint64_t bound);
    // A double in the closed range [low, high] from 2^53 + 1 equal steps.
    double closed(double low, double high);

    std::uint64_t state() const { return state_; }

  private:
    std::uint64_t state_;
};

namespace TreemapSamples {

// A small disk-like tree in gigabytes; two folders list less than their size (rest tiles).
const TreemapNode& small();
// A deterministic pseudo-random tree of at most `count` nodes: folders three levels deep,
// each 5 % larger than its children (a rest tile each).
TreemapNode tree(int count, std::uint64_t seed);

}  // namespace TreemapSamples
}  // namespace tovra::ui
