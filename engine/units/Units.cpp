/*
 * Turns byte counts into short texts. The binary texts share one scaling step and differ in
 * decimals and unit letters, while the decimal text does its own scaling. Both compare the rounded
 * text, not the raw value, to decide whether to move up a unit.
 */
#include "engine/units/Units.h"

#include <cmath>
#include <cstdio>

namespace tovra::units {
namespace {

// Index 0 is a placeholder, since callers print plain bytes before looking up a letter.
constexpr char kBinLetters[] = " KMGT";
// The decimal kilo is a lower-case k (SI); the binary steps above keep their upper-case K.
constexpr char kSiLetters[] = "kMGTPE";

std::string fixed(double v, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

}  // namespace

Scaled binScale(std::uint64_t count, int decimals) {
    Scaled s;
    // The step stops at 4, so 1024 TiB stays "1024.0 TB".
    while (s.step < 4 && static_cast<double>(count) >= std::pow(1024.0, s.step + 1))
        ++s.step;
    s.value = static_cast<double>(count) / std::pow(1024.0, s.step);
    // One byte under 1 MiB is 1023.999 K and would print as 1024.0, so it becomes 1.0 M.
    if (s.step < 4 && fixed(s.value, decimals) == fixed(1024.0, decimals)) {
        ++s.step;
        s.value /= 1024;
    }
    return s;
}

std::string BytesBin(std::uint64_t count) {
    const Scaled s = binScale(count, 1);
    if (s.step == 0)
        return std::to_string(count) + " B";
    return fixed(s.value, 1) + " " + kBinLetters[s.step] + "B";
}

std::string BytesBinShort(std::uint64_t count) {
    const Scaled s = binScale(count, 0);
    if (s.step == 0)
        return std::to_string(count);
    return fixed(s.value, 0) + kBinLetters[s.step];
}

std::string BytesBinCompact(std::uint64_t count) {
    const Scaled s = binScale(count, 1);
    if (s.step == 0)
        return std::to_string(count);
    return fixed(s.value, 1) + kBinLetters[s.step];
}

std::string BytesSI(std::int64_t count) {
    if (count < 0)
        return "0 B";
    if (count < 1000)
        return std::to_string(count) + " B";
    std::int64_t div = 1000;
    int exp = 0;
    // The divisor grows with the exponent and peaks at 10^18, which still fits a signed 64-bit
    // integer.
    for (std::int64_t n = count / 1000; n >= 1000 && exp < 5; n /= 1000) {
        div *= 1000;
        ++exp;
    }
    std::string text = fixed(static_cast<double>(count) / static_cast<double>(div), 1);
    if (text == "1000.0" && exp < 5) {
        text = fixed(static_cast<double>(count) / static_cast<double>(div) / 1000, 1);
        ++exp;
    }
    return text + " " + kSiLetters[exp] + "B";
}

}  // namespace tovra::units
