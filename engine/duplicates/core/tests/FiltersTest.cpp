/*
 * Pins down which paths the star patterns exclude and which file names the extension lists let
 * through. The pattern tests climb from one compiled pattern, through the list that
 * set_excluded_items builds, to FolderPatterns, whose answers are compared with those of the
 * ExcludedItems it was made from. The extension tests fill the allowed and excluded sets, have
 * set_and_validate_extensions combine them with a tool's own list, and then ask about single
 * names. Each test builds its own filter objects, so no state passes between them.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/duplicates/core/common/ExcludedItems.h"
#include "engine/duplicates/core/common/Extensions.h"

namespace tovra::finder {
namespace {

// A pattern must cover the text from its first to its last character. A star stands for any run of
// characters, slashes and the empty run included, and case counts.
TEST(ExcludedItemsTest, StarPatternsMatchWholePathTexts) {
    struct Case {
        const char* pattern;
        const char* path;
        bool match;
    };
    // Pieces may not share characters, so "a*a" needs two of them and refuses "a". The last piece
    // belongs at the end of the text: for "abc*abc" on "abcabcabc" the star takes the middle
    // "abc", and stopping at the first later hit would wrongly fail. Order counts too, so "*b*a*"
    // refuses "ab".
    const Case cases[] = {
        {"*/node_modules/*", "/a/node_modules/b", true},
        {"*/node_modules/*", "/a/node_modules", false},
        {"*/node_modules/*", "/a/Node_modules/b", false},
        {"*.tmp", "/x/y.tmp", true},
        {"*.tmp", "/x/.tmp", true},
        {"*.tmp", "/x/y.tmpl", false},
        {"/Users/*", "/Users/a/b", true},
        {"/Users/*", "/Volumes/Users/a", false},
        {"**", "/anything", true},
        {"*", "", true},
        {"a*a", "a", false},
        {"a*a", "aa", true},
        {"abc*abc", "abcabc", true},
        {"abc*abc", "abcXabc", true},
        {"abc*abc", "abc", false},
        {"abc*abc", "abcabcabc", true},
        {"*b*a*", "ab", false},
        {"*b*a*", "xbya", true},
        {"  *.log\t", "/v/x.log", true},  // white space around the text is trimmed
    };
    for (const Case& c : cases) {
        EXPECT_EQ(regex_check(new_excluded_item(c.pattern), c.path), c.match)
            << c.pattern << " on " << c.path;
    }
}

TEST(ExcludedItemsTest, PiecesAreSplitAtStarsAndRankedLongestFirst) {
    // Leading, trailing and doubled stars would leave empty pieces, which are dropped. parts keeps
    // text order and the repeated "ab"; distinct_parts lists it once, with the one-character "c"
    // last.
    SingleExcludedItem item = new_excluded_item("*ab**c*ab*dd*");
    EXPECT_EQ(item.expression, "*ab**c*ab*dd*");
    EXPECT_THAT(item.parts, ::testing::ElementsAre("ab", "c", "ab", "dd"));
    EXPECT_THAT(item.distinct_parts, ::testing::ElementsAre("ab", "dd", "c"));
}

TEST(ExcludedItemsTest, KeywordsExpandAndTextsWithoutAStarAreRejected) {
    ExcludedItems items;
    // "DEFAULT" is trimmed and becomes six patterns, "$TRASH" two. Lower-case "default" is no
    // keyword and has no star, so it causes the one warning; the blank text vanishes silently. A
    // comma does not split a text, and the trash patterns stay in twice, giving nine.
    Messages m = items.set_excluded_items({"  DEFAULT ", "default", "a*,b*", "   ", "$TRASH"});
    EXPECT_THAT(items.expressions,
                ::testing::ElementsAre("*/.git/*", "*/node_modules/*", "*/lost+found/*",
                                       "*/Trash/*", "*/.Trash-*/*", "/Users/*/Library/Caches/*",
                                       "a*,b*", "*/Trash/*", "*/.Trash-*/*"));
    ASSERT_EQ(m.warnings.size(), 1u);
    EXPECT_EQ(m.warnings[0],
              "Excluded Items Warning: Wildcard * is required in expression, ignoring "
              "\u2068default\u2069");
    EXPECT_TRUE(m.infos.empty() && m.errors.empty() && !m.critical);
    // Index 6 is the first item after the six default ones, as in expressions.
    EXPECT_THAT(items.items[6].parts, ::testing::ElementsAre("a", ",b"));

    EXPECT_TRUE(items.is_excluded("/home/u/p/.git/config"));
    EXPECT_TRUE(items.is_excluded("/media/x/.Trash-1000/files/a"));
    EXPECT_FALSE(items.is_excluded("/home/u/p/git/config"));
    EXPECT_FALSE(ExcludedItems{}.is_excluded("/anything"));
}

TEST(ExcludedItemsTest, PathsThatAreNotUtf8MatchAfterReplacement) {
    ExcludedItems items;
    (void)items.set_excluded_items({"*/\xEF\xBF\xBD/*"});
    // The lone byte FF is not valid UTF-8 and is replaced by U+FFFD, whose bytes EF BF BD are the
    // ones in the pattern.
    EXPECT_TRUE(items.is_excluded("/a/\xFF/b"));
}

// Matching from where a folder's text left each pattern must answer as matching whole paths,
// also where a piece runs over the folder's end into the name or is longer than the folder.
TEST(ExcludedItemsTest, FolderPatternsAnswerAsWholePaths) {
    // With "*a/.g*", folder "/r/a" and name ".git", the piece "a/.g" starts in the folder and ends
    // in the name, so neither half alone can decide.
    const std::vector<std::string> patterns = {"/r/.*",
                                               "/r/*/.*",
                                               "/r/*/build/*",
                                               "/r/*/build",
                                               "*/node_modules/*",
                                               "*.tmp",
                                               "/r/a/b/c/d/e/*",
                                               "*ab*ab",
                                               "/r/x*y/z*",
                                               "*/.Trash-*/*",
                                               "*a/.g*",
                                               "/r/*",
                                               "*",
                                               "/r/a/\xEF\xBF\xBD*",
                                               "*/a/.g*",
                                               "*/a/*/*",
                                               "*x/*",
                                               "*/",
                                               "/r/a/x*"};
    const std::vector<std::string> folders = {"/",      "/r",        "/r/",     "/r/a",
                                              "/r/ab",  "/r/a/x",    "/r/a/.g", "/r/xy",
                                              "/r/x/y", "/r/a/\xFF", "/r/a/b"};
    const std::vector<std::string> names = {"f",    ".hidden", "build", "x.tmp", "ab",
                                            "abab", ".git",    "z",     "\xFF",  "node_modules"};
    for (const std::string& pattern : patterns) {
        ExcludedItems items;
        (void)items.set_excluded_items({pattern});
        for (const std::string& folder : folders) {
            // One prepared object answers for all names of its folder, and it is given the whole
            // path, not the bare name.
            const FolderPatterns prepared(items, folder);
            for (const std::string& name : names) {
                // "/" and "/r/" already end in a slash; adding another would test "//f" instead of
                // "/f".
                const std::string path = folder + (folder.ends_with('/') ? "" : "/") + name;
                EXPECT_EQ(prepared.is_excluded(path), items.is_excluded(path))
                    << pattern << " on " << path;
            }
        }
    }
}

TEST(ExtensionsTest, ToolListFillsAllowedAndChecksNames) {
    Extensions ext;
    EXPECT_EQ(
        ext.set_and_validate_extensions(std::vector<std::string>{"jpg", ".png", "..gif", "jpg"}),
        std::nullopt);
    EXPECT_THAT(ext.allowed, ::testing::ElementsAre("jpg", "png", "gif"));
    struct Case {
        const char* name;
        bool pass;
    };
    // Names compare without regard to case. A name with no extension, an empty one or invalid
    // UTF-8 fails against an allowed list, even when it ends in ".jpg".
    const Case cases[] = {{"A.JPG", true},       {"a.jpeg", false}, {"nodot", false},
                          {"x.png", true},       {"x.Gif", true},   {"x.", false},
                          {"bad\xFF.jpg", false}};
    for (const Case& c : cases) {
        EXPECT_EQ(ext.check_if_entry_have_valid_extension(c.name), c.pass) << c.name;
    }
}

TEST(ExtensionsTest, ExcludedSetAloneAndUnicodeLowerCase) {
    Extensions ext;
    ext.excluded = {"log", "\xC3\xA9t\xC3\xA9"};  // "été"
    EXPECT_EQ(ext.set_and_validate_extensions(std::nullopt), std::nullopt);
    EXPECT_FALSE(ext.check_if_entry_have_valid_extension("x.LOG"));
    EXPECT_TRUE(ext.check_if_entry_have_valid_extension("x.txt"));
    // An excluded list alone also refuses names without a dot, while "x." passes because its empty
    // extension is not listed. Only with both sets empty does "nodot" pass.
    EXPECT_FALSE(ext.check_if_entry_have_valid_extension("nodot"));
    EXPECT_TRUE(ext.check_if_entry_have_valid_extension("x."));
    EXPECT_FALSE(ext.check_if_entry_have_valid_extension("x.\xC3\x89T\xC3\x89"));  // "ÉTÉ"
    EXPECT_TRUE(Extensions{}.check_if_entry_have_valid_extension("nodot"));
}

TEST(ExtensionsTest, NothingLeftAllowedIsACriticalText) {
    Extensions ext;
    ext.allowed = {"jpg"};
    ext.excluded = {"jpg"};
    EXPECT_EQ(ext.set_and_validate_extensions(std::nullopt),
              "Cannot start scan, when all extensions were excluded from scan");
    // Both sets end up empty, which is also the state of a filter that passes everything, so only
    // the returned text tells a caller not to scan.
    EXPECT_TRUE(ext.allowed.empty() && ext.excluded.empty());

    Extensions limited;
    // "txt" is not among the tool's extensions, so the overlap is empty; the message names the
    // tool's list, not the user's.
    limited.allowed = {"txt"};
    EXPECT_EQ(limited.set_and_validate_extensions(std::vector<std::string>{"jpg", "png"}),
              "Cannot start scan, when all extensions available in this tool (\u2068jpg, "
              "png\u2069) were excluded from scan");
}

}  // namespace
}  // namespace tovra::finder
