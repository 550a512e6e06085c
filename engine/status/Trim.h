#pragma once

#include <string_view>

namespace tovra::status {

// The readers of /proc, /sys, program output and the prefs file all cut the same blanks.
inline std::string_view trim(std::string_view s) {
    constexpr std::string_view space = " \t\n\r\f\v";
    const auto first = s.find_first_not_of(space);
    if (first == std::string_view::npos)
        return {};
    return s.substr(first, s.find_last_not_of(space) - first + 1);
}

}  // namespace tovra::status
