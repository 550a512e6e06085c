#pragma once

// UTC time stamps of the form YYYY-MM-DDTHH:MM:SSZ, used in event lines and plan files.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tovra::engine {

// Days from 1970-01-01 to the given proleptic Gregorian date (negative before it).
std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day);

// Any signed 64-bit second count; the year is zero-padded to at least four digits.
std::string isoTime(std::int64_t secs);

// The same text without an allocation, for callers that stamp many lines; it lives in `buf`.
using IsoTimeBuffer = std::array<char, 40>;
std::string_view formatIsoTime(std::int64_t secs, IsoTimeBuffer& buf);

// Exactly 20 bytes with the separators in place. Each field may carry one sign; the day is
// only checked to be 1-31, so February 31 counts into March. A leap second (60) is accepted.
std::optional<std::int64_t> parseIsoTime(std::string_view text);

// Seconds since the epoch now, 0 when the clock reads before it.
std::int64_t nowSeconds();

}  // namespace tovra::engine
