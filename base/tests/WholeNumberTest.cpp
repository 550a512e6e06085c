/*
 * Checks that a number, given as a double or as parsed JSON, is converted only when the target
 * integer type can hold it exactly; otherwise the result is nullopt, never a rounded, clamped or
 * wrapped value.
 */
#include "base/WholeNumber.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tovra::base {
namespace {

TEST(WholeNumber, ADoubleIsTakenOnlyWhenItIsWholeAndInRange) {
    using I = std::int64_t;
    // The edges are powers of two, which a double holds exactly. The largest int64, 2^63 - 1, is
    // not: it rounds up to 2^63, so a plain comparison with the converted maximum would let 2^63
    // through. Here 2^63 is refused as int64 but taken as uint64, and 2^64 is refused by both.
    const struct {
        double d;
        std::optional<I> asInt64;
        std::optional<int> asInt;
        std::optional<std::uint64_t> asUnsigned;
    } cases[] = {
        {0.0, 0, 0, 0},
        {-3.0, -3, -3, std::nullopt},
        {2.5, std::nullopt, std::nullopt, std::nullopt},
        {1e30, std::nullopt, std::nullopt, std::nullopt},
        {-1e30, std::nullopt, std::nullopt, std::nullopt},
        {9223372036854775808.0, std::nullopt, std::nullopt, 9223372036854775808ULL},
        {-9223372036854775808.0, std::numeric_limits<I>::min(), std::nullopt, std::nullopt},
        {2147483648.0, 2147483648LL, std::nullopt, 2147483648ULL},
        {-2147483648.0, -2147483648LL, std::numeric_limits<int>::min(), std::nullopt},
        {18446744073709551616.0, std::nullopt, std::nullopt, std::nullopt},
        {std::numeric_limits<double>::infinity(), std::nullopt, std::nullopt, std::nullopt},
        {std::nan(""), std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(wholeNumber<I>(c.d), c.asInt64) << c.d;
        EXPECT_EQ(wholeNumber<int>(c.d), c.asInt) << c.d;
        EXPECT_EQ(wholeNumber<std::uint64_t>(c.d), c.asUnsigned) << c.d;
    }
}

TEST(WholeNumber, AJsonNumberIsTakenInTheRangeOfItsType) {
    using nlohmann::json;
    // This must not pass through a double, which would turn it into 2^63, one past the range.
    EXPECT_EQ(wholeNumber<std::int64_t>(json::parse("9223372036854775807")),
              std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(wholeNumber<std::int64_t>(json::parse("9223372036854775808")), std::nullopt);
    EXPECT_EQ(wholeNumber<std::uint64_t>(json::parse("18446744073709551615")),
              std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(wholeNumber<std::uint64_t>(json::parse("-1")), std::nullopt);
    EXPECT_EQ(wholeNumber<int>(json::parse("2147483648")), std::nullopt);
    // A fraction of zero still counts as whole, though JSON parses 85.0 as a floating-point value.
    EXPECT_EQ(wholeNumber<int>(json::parse("85.0")), 85);
    EXPECT_EQ(wholeNumber<int>(json::parse("85.5")), std::nullopt);
    EXPECT_EQ(wholeNumber<std::int64_t>(json::parse("1e30")), std::nullopt);
    // Digits inside a JSON string are not a number.
    EXPECT_EQ(wholeNumber<int>(json::parse("\"85\"")), std::nullopt);
    EXPECT_EQ(wholeNumber<int>(nlohmann::ordered_json::parse("7")), 7);
}

}  // namespace
}  // namespace tovra::base
