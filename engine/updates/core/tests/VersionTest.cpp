/*
 * Checks how version texts are split into segments, compared, sorted and picked out of longer
 * texts by lists of patterns. Two comparisons are kept apart: Version::compare can answer
 * undetermined and depends on which side is asked, while versionOrder must be a total order
 * because sorting relies on it. Most tests are tables of inputs and wanted results, with v()
 * building the versions and show() turning segments into text that can be compared.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "engine/updates/core/Version.h"
#include "engine/updates/core/VersionParser.h"

namespace tovra::updates {
namespace {

using R = Version::CheckingResult;

// A null pointer leaves the field unset, while "" sets it to an empty text; the tables use both.
Version v(const char* version, const char* build = nullptr) {
    Version out;
    if (version)
        out.versionNumber = version;
    if (build)
        out.buildNumber = build;
    return out;
}

// Segments written compactly: numbers as digits, strings quoted, separators in brackets.
std::string show(const std::vector<Version::Segment>& segments) {
    std::string out;
    for (const auto& s : segments) {
        if (const auto* sep = std::get_if<Version::Segment::Separator>(&s.value)) {
            out += "[" + sep->text + "]";
            continue;
        }
        // The parentheses are written even around a component without atoms, so the empty one
        // before the dot in ".5" shows as "()".
        out += "(";
        bool first = true;
        for (const auto& atom : std::get<Version::Segment::Component>(s.value).atoms) {
            out += first ? "" : " ";
            first = false;
            if (const auto* n = std::get_if<std::int64_t>(&atom.value))
                out += std::to_string(*n);
            else
                out += "'" + std::get<std::string>(atom.value) + "'";
        }
        out += ")";
    }
    return out;
}

TEST(VersionSegments, ReadingTable) {
    // A change between digits and letters, a blank or a minus starts a new atom within the same
    // component, not a new component: "1.0-2" ends in the one component (0 -2). Numbers too large
    // for 64 bits stop at the nearest limit instead of wrapping.
    const std::pair<const char*, const char*> cases[] = {
        {"1.2.3", "(1)[.](2)[.](3)"},
        {"2.0b4", "(2)[.](0 'b' 4)"},
        {"1.0 (r1234)", "(1)[.](0)[(]('r' 1234)[)]"},
        {".5", "()[.](5)"},
        {"1.0.", "(1)[.](0)[.]"},
        {"1.0-2", "(1)[.](0 -2)"},
        {"1 2", "(1 2)"},
        {"", ""},
        {"   ", ""},
        {"1+2", "(1 2)"},    // the plus is read as the sign of the second number
        {"a+b", "('a+b')"},  // and is a letter elsewhere
        {"99999999999999999999", "(9223372036854775807)"},
        {"-99999999999999999999", "(-9223372036854775808)"},
        {"1.\xD9\xA3", "(1)[.]('\xD9\xA3')"},  // an Arabic-Indic digit reads as a string
    };
    for (const auto& [text, want] : cases) {
        EXPECT_EQ(show(components(text)), want) << text;
    }
}

TEST(VersionCompare, WorkedExamplesAndSegmentRules) {
    struct Case {
        Version a, b;
        R want;
    };
    const Case cases[] = {
        {v("1.2.3"), v("1.2.4"), R::older},
        {v("1.10"), v("1.9"), R::newer},
        {v("1.0"), v("1.0.0"), R::equal},
        {v("1.0"), v("1.0.0.1"), R::equal},
        {v("1.0"), v("1.0.1"), R::older},
        {v("1.0"), v("1.0.beta"), R::newer},
        {v("1.0.1"), v("1.0.beta"), R::newer},
        {v("1.0b2"), v("1.0b3"), R::older},
        {v("1.0"), v("1.0b2"), R::equal},
        {v("1.0a"), v("1.0B"), R::newer},
        {v("2.0 (r10)"), v("2.0 (r9)"), R::newer},
        {v("1.2"), v("1_2"), R::equal},
        {v("1.2"), v("1-2"), R::newer},  // 1-2 is one component [1, -2]: 1.2 goes on with 2
        {v("1.0"), v("1.0.rc1"), R::newer},
        {v("1.0."), v("1.0"), R::equal},
        {v("1.0"), v("1.0."), R::equal},
        {v("1.0.."), v("1.0"), R::equal},  // a separator run is never compared
        {v("1.0", "1.0"), v("1.1", "500"), R::older},
        {v("1.0", "120"), v("1.0", "118"), R::newer},
        {v(nullptr, "7"), v("2.0"), R::undetermined},
        {v(nullptr), v(nullptr), R::undetermined},
        {v("2.0", "2.0"), v("1.0", "500"), R::newer},
        {v("1.0", "500"), v("2.0", "2.0"), R::newer},  // build against build: not symmetric
    };
    for (const auto& c : cases)
        EXPECT_EQ(Version::compare(c.a, c.b), c.want)
            << c.a.debugDescription() << " vs " << c.b.debugDescription();
}

TEST(VersionCompare, OperatorsOnAnUndeterminedPair) {
    const Version a = v(nullptr), b = v(nullptr);
    EXPECT_FALSE(a < b);
    EXPECT_FALSE(a > b);
    EXPECT_FALSE(a == b);
    // Both hold although none of the three above does, so <= cannot be written as "less or equal"
    // from < and ==; it agrees with "not greater".
    EXPECT_TRUE(a <= b);
    EXPECT_TRUE(a >= b);
    EXPECT_TRUE(v("1.0") < v("1.1"));
    EXPECT_TRUE(v("1.1") >= v("1.1"));
    EXPECT_FALSE(v("1.2") <= v("1.1"));
}

TEST(VersionCompare, IsEmptyAndDescription) {
    EXPECT_TRUE(v(nullptr).isEmpty());
    // Both fields are set, but blanks, a dash or a dot alone leave nothing to compare.
    EXPECT_TRUE(v(" - ", " . ").isEmpty());
    EXPECT_TRUE(v("").isEmpty());
    EXPECT_FALSE(v("b").isEmpty());
    EXPECT_FALSE(v(nullptr, "3").isEmpty());
    EXPECT_EQ(v(nullptr, "42").debugDescription(), "Version: None, Build: 42");
    EXPECT_EQ(v("1.0", "7").debugDescription(), "Version: 1.0, Build: 7");
}

// The check comparison calls (2.0, 2.0) newer than (1.0, 500) and the other way round too;
// sorting with it would break. The sort order is total: it never says both.
TEST(VersionOrder, IsATotalOrderWhereTheCheckIsNot) {
    const Version x = v("2.0", "2.0"), y = v("1.0", "500");
    EXPECT_TRUE(x > y);
    EXPECT_TRUE(y > x);
    EXPECT_TRUE(versionOrder(x, y) > 0);
    EXPECT_TRUE(versionOrder(y, x) < 0);

    std::vector<Version> pool;
    const char* texts[] = {"1.0",  "1",    "1.0.0",    "1.0.1",     "1.0b2", "1.0.beta",
                           "2.0",  "1.10", "1.9",      "10",        "a",     "1.0a",
                           "1.0B", "",     "2.0 (r9)", "2.0 (r10)", "1_2"};
    const char* builds[] = {nullptr, "500", "2.0", "1.0", "7", "abc"};
    for (const char* t : texts)
        for (const char* b : builds)
            pool.push_back(v(t, b));
    // The loops above give every version a number, so the two without one are added by hand.
    pool.push_back(v(nullptr, "3"));
    pool.push_back(v(nullptr));
    const std::size_t n = pool.size();
    // Each ordered pair is compared once and looked up afterwards: 17 texts with 6 builds, plus 2,
    // make 104 versions, so 10,816 comparisons serve over a million triples. The fill value is
    // needed because std::weak_ordering has no default constructor.
    std::vector<std::weak_ordering> cmp(n * n, std::weak_ordering::equivalent);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j)
            cmp[i * n + j] = versionOrder(pool[i], pool[j]);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j) {
            const auto ab = cmp[i * n + j], ba = cmp[j * n + i];
            // For i equal to j both sides are the same result, so this also demands that a version
            // is equivalent to itself.
            ASSERT_EQ(ab<0, ba> 0)
                << pool[i].debugDescription() << " / " << pool[j].debugDescription();
            ASSERT_EQ(ab == 0, ba == 0);
            for (std::size_t k = 0; k < n; ++k) {
                if (ab < 0 && cmp[j * n + k] < 0)
                    ASSERT_TRUE(cmp[i * n + k] < 0) << "not transitive";
                // std::sort needs this as well as the rule above: equivalent versions have to form
                // groups that do not overlap.
                if (ab == 0 && cmp[j * n + k] == 0)
                    ASSERT_TRUE(cmp[i * n + k] == 0) << "equivalence not transitive";
            }
        }
    // A fixed seed, so that a failure can be repeated.
    std::mt19937 rng(7);
    std::shuffle(pool.begin(), pool.end(), rng);
    std::sort(pool.begin(), pool.end(),
              [](const Version& a, const Version& b) { return versionOrder(a, b) < 0; });
    EXPECT_TRUE(std::is_sorted(pool.begin(), pool.end(), [](const Version& a, const Version& b) {
        return versionOrder(a, b) < 0;
    }));
    EXPECT_TRUE(versionOrder(v("1.0"), v("1")) == 0);
    EXPECT_TRUE(versionOrder(v("1.9"), v("1.10")) < 0);
}

TEST(OperatingSystemVersionText, Table) {
    struct Case {
        const char* text;
        std::optional<OperatingSystemVersion> want;
    };
    // Missing parts count as 0, parts after the third are dropped and words before the number are
    // passed over. A text without any number throws.
    const Case cases[] = {
        {"10.15.7", OperatingSystemVersion{10, 15, 7}},
        {"13", OperatingSystemVersion{13, 0, 0}},
        {"macOS 12.3", OperatingSystemVersion{12, 3, 0}},
        {"12", OperatingSystemVersion{12, 0, 0}},
        {"1.2.3.4", OperatingSystemVersion{1, 2, 3}},
        {"v", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        if (c.want) {
            EXPECT_EQ(operatingSystemVersion(c.text), *c.want) << c.text;
        } else {
            try {
                operatingSystemVersion(c.text);
                // Reached only when the call returned instead of throwing.
                ADD_FAILURE() << c.text << " read";
            } catch (const OperatingSystemVersionError& e) {
                EXPECT_EQ(e.parsingError(), c.text);
            }
        }
    }
}

TEST(VersionParserPatterns, WorkedExamples) {
    enum List { version, build, combined };
    struct Case {
        List list;
        const char* text;
        std::optional<std::string> wantVersion, wantBuild;
    };
    // A field left unset differs from an empty one: ",5" gives an empty version number, "" gives
    // none. In the combined list the first comma or dash ends the version and the next one ends
    // the build, so "2.0-beta,7" gives beta and "1.2,3,4" gives 3.
    const Case cases[] = {
        {version, "Build 512", "512", {}},
        {version, "v2.1", "2.1", {}},
        {version, "1.2.3-HEAD-abc1", "1.2.3", {}},
        {version, "3.0-stable", "3.0", {}},
        {version, "1.4.osx", "1.4", {}},
        {version, "1.4 (r88)", "1.4", {}},
        {version, "5.0-release", "5.0", {}},
        {version, "1.2.3", "1.2.3", {}},
        {version, "1.0 (dev)", ")", {}},
        {version, "Build 12-stable", "12-stable", {}},
        {version, "1.2\n3.4", "1.2", {}},
        {version, "", {}, {}},
        {build, "AB-1234", {}, "1234"},
        {build, "12/345", {}, "345"},
        {build, "1.0 (r456)", {}, "456"},
        {build, "789", {}, "789"},
        {build, "", {}, {}},
        {combined, "1.2.3,456", "1.2.3", "456"},
        {combined, "2.0-beta,7", "2.0", "beta"},
        {combined, "2.0", "2.0", {}},
        {combined, ",5", "", "5"},
        {combined, "1.2,3,4", "1.2", "3"},
        {combined, "", {}, {}},
    };
    for (const auto& c : cases) {
        const auto& list = c.list == version ? VersionParser::versionNumberPatterns()
                           : c.list == build ? VersionParser::buildNumberPatterns()
                                             : VersionParser::combinedVersionPatterns();
        const Version got = VersionParser::parse(c.text, list);
        // Both sides are optionals, so an unset field matches only an unset one.
        EXPECT_EQ(got.versionNumber, c.wantVersion) << c.text;
        EXPECT_EQ(got.buildNumber, c.wantBuild) << c.text;
    }
}

}  // namespace
}  // namespace tovra::updates
