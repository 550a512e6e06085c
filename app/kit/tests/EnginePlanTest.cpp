/*
 * Pins down how an engine plan moves between a file, its JSON text and the EnginePlan struct.
 * Several cases put a small hand-written plan into a temporary folder, pass it through read, write
 * or writeSelected, and compare the resulting file byte for byte, so key order, spacing and
 * escaping all belong to the contract. Others stay in memory with decode and encode, or look at
 * the permission bits of what was created. No case relies on files left by another, so they can
 * run in any order.
 */
#include "app/kit/engine/EnginePlan.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "app/kit/tests/support/EngineTesting.h"
#include "base/tests/TempDir.h"

namespace tovra::kit {
namespace {

using testing::q;
using testing::slurp;

// The mask drops the file type bits, so the result compares directly with values such as 0600. The
// result of stat is not checked; st starts zeroed so that a missing path normally gives 0, which
// matches none of the expected modes.
mode_t modeOf(const std::filesystem::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 0777;
}

TEST(EnginePlan, RewritesADryRunPlanWithOnlyItsOwnKeysSortedAndCompact) {
    base::TempDir tmp;
    const auto dryRun = tmp.path() / "clean.json";
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // read opens the file. The keys "extra" and "items" are there to show that unknown keys are
    // accepted and then dropped on writing.
    std::ofstream(dryRun) << R"({"v":1,"command":"clean","run":"r_0123456789ab",
        "createdAt":"sometime","engineVersion":"2.1","selected":[
        {"id":"a","section":"caches","path":"/home/x/.cache/a","extra":1},{"id":"b"}],
        "items":[1,2],"excludedPaths":null})";
    auto plan = EnginePlan::read(q(dryRun));
    ASSERT_TRUE(plan) << plan.error().message.toStdString();
    // A null list reads as no list at all. That differs from the empty list set further down: the
    // first leaves the key out of the text, the second writes [].
    EXPECT_FALSE(plan->excludedPaths.has_value());
    plan->selected.pop_back();
    // The plans folder does not exist yet, so write has to create it, and the 0700 check below
    // covers that new folder.
    const auto selected = tmp.path() / "plans" / "clean-selected.json";
    ASSERT_TRUE(plan->write(q(selected)));
    EXPECT_EQ(
        slurp(selected),
        R"({"command":"clean","createdAt":"sometime","engineVersion":"2.1","run":"r_0123456789ab",)"
        R"("selected":[{"id":"a","path":"/home/x/.cache/a","section":"caches"}],"v":1})");
    EXPECT_EQ(modeOf(selected), 0600u);
    EXPECT_EQ(modeOf(selected.parent_path()), 0700u);

    plan->excludedPaths = std::vector<std::string>{};
    plan->createdAt = "";
    // An entry holds section, id and path in that order, and the two empty ones leave no key
    // behind. In the id, the quote and the newline must come out escaped but the slash must not.
    plan->selected = {{std::nullopt, "q\"/\n", std::nullopt}};
    ASSERT_TRUE(plan->write(q(selected)));
    EXPECT_EQ(slurp(selected),
              R"({"command":"clean","createdAt":"","engineVersion":"2.1","excludedPaths":[],)"
              R"("run":"r_0123456789ab","selected":[{"id":"q\"/\n"}],"v":1})");
    auto again = EnginePlan::read(q(selected));
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *plan);
}

TEST(EnginePlan, RefusesPlansThatDoNotFitTheFormat) {
    // Each text breaks one rule: a fractional version, no selected list, an entry without an id, a
    // number as command, an object as selected, a number among the excluded paths, an array at the
    // top, and text that is not JSON.
    const char* bad[] = {
        R"({"v":1.5,"command":"c","run":"r","createdAt":"t","engineVersion":"e","selected":[]})",
        R"({"v":1,"command":"c","run":"r","createdAt":"t","engineVersion":"e"})",
        R"({"v":1,"command":"c","run":"r","createdAt":"t","engineVersion":"e","selected":[{"section":"s"}]})",
        R"({"v":1,"command":7,"run":"r","createdAt":"t","engineVersion":"e","selected":[]})",
        R"({"v":1,"command":"c","run":"r","createdAt":"t","engineVersion":"e","selected":{}})",
        R"({"v":1,"command":"c","run":"r","createdAt":"t","engineVersion":"e","selected":[],"excludedPaths":[1]})",
        R"([1])",
        "not json",
    };
    for (const char* text : bad)
        EXPECT_FALSE(EnginePlan::decode(text)) << text;
    // The parser stops at a NUL byte; what follows must not pass unread.
    const std::string good =
        R"({"v":1,"command":"c","run":"r","createdAt":"t","engineVersion":"e","selected":[]})";
    // The control case: the same shape with nothing wrong is accepted, so the refusals around it
    // come from the one thing changed.
    EXPECT_TRUE(EnginePlan::decode(good));
    // The explicit length of 8 is needed: built from the bare literal, the string would end at the
    // leading NUL and nothing would be appended.
    EXPECT_FALSE(EnginePlan::decode(good + std::string("\0garbage", 8)));
    EXPECT_FALSE(EnginePlan::decode(good + std::string("\0", 1)));
    // The version is judged by its value, not its spelling: 1.0 is a whole number and passes,
    // while 1.5 above does not.
    EXPECT_TRUE(EnginePlan::decode(
        R"({"v":1.0,"command":"c","run":"r","createdAt":"t","engineVersion":"e","selected":[]})"));
    EXPECT_FALSE(EnginePlan::read("/nonexistent/plan.json"));
}

// A path is bytes: a name that is not UTF-8 survives the app's rewrite exactly, and its readable
// form never stands in for it (a file named with a real U+FFFD is another file).
TEST(EnginePlan, PathsThatAreNotUtf8ComeBackExactAndNeverAsTheirReadableForm) {
    // The literals are split before "ep" because e is a hex digit and would otherwise be read as
    // part of the escape. The lone byte E9 is not valid UTF-8, and its readable form has the same
    // text as the second name, so only the exact bytes tell the two apart.
    const std::string bad =
                          "/h/.cache/app/k\xe9"
                          "ep",
                      fffd =
                          "/h/.cache/app/k\xef\xbf\xbd"
                          "ep",
                      odd = "/h/.cache/app/two\nlines ";
    EnginePlan plan;
    plan.command = "clean";
    plan.run = "r_01";
    plan.selected = {{"user_caches", "g", bad}, {"user_caches", "h", fffd}};
    plan.excludedPaths = std::vector<std::string>{bad, fffd, odd};
    const std::string text = plan.encode();
    // The readable form of the bad name is written once, as its entry's text; the exclusion
    // list holds the real U+FFFD name and the odd one as text, the bad one only exactly.
    EXPECT_NE(text.find("\"path\":\"/h/.cache/app/k\xef\xbf\xbd"
                        "ep\",\"pathB64\":\""),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\"excludedPaths\":[\"/h/.cache/app/k\xef\xbf\xbd"
                        "ep\","
                        "\"/h/.cache/app/two\\nlines \"],\"excludedPathsB64\":[\""),
              std::string::npos)
        << text;
    auto back = EnginePlan::decode(text);
    ASSERT_TRUE(back) << back.error().message.toStdString();
    EXPECT_EQ(back->selected, plan.selected);
    // Encoding splits the exclusions over two keys, so the place of the first name relative to the
    // other two is lost. Both sides are sorted to compare the contents only.
    std::vector<std::string> excluded = *back->excludedPaths;
    std::sort(excluded.begin(), excluded.end());
    std::vector<std::string> want = *plan.excludedPaths;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(excluded, want);
    // A twin that is not base64 is not a plan.
    EXPECT_FALSE(EnginePlan::decode(
        R"({"v":1,"command":"c","run":"r","createdAt":"t","engineVersion":"e","selected":[{"id":"a","path":"/x","pathB64":"*"}]})"));
}

TEST(EnginePlan, TheChosenPlanKeepsTheDryRunsHeaderAndListsTheChoiceInCodePointOrder) {
    base::TempDir tmp;
    const auto dryRun = tmp.path() / "installer.json";
    // The entry "old" and the exclusion "/x" must both be missing from the written plan; only the
    // header values carry over.
    std::ofstream(dryRun) << R"({"v":1,"command":"installer","run":"r_1","createdAt":"then",
        "engineVersion":"3.0","selected":[{"id":"old","path":"/gone"}],"excludedPaths":["/x"]})";
    const auto out = tmp.path() / "plans" / "installer-selected.json";
    // U+FF21 is one UTF-16 unit above the surrogates of U+1F600, yet a lower code point.
    const std::vector<EnginePlan::Entry> chosen{
        {std::nullopt, "c", "/a/\xF0\x9F\x98\x80"},
        {std::nullopt, "b", "/a/\xEF\xBC\xA1"},
        {std::nullopt, "a", "/B"},
        {std::nullopt, "z", std::nullopt},
        {std::nullopt, "y", std::nullopt},
    };
    ASSERT_TRUE(EnginePlan::writeSelected(q(dryRun), chosen, q(out)));
    // Entries without a path come first, by id, so y precedes z. The rest follow by path: "/B"
    // precedes "/a" because B is 0x42 and a is 0x61. Comparing UTF-16 units would put c before b,
    // since the surrogate 0xD83D is below 0xFF21.
    EXPECT_EQ(slurp(out),
              "{\"command\":\"installer\",\"createdAt\":\"then\",\"engineVersion\":\"3.0\","
              "\"run\":\"r_1\",\"selected\":[{\"id\":\"y\"},{\"id\":\"z\"},"
              "{\"id\":\"a\",\"path\":\"/B\"},{\"id\":\"b\",\"path\":\"/a/\xEF\xBC\xA1\"},"
              "{\"id\":\"c\",\"path\":\"/a/\xF0\x9F\x98\x80\"}],\"v\":1}");
    EXPECT_EQ(modeOf(out), 0600u);
}

TEST(EnginePlan, AChosenPlanIsNotWrittenFromADryRunPlanThatCannotBeRead) {
    base::TempDir tmp;
    const auto out = tmp.path() / "slim-selected.json";
    // Earlier content at the target shows that a failed call leaves the existing file as it was.
    std::ofstream(out) << "earlier";
    // This one parses as JSON but lacks required keys, while missing.json is never created, so the
    // loop covers both a plan that fails to decode and one that fails to open.
    std::ofstream(tmp.path() / "broken.json") << R"({"v":1,"command":"slim"})";
    for (const char* name : {"broken.json", "missing.json"}) {
        SCOPED_TRACE(name);
        const auto written =
            EnginePlan::writeSelected(q(tmp.path() / name), {{std::nullopt, "a", "/a"}}, q(out));
        ASSERT_FALSE(written);
        // The message names the plan, so the log says which file was at fault.
        EXPECT_TRUE(written.error().message.startsWith(q(tmp.path() / name) + ": "))
            << written.error().message.toStdString();
        EXPECT_EQ(slurp(out), "earlier");
    }
}

TEST(EnginePlan, PlansFolderIsNarrowedToTheOwner) {
    base::TempDir tmp;
    const auto folder = tmp.path() / "plans";
    std::filesystem::create_directory(folder);
    // Set explicitly because the umask usually narrows the mode that create_directory gives, and
    // the test needs a folder that really is open to everyone.
    std::filesystem::permissions(folder, std::filesystem::perms::all);
    ASSERT_TRUE(EnginePlan::preparePlansFolder(q(folder)));
    EXPECT_EQ(modeOf(folder), 0700u);
    // Neither "new" nor "plans" exists here, so the missing parent has to be created as well.
    ASSERT_TRUE(EnginePlan::preparePlansFolder(q(tmp.path() / "new" / "plans")));
    EXPECT_EQ(modeOf(tmp.path() / "new" / "plans"), 0700u);
}

}  // namespace
}  // namespace tovra::kit
