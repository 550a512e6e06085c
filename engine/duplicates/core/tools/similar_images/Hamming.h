#pragma once

// Count of differing bits between two equal-length hashes.

#include <cstdint>
#include <span>

namespace tovra::finder {

std::uint32_t hamming_distance(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b);

struct Hamming {
    std::uint32_t operator()(std::span<const std::uint8_t> a,
                             std::span<const std::uint8_t> b) const {
        return hamming_distance(a, b);
    }
};

}  // namespace tovra::finder
