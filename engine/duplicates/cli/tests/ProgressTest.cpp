/*
 * Checks which raw stage numbers become a word for the app and how often ProgressThrottle lets a
 * report through. The throttle is handed the time with each report, so the test moves a made-up
 * clock instead of sleeping.
 */
#include "engine/duplicates/cli/Progress.h"

#include <gtest/gtest.h>

namespace tovra::duplicates::scan {
namespace {
using namespace std::chrono_literals;

TEST(ProgressTest, StagesThatReachTheApp) {
    struct Case {
        std::uint8_t kind, index;
        std::optional<std::string_view> word;
    };
    const Case cases[] = {{2, 0, "walk"},        {2, 4, "walk"},      {11, 0, std::nullopt},
                          {11, 2, "prehash"},    {11, 5, "hash"},     {11, 3, std::nullopt},
                          {13, 1, "image_hash"}, {13, 2, "compare"},  {13, 7, "compare"},
                          {13, 0, std::nullopt}, {4, 0, std::nullopt}};
    for (const auto& c : cases)
        EXPECT_EQ(stage_word(c.kind, c.index), c.word) << int(c.kind);
}

TEST(ProgressTest, OneReportPerStageAndTenthOfASecond) {
    ProgressThrottle throttle;
    const auto t0 = ProgressThrottle::Clock::time_point{} + 1h;
    int forwarded = 0;
    // A report every 10 ms for one second gives about ten events.
    for (int ms = 0; ms < 1000; ms += 10) {
        // Adds one for each report let through: those at 0, 100 and so on up to 900 ms.
        forwarded += throttle.accept({2, 0, 1, 0}, t0 + std::chrono::milliseconds(ms)).has_value();
    }
    EXPECT_EQ(forwarded, 10);
    // A new stage goes through at once, an unshown one never.
    EXPECT_EQ(throttle.accept({11, 2, 0, 9}, t0 + 1001ms), "prehash");
    EXPECT_FALSE(throttle.accept({11, 0, 0, 9}, t0 + 2000ms));
    // Only 49 ms after the last report that went through. At 1101 ms the full 100 ms have passed,
    // and the unshown report in between did not restart the wait.
    EXPECT_FALSE(throttle.accept({11, 2, 0, 9}, t0 + 1050ms));
    EXPECT_EQ(throttle.accept({11, 2, 0, 9}, t0 + 1101ms), "prehash");
}

}  // namespace
}  // namespace tovra::duplicates::scan
