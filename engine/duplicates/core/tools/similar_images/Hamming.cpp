#include "engine/duplicates/core/tools/similar_images/Hamming.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace tovra::finder {

// Whole words at a time; the popcnt clone is picked at load time where the processor has it.
[[gnu::target_clones("popcnt", "default")]] std::uint32_t hamming_distance(
    std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
    std::size_t length = std::min(a.size(), b.size());
    std::uint32_t count = 0;
    std::size_t i = 0;
    for (; i + 8 <= length; i += 8) {
        std::uint64_t x, y;
        std::memcpy(&x, a.data() + i, 8);
        std::memcpy(&y, b.data() + i, 8);
        count += static_cast<std::uint32_t>(std::popcount(x ^ y));
    }
    for (; i < length; ++i) {
        count += static_cast<std::uint32_t>(std::popcount(static_cast<unsigned>(a[i] ^ b[i])));
    }
    return count;
}

}  // namespace tovra::finder
