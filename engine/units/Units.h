#pragma once

// Byte counts as short texts: binary (1024-based) for memory and volume sizes, decimal
// (1000-based) for the disk analyser.

#include <cstdint>
#include <string>

namespace tovra::units {

struct Scaled {
    int step = 0;  // 0 bytes, 1 K, 2 M, 3 G, 4 T
    double value = 0;
};

// The step and the scaled value; a value that would print as 1024 at `decimals` moves up a step.
Scaled binScale(std::uint64_t count, int decimals);

std::string BytesBin(std::uint64_t count);         // "1023 B", "1.5 KB"
std::string BytesBinShort(std::uint64_t count);    // "1023", "1M", "28G"
std::string BytesBinCompact(std::uint64_t count);  // "1023", "2.5G"
std::string BytesSI(std::int64_t count);           // "0 B", "999 B", "1.0 kB", "1.5 MB"

}  // namespace tovra::units
