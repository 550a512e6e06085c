#pragma once

// Numbers read from a file or an answer, as the whole numbers a reader keeps. A double outside
// the range of the integer it is cast to is undefined behaviour, and a figure wrapped around
// is a wrong one: such a number is refused, as the reader's other errors are.

#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>

namespace tovra::base {

// `d` as a T, when it is finite, has no fraction and lies within T's range.
template <std::integral T>
std::optional<T> wholeNumber(double d) {
    // Both bounds are powers of two, so they hold exactly as doubles.
    constexpr double low = static_cast<double>(std::numeric_limits<T>::min());
    const double high = std::ldexp(1.0, std::numeric_limits<T>::digits);
    if (!std::isfinite(d) || std::trunc(d) != d || d < low || d >= high)
        return std::nullopt;
    return static_cast<T>(d);
}

// A JSON number as a T: an integer within T's range, or a float that is one (85.0 is whole;
// 85.5, 1e30 and "85" are not).
template <std::integral T, typename Json>
requires requires(const Json& v) {
    v.is_number_unsigned();
}
std::optional<T> wholeNumber(const Json& v) {
    if (v.is_number_unsigned()) {
        const auto u = v.template get<std::uint64_t>();
        return std::in_range<T>(u) ? std::optional<T>(static_cast<T>(u)) : std::nullopt;
    }
    if (v.is_number_integer()) {
        const auto i = v.template get<std::int64_t>();
        return std::in_range<T>(i) ? std::optional<T>(static_cast<T>(i)) : std::nullopt;
    }
    if (v.is_number_float())
        return wholeNumber<T>(v.template get<double>());
    return std::nullopt;
}

}  // namespace tovra::base
