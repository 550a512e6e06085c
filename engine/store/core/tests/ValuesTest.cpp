// App identifiers, the two key and version orders, text helpers and compute-once cells.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "engine/store/core/AppID.h"
#include "engine/store/core/Comparison.h"
#include "engine/store/core/Lazy.h"
#include "engine/store/core/SemVer.h"
#include "engine/store/core/Strings.h"

namespace tovra::store {
namespace {

// A word becomes a number only when it fits an unsigned 64-bit value: 18446744073709551615 is the
// largest that does, and one more turns the word into a bundle ID. A plus sign and leading zeros
// are dropped. A minus sign is accepted only before zeros, so "-0" reads as 0 while "-1" stays
// text. A leading space or a bare sign also leaves the word as text, and the force flag skips the
// number reading altogether.
TEST(AppIDTest, ReadsCommandLineWords) {
    struct Case {
        const char* word;
        bool force;
        AppID expected;
    };
    const Case cases[] = {
        {"123456789", false, AppID::adamID(123456789)},
        {"123456789", true, AppID::bundleID("123456789")},
        {"+42", false, AppID::adamID(42)},
        {"0042", false, AppID::adamID(42)},
        {"-0", false, AppID::adamID(0)},
        {"-000", false, AppID::adamID(0)},
        {"-1", false, AppID::bundleID("-1")},
        {"+", false, AppID::bundleID("+")},
        {"-", false, AppID::bundleID("-")},
        {" 42", false, AppID::bundleID(" 42")},
        {"18446744073709551615", false, AppID::adamID(18446744073709551615ull)},
        {"18446744073709551616", false, AppID::bundleID("18446744073709551616")},
        {"com.example.App", false, AppID::bundleID("com.example.App")},
        {"", false, AppID::bundleID("")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AppID::fromWord(c.word, c.force), c.expected) << c.word;
    EXPECT_EQ(AppID::adamID(0).description(), "ADAM ID 0");
    EXPECT_EQ(AppID::bundleID("com.example.App").description(), "bundle ID com.example.App");
}

TEST(NumericStringOrderTest, ComparesDigitRunsByValueAndLettersByCode) {
    const auto& f = NumericStringComparator::forward;
    // "key2" comes before "key10" because 2 is less than 10, although '2' is the greater
    // character. "Zeta" comes before "alpha" because upper-case letters have lower codes.
    const std::pair<const char*, const char*> ascending[] = {
        {"adamID", "bundleID"}, {"key2", "key10"}, {"Zeta", "alpha"}, {"a9", "a10"}, {"", "a"}};
    for (const auto& [a, b] : ascending) {
        EXPECT_EQ(f.compare(a, b), Ordering::ascending) << a << " " << b;
        EXPECT_EQ(NumericStringComparator::reverse.compare(a, b), Ordering::descending);
        EXPECT_EQ(f.compare(b, a), Ordering::descending);
    }
    EXPECT_EQ(NumericStringComparator::reverse.compare("same", "same"), Ordering::same);
    // The shared comparator is bound as const, so the order is changed on a copy; equality then
    // has to take the order into account.
    NumericStringComparator c = f;
    c.setOrder(SortOrder::reverse);
    EXPECT_EQ(c, NumericStringComparator::reverse);
    EXPECT_EQ(c.order(), SortOrder::reverse);
}

// The keys must already be ascending in the order passed in. The result is an index, and a key
// beyond the last gives the size, here 4, so a caller has to check the range before reading an
// element.
TEST(NumericStringOrderTest, LowerBoundFindsTheFirstNotBefore) {
    const std::vector<std::string_view> keys = {"adamID", "name", "newVersion", "path"};
    EXPECT_EQ(lowerBound(keys, "newVersion", NumericStringComparator::forward), 2u);
    EXPECT_EQ(lowerBound({}, "x", NumericStringComparator::forward), 0u);
    EXPECT_EQ(lowerBound(keys, "zzz", NumericStringComparator::forward), 4u);
}

TEST(LazyTest, ComputesOnceForEveryCopyAndNeverWhenUnread) {
    std::atomic<int> runs{0};
    {
        // The cell goes out of scope without a call to value(), so the counter must still be 0
        // afterwards.
        Lazy<int> unread([&] { return ++runs; });
    }
    EXPECT_EQ(runs, 0);
    Lazy<int> cell([&] {
        // Yielding inside the computation gives other threads a chance to arrive while it is
        // unfinished, which is the case the cell has to handle.
        std::this_thread::yield();
        return ++runs;
    });
    // The copy is taken before the first read, so the two must share the pending computation and
    // not just a finished result.
    const Lazy<int> copy = cell;
    std::vector<std::jthread> readers;
    std::atomic<int> sum{0};
    for (int i = 0; i < 8; ++i)
        readers.emplace_back([&, i] { sum += (i % 2 ? cell : copy).value(); });
    // Destroying a jthread joins it, so clearing the vector waits for the eight readers before the
    // totals are checked.
    readers.clear();
    EXPECT_EQ(runs, 1);
    // Eight readers each add 1. A second computation would return 2 and push the sum above 8, even
    // if the readers overlapped.
    EXPECT_EQ(sum, 8);
}

TEST(StringsTest, QuotesWithBackslashedQuotes) {
    EXPECT_EQ(quoted("it's done"), "'it\\'s done'");
    EXPECT_EQ(quoted(""), "''");
}

TEST(StringsTest, SimilarityOverTheWorkedExamples) {
    struct Case {
        const char* a;
        const char* b;
        double expected;
    };
    // Each score is 1 minus cost over length. One different letter in three costs 1, a case
    // difference 0.2, and the accent in "café" 0.1 over 4, giving 0.975. A space or dash weighs
    // 0.25 in the length too, so "a" against "a-" is 1 - 0.25 / 1.25 = 0.8. The same dash in front
    // leaves only 0.2.
    const Case cases[] = {
        {"abc", "abc", 1},
        {"abc", "abd", 1 - 1.0 / 3},
        {"Abc", "abc", 1 - 0.2 / 3},
        {"café", "cafe", 0.975},
        {"ab", "ba", 0.8},
        {"a b", "ab", 1 - 0.25 / 2.25},
        {"a", "a-", 0.8},
        {"a", "-a", 0.2},
        {"abc", "", 0},
        {"", "", 1},
        {"-", "a", 0},
        {"e\u0301", "é", 1},  // decomposed and precomposed: the same character
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(similarity(c.a, c.b), c.expected, 1e-9) << c.a << " / " << c.b;
        // The score must not depend on which text comes first, so each row is also run swapped.
        EXPECT_NEAR(similarity(c.b, c.a), c.expected, 1e-9) << c.b << " / " << c.a;
    }
}

// Unlike the numeric string order above, this one ignores case: "alpha" precedes "Beta", and
// "Tool" ties with "tool". A result of 0 therefore does not mean the texts are identical.
TEST(StringsTest, AppNamesSortLikeAFileManager) {
    EXPECT_LT(localizedStandardCompare("Tool 9", "Tool 10"), 0);
    EXPECT_LT(localizedStandardCompare("alpha", "Beta"), 0);
    EXPECT_EQ(localizedStandardCompare("Tool", "tool"), 0);
}

TEST(SemVerTest, ReadsThreeParts) {
    const UniversalSemVer v("1.2.3-beta.2+exp.sha.5114f85");
    EXPECT_EQ(v.coreElements, (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_EQ(v.prereleaseElements, (std::vector<std::string>{"beta", "2"}));
    EXPECT_EQ(v.buildElements, (std::vector<std::string>{"exp", "sha", "5114f85"}));
    // Once a plus has opened the build part, a dash is ordinary text, so no prerelease is read
    // from "build-7".
    const UniversalSemVer w("2.0+build-7");
    EXPECT_TRUE(w.prereleaseElements.empty());
    EXPECT_EQ(w.buildElements, (std::vector<std::string>{"build-7"}));
    // A separator at the very start leaves the core empty instead of making the text invalid.
    const UniversalSemVer dash("-5");
    EXPECT_TRUE(dash.coreElements.empty());
    EXPECT_EQ(dash.prereleaseElements, (std::vector<std::string>{"5"}));
    EXPECT_EQ(UniversalSemVer("1.0-rc-2").prereleaseElements, (std::vector<std::string>{"rc-2"}));
    EXPECT_EQ(UniversalSemVer("1+a+b").buildElements, (std::vector<std::string>{"a+b"}));
    // Empty elements between dots are dropped, not kept as blanks.
    EXPECT_EQ(UniversalSemVer("1..2").coreElements, (std::vector<std::string>{"1", "2"}));
    const UniversalSemVer empty("");
    EXPECT_TRUE(empty.coreElements.empty() && empty.prereleaseElements.empty() &&
                empty.buildElements.empty());
}

TEST(SemVerTest, OrdersTheWorkedExamples) {
    struct Case {
        const char* a;
        const char* b;
        Ordering expected;
    };
    // A missing core element equals "0" but not "00", hence "1.00" ranks above "1". A prerelease
    // lowers a version, while build text raises it. The 30-digit pair is too large for any
    // built-in integer, so digits must be compared without converting them.
    const Case cases[] = {
        {"1.2.3", "1.2.10", Ordering::ascending},
        {"1.2", "1.2.0", Ordering::same},
        {"2.0-beta", "2.0", Ordering::ascending},
        {"2.0-beta.2", "2.0-beta.11", Ordering::ascending},
        {"2.0-alpha", "2.0-beta", Ordering::ascending},
        {"2.0-rc.1", "2.0-rc", Ordering::descending},
        {"1.0+5", "1.0+12", Ordering::ascending},
        {"1.0+build", "1.0", Ordering::descending},
        {"1.0.a", "1.0.1", Ordering::descending},
        {"123456789012345678901234567890", "123456789012345678901234567891", Ordering::ascending},
        {"1.0", "1", Ordering::same},
        {"1.0.1", "1", Ordering::descending},
        {"1.00", "1", Ordering::descending},
        {"1-alpha", "1-alpha.1", Ordering::ascending},
        {"1.B", "1.a", Ordering::ascending},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UniversalSemVer(c.a).compare(UniversalSemVer(c.b)), c.expected)
            << c.a << " vs " << c.b;
        // Negation swaps the expected result, which relies on ascending and descending being
        // opposite integers and same being 0.
        EXPECT_EQ(UniversalSemVer(c.b).compare(UniversalSemVer(c.a)),
                  static_cast<Ordering>(-static_cast<int>(c.expected)))
            << c.b << " vs " << c.a;
    }
}

TEST(SemVerTest, IntegerFormForSystemVersions) {
    using V = std::vector<std::int64_t>;
    // Short cores are padded with zeros to three elements, while longer ones keep all their
    // elements.
    EXPECT_EQ(UniversalSemVerInt::read("14")->coreIntegers, (V{14, 0, 0}));
    EXPECT_EQ(UniversalSemVerInt::read("13.5.1.2")->coreIntegers, (V{13, 5, 1, 2}));
    EXPECT_EQ(UniversalSemVerInt::read("")->coreIntegers, (V{0, 0, 0}));
    // A sign ends the core, so a signed element never reaches the integer reading.
    EXPECT_EQ(UniversalSemVerInt::read("+3")->buildElements, (std::vector<std::string>{"3"}));
    EXPECT_EQ(UniversalSemVerInt::read("11.0-beta")->prereleaseElements,
              (std::vector<std::string>{"beta"}));
    // Letters in a core element make the reading fail, and so does a number above the signed
    // 64-bit maximum, such as the twenty nines.
    for (const char* bad : {"10.x", "3a", "99999999999999999999"})
        EXPECT_FALSE(UniversalSemVerInt::read(bad)) << bad;
}

}  // namespace
}  // namespace tovra::store
