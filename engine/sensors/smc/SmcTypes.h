#pragma once

// Keys and data types of the System Management Controller are four-character codes packed into
// 32 bits, first character in the most significant byte. Statuses follow the kernel's return
// codes, so a status from the controller and one from the transport read alike.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tovra::sensors {

using SmcStatus = std::int32_t;
inline constexpr SmcStatus kSmcSuccess = 0;
inline constexpr SmcStatus kSmcError = static_cast<SmcStatus>(0xe00002bc);
inline constexpr SmcStatus kSmcBadArgument = static_cast<SmcStatus>(0xe00002c2);
inline constexpr SmcStatus kSmcNotFound = static_cast<SmcStatus>(0xe00002f0);
inline constexpr SmcStatus kSmcNotPermitted = static_cast<SmcStatus>(0xe00002e2);
inline constexpr std::uint8_t kSmcResultKeyNotFound = 132;

using SmcBytes = std::array<std::uint8_t, 32>;

std::uint32_t fourCC(std::string_view text);
std::string fourCCText(std::uint32_t code);

// The controller's text for a status, as the diagnostics print it.
std::string smcStatusText(SmcStatus status);

enum class FanMode : int { automatic = 0, forced = 1, auto3 = 3 };
std::optional<FanMode> fanModeFromRaw(long long raw);
inline bool isAutomatic(FanMode m) {
    return m != FanMode::forced;
}

// A key's value by its data type; nothing for a type without a numeric reading.
std::optional<double> decodeSmcValue(std::string_view type, std::span<const std::uint8_t> bytes);

}  // namespace tovra::sensors
