/*
 * Turns second counts since 1970 into UTC stamps and back with integer arithmetic. Formatting
 * splits the count into a day number and a second of the day, then turns the days into a date;
 * parsing checks the text, turns the date into days and adds the time of day. The two date
 * conversions undo each other for real dates, and both count years from March 1, so that a leap
 * day is the last day of its year.
 */
#include "engine/common/IsoTime.h"

#include <chrono>
#include <cstdio>

namespace tovra::engine {
namespace {

struct Civil {
    std::int64_t year;
    unsigned month, day;
};

// Howard Hinnant's civil_from_days.
Civil civilFromDays(std::int64_t z) {
    // Day 0 moves to 0000-03-01. For z = 0 the sum is 719468: era 4, day 135080 of that era, year
    // 369 in it, day 306 counted from March, which comes out as 1970-01-01.
    z += 719468;
    // Division rounds toward zero, so a negative z is lowered first to get the floor: -1 gives era
    // -1, which keeps doe within 0 to 146096.
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    // January and February close a year that began in March, so they belong to the next calendar
    // year.
    return {y + (m <= 2), m, d};
}

// Reads decimal digits after at most one sign; an empty text or a sign alone gives no value. There
// is no overflow check, which holds because the caller passes four characters at most.
std::optional<std::int64_t> field(std::string_view s) {
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    if (s.empty())
        return std::nullopt;
    std::int64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            return std::nullopt;
        v = v * 10 + (c - '0');
    }
    return negative ? -v : v;
}

}  // namespace

std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

std::string_view formatIsoTime(std::int64_t secs, IsoTimeBuffer& buf) {
    std::int64_t days = secs / 86400;
    std::int64_t rem = secs % 86400;
    // Before 1970 the remainder is negative, so a day is borrowed: -1 becomes day -1, second
    // 86399, or 1969-12-31T23:59:59Z.
    if (rem < 0) {
        rem += 86400;
        --days;
    }
    Civil c = civilFromDays(days);
    const auto hour = static_cast<unsigned>(rem / 3600),
               minute = static_cast<unsigned>(rem / 60 % 60),
               second = static_cast<unsigned>(rem % 60);
    if (c.year < 0 || c.year > 9999) {
        const char* sign = c.year < 0 ? "-" : "";
        long long year = c.year < 0 ? -c.year : c.year;
        // The largest years have 12 digits, so sign, year and the 16 characters after it fit the
        // 40-byte buffer.
        int n = std::snprintf(buf.data(), buf.size(), "%s%04lld-%02u-%02uT%02u:%02u:%02uZ", sign,
                              year, c.month, c.day, hour, minute, second);
        return {buf.data(), static_cast<std::size_t>(n)};
    }
    // Every stamp of this era has the same shape; digits by hand cost a tenth of a printf.
    char* p = buf.data();
    auto two = [&](unsigned v) {
        *p++ = static_cast<char>('0' + v / 10);
        *p++ = static_cast<char>('0' + v % 10);
    };
    const auto year = static_cast<unsigned>(c.year);
    two(year / 100);
    two(year % 100);
    *p++ = '-';
    two(c.month);
    *p++ = '-';
    two(c.day);
    *p++ = 'T';
    two(hour);
    *p++ = ':';
    two(minute);
    *p++ = ':';
    two(second);
    *p++ = 'Z';
    return {buf.data(), static_cast<std::size_t>(p - buf.data())};
}

std::string isoTime(std::int64_t secs) {
    IsoTimeBuffer buf;
    return std::string(formatIsoTime(secs, buf));
}

std::optional<std::int64_t> parseIsoTime(std::string_view t) {
    // The length is tested first, since the indexes after it need all 20 bytes.
    if (t.size() != 20 || t[4] != '-' || t[7] != '-' || t[10] != 'T' || t[13] != ':' ||
        t[16] != ':' || t[19] != 'Z') {
        return std::nullopt;
    }
    auto year = field(t.substr(0, 4)), month = field(t.substr(5, 2)), day = field(t.substr(8, 2)),
         hour = field(t.substr(11, 2)), minute = field(t.substr(14, 2)),
         second = field(t.substr(17, 2));
    if (!year || !month || !day || !hour || !minute || !second)
        return std::nullopt;
    if (*month < 1 || *month > 12 || *day < 1 || *day > 31 || *hour < 0 || *hour >= 24 ||
        *minute < 0 || *minute >= 60 || *second < 0 || *second > 60) {
        return std::nullopt;
    }
    // A second of 60 simply carries over: 23:59:60 gives the same count as 00:00:00 on the next
    // day.
    return daysFromCivil(*year, static_cast<unsigned>(*month), static_cast<unsigned>(*day)) *
               86400 +
           *hour * 3600 + *minute * 60 + *second;
}

std::int64_t nowSeconds() {
    auto s = std::chrono::duration_cast<std::chrono::seconds>(
                 std::chrono::system_clock::now().time_since_epoch())
                 .count();
    return s < 0 ? 0 : s;
}

}  // namespace tovra::engine
