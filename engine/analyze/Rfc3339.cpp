/*
 * Converts between clock times and RFC 3339 text. Local output keeps the fraction and the zone
 * offset, while UTC output is cut to whole seconds. The parser accepts the local form back and
 * returns nothing on malformed text or on times the clock cannot hold.
 */
#include "engine/analyze/Rfc3339.h"

#include <cstdio>
#include <ctime>

#include "engine/common/IsoTime.h"

namespace tovra::analyze {
namespace {

std::int64_t nanosOf(TimePoint t) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

}  // namespace

std::string formatRfc3339Local(TimePoint t) {
    std::int64_t ns = nanosOf(t);
    // Rounds down for times before 1970 too, so the fraction is never negative: -1500000000 ns
    // gives -2 s and 500000000 ns.
    std::int64_t secs = ns >= 0 ? ns / 1000000000 : -((-ns + 999999999) / 1000000000);
    long frac = static_cast<long>(ns - secs * 1000000000);
    std::time_t tt = static_cast<std::time_t>(secs);
    std::tm local{};
    ::localtime_r(&tt, &local);
    char buf[64];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &local);
    std::string out = buf;
    if (frac > 0) {
        char f[32];
        std::snprintf(f, sizeof f, ".%09ld", frac);
        std::string digits = f;
        // Turns ".250000000" into ".25". The loop ends because a positive fraction has a nonzero
        // digit.
        while (digits.back() == '0')
            digits.pop_back();
        out += digits;
    }
    long off = local.tm_gmtoff;
    if (off == 0)
        return out + "Z";
    char z[32];
    // Works on the absolute offset and adds the sign apart: -12600 s becomes "-03:30".
    std::snprintf(z, sizeof z, "%c%02ld:%02ld", off < 0 ? '-' : '+', std::labs(off) / 3600,
                  (std::labs(off) % 3600) / 60);
    return out + z;
}

std::string formatRfc3339Utc(TimePoint t) {
    auto secs = std::chrono::floor<std::chrono::seconds>(t.time_since_epoch()).count();
    return engine::isoTime(secs);
}

std::optional<TimePoint> parseRfc3339(std::string_view s) {
    int Y, M, D, h, m, sec;
    // The shortest valid text is 19 characters of date and time plus "Z".
    if (s.size() < 20)
        return std::nullopt;
    if (std::sscanf(std::string(s.substr(0, 19)).c_str(), "%4d-%2d-%2dT%2d:%2d:%2d", &Y, &M, &D, &h,
                    &m, &sec) != 6) {
        return std::nullopt;
    }
    std::size_t i = 19;
    std::int64_t frac = 0;
    if (i < s.size() && s[i] == '.') {
        ++i;
        int digits = 0;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
            // Digits past the ninth are read but dropped, without rounding.
            if (digits < 9) {
                frac = frac * 10 + (s[i] - '0');
                ++digits;
            }
            ++i;
        }
        if (digits == 0)
            return std::nullopt;
        // Scales to nanoseconds: ".25" gives 25, then seven zeros make 250000000.
        while (digits++ < 9)
            frac *= 10;
    }
    if (i >= s.size())
        return std::nullopt;
    std::int64_t offset = 0;
    if (s[i] == 'Z') {
        ++i;
    } else if (s[i] == '+' || s[i] == '-') {
        int oh, om;
        if (s.size() < i + 6 ||
            std::sscanf(std::string(s.substr(i + 1, 5)).c_str(), "%2d:%2d", &oh, &om) != 2) {
            return std::nullopt;
        }
        offset = (oh * 3600 + om * 60) * (s[i] == '-' ? -1 : 1);
        i += 6;
    } else {
        return std::nullopt;
    }
    if (i != s.size())
        return std::nullopt;
    std::int64_t days =
        engine::daysFromCivil(Y, static_cast<unsigned>(M), static_cast<unsigned>(D));
    // Subtracting the offset gives UTC: 02:00 at +02:00 on 1970-01-01 becomes 0.
    std::int64_t secs = days * 86400 + h * 3600 + m * 60 + sec - offset;
    // The clock counts nanoseconds in 64 bits: it holds the years 1678 to 2261 only.
    constexpr std::int64_t limit =
        std::chrono::duration_cast<std::chrono::seconds>(TimePoint::duration::max()).count() - 1;
    // Tested in seconds, before the conversion to nanoseconds could overflow.
    if (secs > limit || secs < -limit)
        return std::nullopt;
    return TimePoint{} + std::chrono::duration_cast<TimePoint::duration>(
                             std::chrono::seconds(secs) + std::chrono::nanoseconds(frac));
}

}  // namespace tovra::analyze
