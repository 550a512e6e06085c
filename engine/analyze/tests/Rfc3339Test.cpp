/*
 * Checks that RFC 3339 text is read into clock times, and refused when it has no offset or lies
 * out of range.
 */
#include "engine/analyze/Rfc3339.h"

#include <gtest/gtest.h>

namespace tovra::analyze {
namespace {

using std::chrono::seconds;

TEST(Rfc3339, ReadsOffsetsAndFractionsAndRefusesTimesTheClockCannotHold) {
    const TimePoint base = TimePoint{} + seconds(1797415200);  // 2026-12-16T10:00:00Z
    // 11:00 at +01:00 is 10:00 UTC. A 64-bit nanosecond clock spans roughly the years 1677 to
    // 2262, so 8894 and 1600 do not fit.
    const struct {
        const char* text;
        std::optional<TimePoint> time;
    } cases[] = {
        {"2026-12-16T10:00:00Z", base},
        {"2026-12-16T11:00:00.5+01:00", base + std::chrono::milliseconds(500)},
        {"2026-12-16T10:00:00", std::nullopt},
        {"8894-12-16T10:00:00Z", std::nullopt},
        {"1600-01-01T00:00:00Z", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseRfc3339(c.text), c.time) << c.text;
    EXPECT_EQ(parseRfc3339(formatRfc3339Local(base)), base);
}

}  // namespace
}  // namespace tovra::analyze
