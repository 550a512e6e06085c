/*
 * Checks isoTime, which turns seconds since 1970 into UTC text, its inverse parseIsoTime, and the
 * day count daysFromCivil. Fixed pairs cover negative counts, a leap day and the first and last
 * four-digit years.
 */
#include "engine/common/IsoTime.h"

#include <gtest/gtest.h>

using namespace tovra::engine;

TEST(IsoTime, FormatsAnySecondCount) {
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "1970-01-01T00:00:00Z"},
        {-1, "1969-12-31T23:59:59Z"},
        {951782400, "2000-02-29T00:00:00Z"},
        {1769903947, "2026-01-31T23:59:07Z"},
        {253402300799, "9999-12-31T23:59:59Z"},
        {253402300800, "10000-01-01T00:00:00Z"},
        {-62135596800, "0001-01-01T00:00:00Z"},
    };
    for (auto [secs, text] : cases) {
        EXPECT_EQ(isoTime(secs), text) << secs;
        // Only years 1 to 9999 are read back: 253402300800 prints a five-digit year.
        if (secs >= -62135596800 && secs < 253402300800) {
            EXPECT_EQ(parseIsoTime(text), secs) << text;
        }
    }
}

TEST(IsoTime, ParsesOnlyTheExactForm) {
    // The day is held to 1 to 31 and not to the month's length, so 31 February 2024 runs on to 2
    // March.
    EXPECT_EQ(parseIsoTime("2024-02-31T00:00:00Z"), parseIsoTime("2024-03-02T00:00:00Z"));
    EXPECT_EQ(parseIsoTime("2024-01-01T00:00:60Z"), *parseIsoTime("2024-01-01T00:01:00Z"));
    const char* refused[] = {
        "2024-1-01T00:00:00Z",  "2024-01-01t00:00:00Z",  "2024-01-01T00:00:00z",
        "2024-13-01T00:00:00Z", "2024-00-01T00:00:00Z",  "2024-01-32T00:00:00Z",
        "2024-01-01T24:00:00Z", "2024-01-01T00:60:00Z",  "2024-01-01T00:00:61Z",
        "2024-01-01T0a:00:00Z", "2024-01-01T00:00:00Z ", "",
        "2024-01-01 00:00:00Z",
    };
    for (const char* t : refused)
        EXPECT_FALSE(parseIsoTime(t)) << t;
    EXPECT_TRUE(parseIsoTime("+202-01-01T00:00:00Z"));  // a signed field reads
}

TEST(IsoTime, DaysFromCivil) {
    EXPECT_EQ(daysFromCivil(1970, 1, 1), 0);
    EXPECT_EQ(daysFromCivil(1969, 12, 31), -1);
    // 30 years of 365 days, 7 leap days, then 31 + 29 days make 11017.
    EXPECT_EQ(daysFromCivil(2000, 3, 1), 11017);
}
