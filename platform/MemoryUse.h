#pragma once

// How much memory is in use, read from /proc/meminfo the way free(1) counts it: used is what the
// kernel cannot hand out (total less available), so the page cache it can drop counts as free.
// Every memory figure of the engine and the app comes from here.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace tovra::platform {

struct MemoryUse {
    std::uint64_t total = 0;
    std::uint64_t available = 0;  // MemAvailable; MemFree on kernels that do not give it
    std::uint64_t cached = 0;
    std::uint64_t swapTotal = 0;
    std::uint64_t swapFree = 0;

    std::uint64_t used() const { return total > available ? total - available : 0; }
    std::uint64_t swapUsed() const { return swapTotal > swapFree ? swapTotal - swapFree : 0; }

    friend bool operator==(const MemoryUse&, const MemoryUse&) = default;
};

// The text of /proc/meminfo; none without a MemTotal above 0 or without MemAvailable and MemFree.
std::optional<MemoryUse> parseMeminfo(std::string_view text);
// <proc>/meminfo.
std::optional<MemoryUse> readMemoryUse(const std::filesystem::path& proc = "/proc");

}  // namespace tovra::platform
