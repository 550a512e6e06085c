/*
 * Checks how parse_args turns words into Args or into one message, how parse_size reads sizes, and
 * what the help text shows. The tests go through two helpers, parsed for command lines that must
 * be accepted and failure for those that must not, so each test only states words and the expected
 * result.
 */
#include "engine/duplicates/cli/Args.h"

#include <gtest/gtest.h>

namespace tovra::duplicates {
namespace {

// A refused command line is recorded as a failure with its message, and default Args come back, so
// the test goes on without reading a value that is not there.
Args parsed(std::vector<std::string> argv) {
    auto r = parse_args(argv);
    EXPECT_TRUE(r.hasValue()) << (r ? "" : r.error());
    return r ? *r : Args{};
}

// Returns an empty string when parsing succeeds against expectation, so comparing with the
// expected message fails as well.
std::string failure(std::vector<std::string> argv) {
    auto r = parse_args(argv);
    EXPECT_FALSE(r.hasValue());
    return r ? "" : r.error();
}

TEST(ArgsTest, FoldersAndOptionsMixInAnyOrder) {
    Args a = parsed({"~/Pictures", "--folder", "x", "--json", "", "-", "--exclude", "e1",
                     "--original=o1", "--exclude", "e2", "-n", "--dry-run"});
    // Bare words and --folder values share one list in command line order; an empty word and a
    // lone "-" count as folders too.
    EXPECT_EQ(a.folders, (std::vector<std::string>{"~/Pictures", "x", "", "-"}));
    EXPECT_EQ(a.excludes, (std::vector<std::string>{"e1", "e2"}));
    EXPECT_EQ(a.originals, (std::vector<std::string>{"o1"}));
    EXPECT_TRUE(a.json);
    EXPECT_FALSE(a.events);
}

TEST(ArgsTest, ValueIsTheNextArgumentWhateverItLooksLike) {
    Args a = parsed({"--folder", "--json"});
    EXPECT_EQ(a.folders, (std::vector<std::string>{"--json"}));
    EXPECT_FALSE(a.json);
    // Inline values split at the first "=" of a long option only.
    a = parsed({"--plan-out=a=b", "a=b", "--json=no"});
    EXPECT_EQ(a.plan_out, "a=b");
    EXPECT_EQ(a.folders, (std::vector<std::string>{"a=b"}));
    // A flag ignores its inline value, so --json=no still turns it on.
    EXPECT_TRUE(a.json);
}

TEST(ArgsTest, LastValueWins) {
    Args a = parsed({"--kind", "images", "--kind=files", "--similarity", "low", "--min-size", "1KB",
                     "--min-size", "2KB", "--verify-plan", "p1", "--verify-plan", "p2"});
    EXPECT_EQ(a.kind, Kind::Files);
    EXPECT_EQ(a.similarity, Similarity::low);
    // KB is decimal: the later 2KB gives 2 * 1000 bytes.
    EXPECT_EQ(a.min_size, 2000u);
    EXPECT_EQ(a.verify_plan, "p2");
    EXPECT_EQ(parsed({"--kind=photos"}).kind, Kind::Images);
}

TEST(ArgsTest, CloneModesTakeThreeValuesIgnoringInlineOnes) {
    // The inline "zz" is dropped and the next three words are taken as they are, so "-d" is a
    // value and not an option.
    Args a = parsed({"--clone-swap=zz", "k", "-d", "i", "--clone-undo", "a", "b", "c"});
    ASSERT_TRUE(a.clone_swap);
    EXPECT_EQ((*a.clone_swap)[1], "-d");
    EXPECT_EQ((*a.clone_undo)[2], "c");
    EXPECT_EQ(failure({"--clone-swap", "a", "b"}), "--clone-swap needs a value");
}

TEST(ArgsTest, FailuresCarryTheirMessageAndStopParsing) {
    struct Case {
        std::vector<std::string> argv;
        std::string message;
    };
    // The first case shows that an earlier --help does not hide a later error. The --bogus case
    // shows that parsing stops at the first error and that the message leaves out the inline
    // value. The size is quoted as typed, leading space included, hence the two spaces.
    const Case cases[] = {
        {{"--help", "--kind", "pictures"}, "--kind takes files or images, not pictures"},
        {{"--kind", "Images"}, "--kind takes files or images, not Images"},
        {{"--similarity=loose"}, "--similarity takes low, medium or high, not loose"},
        {{"--yes"}, "Unknown option: --yes"},
        {{"--apply-plan", "x"}, "Unknown option: --apply-plan"},
        {{"-x"}, "Unknown option: -x"},
        {{"--bogus=1", "--kind", "x"}, "Unknown option: --bogus"},
        {{"--folder"}, "--folder needs a value"},
        {{"--min-size", " 10TB"}, "--min-size: cannot read  10TB (use KB, MB or GB)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(failure(c.argv), c.message);
}

TEST(ArgsTest, SizesReadDecimalAndBinaryUnits) {
    struct Case {
        std::string text;
        std::optional<std::uint64_t> bytes;
    };
    // Fractions are rounded to whole bytes, so "1.5" gives 2, and KiB or gib count in steps of
    // 1024. Too large a size with a unit stops at 2^64 - 1, while 400 nines give no size at all.
    const Case cases[] = {
        {"1.5", 2},
        {"0.5KB", 500},
        {"1KiB", 1024},
        {"10 MB", 10000000},
        {" 500kb ", 500000},
        {"2gib", 2147483648},
        {"0", 0},
        {"1.", 1},
        {"7b", 7},
        {"10TB", std::nullopt},
        {"1.2.3", std::nullopt},
        {".", std::nullopt},
        {"", std::nullopt},
        {"KB", std::nullopt},
        {"-1", std::nullopt},
        {std::string(400, '9'), std::nullopt},
        {"99999999999999999999GB", 18446744073709551615u},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_size(c.text), c.bytes) << c.text;
}

TEST(ArgsTest, HelpTextEndsWithALineFeedAndHidesInternalModes) {
    EXPECT_TRUE(help_text.ends_with("--yes\n"));
    // Each option is one line: no description runs on under the option column.
    EXPECT_EQ(help_text.find("\n                          "), std::string_view::npos);
    EXPECT_NE(help_text.find("\n  --clone                 With --yes on Btrfs or XFS: keep every "
                             "copy and store the data once\n"),
              std::string_view::npos);
    // These modes parse like the others but stay out of the help.
    EXPECT_EQ(help_text.find("--verify-plan"), std::string_view::npos);
    EXPECT_EQ(help_text.find("--clone-swap"), std::string_view::npos);
}

}  // namespace
}  // namespace tovra::duplicates
