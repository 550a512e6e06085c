/*
 * Checks the plan file that carries a scan's choice of copies to the removal step, and the preview
 * lists saved per run. The fixture points TOVRA_CACHE_DIR at a temporary folder, so save_preview
 * and preview_file work under its "previews" subfolder, while write_plan and read_plan get
 * explicit paths. Plans reach read_plan by two routes: written by write_plan from sample groups,
 * or put together as text and then bent so that a given rule is broken. Ages and file times are
 * set relative to engine::nowSeconds(), so limits of minutes and hours are tested without waiting.
 */
#include "engine/duplicates/cli/Plan.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <utime.h>
#include <set>

#include <fstream>

#include "base/JsonText.h"
#include "base/tests/TempDir.h"
#include "engine/common/IsoTime.h"

namespace tovra::duplicates::plan {
namespace {
namespace fs = std::filesystem;
using base::readFile;
using base::writeFile;

// Size and time are fixed at 42 and 1700000000 because the expected texts below spell them out.
Member member(const char* path, bool keep, bool selected, bool removable = true) {
    Member m;
    m.path = path;
    m.bytes = 42;
    m.modified = 1700000000;
    m.keep = keep;
    m.selected = selected;
    m.removable = removable;
    return m;
}

// One group with the three cases the writers tell apart: a kept copy, a preselected copy, and a
// copy inside a photo library that is neither kept, selected nor removable. The plan is expected
// to hold the first two, the preview list all three.
std::vector<Group> sampleGroups() {
    return {Group{"g_0123abcd",
                  "0123abcdef",
                  {member("/p/keep.jpg", true, false), member("/p/dup.jpg", false, true),
                   member("/p/L.photoslibrary/x.jpg", false, false, false)}}};
}

class PlanTest : public ::testing::Test {
  protected:
    // The variable belongs to the whole process, so it is removed again after the test; otherwise
    // later tests in the same binary would inherit this test's folder.
    void SetUp() override { ::setenv("TOVRA_CACHE_DIR", tmp.path().c_str(), 1); }
    void TearDown() override { ::unsetenv("TOVRA_CACHE_DIR"); }

    // A plan text dated `age` seconds ago; `extra` is spliced into the object.
    std::string planText(std::int64_t age, const std::string& extra = "") {
        // The text is closed right after `extra`, so `extra` has to begin with a comma. A negative
        // age gives a date in the future. The engine version matches the "1.0" that readText
        // passes on.
        return "{\"v\":1,\"command\":\"duplicates\",\"run\":\"r_1a\",\"createdAt\":\"" +
               engine::isoTime(engine::nowSeconds() - age) + "\",\"engineVersion\":\"1.0\"" +
               extra + "}";
    }
    // Rewrites the same plan.json on each call, so a test can read many variants in a row. The
    // default limit is 900 seconds.
    base::Expected<Plan, std::string> readText(const std::string& text, std::int64_t maxAge = 900) {
        writeFile(tmp.path() / "plan.json", text);
        return read_plan(tmp.path() / "plan.json", "1.0", maxAge);
    }
    // Turns success into the word "accepted", so a text that passes by mistake shows up as a
    // failed comparison instead of asking a successful result for its error.
    std::string refusal(const std::string& text) {
        auto r = readText(text);
        return r ? "accepted" : r.error();
    }

    // Built together with the fixture object, hence before SetUp asks for its path.
    base::TempDir tmp;
};

TEST_F(PlanTest, WrittenPlanReadsBackWithKeptAndPreselectedCopiesOnly) {
    // Neither "new" nor "folder" exists yet, so write_plan has to create the parent folders.
    const fs::path file = tmp.path() / "new" / "folder" / "plan.json";
    ASSERT_TRUE(write_plan(file, "r_1a", false, "1.0", sampleGroups()));
    std::string text = readFile(file);
    // The creation time is the one part that changes between runs, so the text is compared from
    // its start up to that value and from just after it to the end.
    EXPECT_TRUE(
        text.starts_with("{\"v\":1,\"command\":\"duplicates\",\"run\":\"r_1a\",\"createdAt\":"));
    // Entries to remove carry their size, kept ones do not; that is why the kept entry reads back
    // below with no size.
    EXPECT_TRUE(text.ends_with(
        ",\"engineVersion\":\"1.0\",\"kind\":\"files\",\"remove\":[{\"group\":\"g_0123abcd\","
        "\"path\":\"/p/dup.jpg\",\"bytes\":42}],\"keep\":[{\"group\":\"g_0123abcd\",\"path\":"
        "\"/p/keep.jpg\"}]}\n"));
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // The mask drops the file type bits. A plan lists the user's file names, so nobody but the
    // owner gets access.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    auto plan = read_plan(file, "1.0", 900);
    ASSERT_TRUE(plan) << plan.error();
    EXPECT_EQ(plan->kind, "files");
    EXPECT_EQ(plan->remove, (std::vector<PlanEntry>{{"g_0123abcd", "/p/dup.jpg", 42}}));
    EXPECT_EQ(plan->keep, (std::vector<PlanEntry>{{"g_0123abcd", "/p/keep.jpg", std::nullopt}}));
}

// A name is bytes. One that is not UTF-8 is written readable with its exact twin, in the plan
// and in the preview list, and read back as those bytes; a name holding a real U+FFFD is text
// and stays itself, never the bad byte's stand-in.
TEST_F(PlanTest, NamesGoAndComeBackByTheirExactBytes) {
    // In the first name \xe9 is followed by a space, which is not valid UTF-8; in the second,
    // \xef\xbf\xbd is the proper encoding of U+FFFD. Made readable, both look the same, so they
    // can be told apart by the exact twin alone.
    const std::vector<std::string> names = {"/p/raw\xe9 name.txt", "/p/raw\xef\xbf\xbd name.txt",
                                            "/p/two\nlines", "/p/space "};
    // The byte \xff cannot occur in UTF-8, so the kept entry needs its exact twin as well.
    Group g{"g_1", "1", {member("/p/keep\xff", true, false)}};
    for (const auto& n : names)
        g.members.push_back(member(n.c_str(), false, true));
    ASSERT_TRUE(write_plan(tmp.path() / "plan.json", "r_1a", false, "1.0", {g}));
    const std::string text = readFile(tmp.path() / "plan.json");
    EXPECT_NE(text.find("\"path\":\"/p/raw\xef\xbf\xbd name.txt\",\"pathB64\":\"" +
                        base::toBase64("/p/raw\xe9 name.txt") + "\""),
              std::string::npos)
        << text;
    // "bytes" follows the path directly, which shows that the name with a real U+FFFD got no
    // pathB64.
    EXPECT_NE(text.find("\"path\":\"/p/raw\xef\xbf\xbd name.txt\",\"bytes\""), std::string::npos);
    // The line break is valid text and is written as the JSON escape, so it needs no twin either.
    EXPECT_NE(text.find("\"path\":\"/p/two\\nlines\",\"bytes\""), std::string::npos);
    auto plan = read_plan(tmp.path() / "plan.json", "1.0", 900);
    ASSERT_TRUE(plan) << plan.error();
    ASSERT_EQ(plan->remove.size(), names.size());
    // Entries keep the order of the group's members, so they can be compared index by index.
    for (std::size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(plan->remove[i].path, names[i]);
    ASSERT_EQ(plan->keep.size(), 1u);
    EXPECT_EQ(plan->keep[0].path, "/p/keep\xff");

    ASSERT_TRUE(save_preview("r_1a", false, {g}));
    const std::string list = readFile(preview_file("r_1a"));
    std::vector<std::string> listed;
    // A line break inside a name is escaped, so a raw newline can be nothing but the end of a row.
    for (std::size_t at = 0, end; (end = list.find('\n', at)) != std::string::npos; at = end + 1) {
        auto row = parse_preview_row(list.substr(at, end - at));
        ASSERT_TRUE(row);
        listed.push_back(row->path);
    }
    // The kept member was put into the group first and is therefore listed first.
    std::vector<std::string> all = {"/p/keep\xff"};
    all.insert(all.end(), names.begin(), names.end());
    EXPECT_EQ(listed, all);

    // A twin must be the bytes of the text beside it: a plan whose readable name and exact name
    // disagree names no file the user saw.
    const std::string twin = ",\"pathB64\":\"" + base::toBase64("/p/other\xe9") + "\"";
    // The twin decodes to /p/other\xe9, whose readable form would start with /p/other, while the
    // text beside it says /p/raw. Accepting it would remove a file other than the one shown.
    EXPECT_EQ(refusal(planText(0,
                               ",\"remove\":[{\"group\":\"g_1\",\"path\":\"/p/raw\xef\xbf\xbd "
                               "name.txt\"" +
                                   twin + "}]")),
              "not a duplicates plan (pathB64: not the bytes of path)");
}

TEST_F(PlanTest, TheAppsRewriteIsReadLikeTheToolsOwnFile) {
    // Differs from write_plan's text in key order and leading spaces, has an extra key
    // "selectedAt", and lacks "kind". The escaped slashes are legal JSON and read back as /p/a,
    // and a null size counts as no size.
    std::string text =
        "  {\"remove\":[{\"path\":\"\\/p\\/a\",\"group\":\"g_1\",\"bytes\":null}],"
        "\"engineVersion\":\"1.0\",\"selectedAt\":\"x\",\"keep\":[{\"group\":\"g_1\",\"path\":"
        "\"/p/k\"}],\"run\":\"r_0\",\"v\":1,\"command\":\"duplicates\",\"createdAt\":\"" +
        engine::isoTime(engine::nowSeconds()) + "\"}\n";
    auto plan = readText(text);
    ASSERT_TRUE(plan) << plan.error();
    EXPECT_EQ(plan->remove, (std::vector<PlanEntry>{{"g_1", "/p/a", std::nullopt}}));
    EXPECT_FALSE(plan->kind);

    // Both lists may be left out; they then read as empty.
    auto minimal = readText(planText(0));
    ASSERT_TRUE(minimal);
    EXPECT_TRUE(minimal->remove.empty());
    EXPECT_TRUE(minimal->keep.empty());
}

TEST_F(PlanTest, RefusalsNameWhatIsWrong) {
    const std::string ok = planText(0);
    // Replaces the first occurrence of `from`, which must be present: with no match, find returns
    // npos and replace throws.
    auto with = [&](const std::string& from, const std::string& to) {
        std::string t = ok;
        t.replace(t.find(from), from.size(), to);
        return t;
    };
    EXPECT_EQ(refusal(with("\"v\":1", "\"v\":2")), "unsupported plan version");
    EXPECT_EQ(refusal(with("\"command\":\"duplicates\"", "\"command\":\"clean\"")),
              "plan is for another command");
    EXPECT_EQ(refusal(with("\"1.0\"", "\"unknown\"")), "plan is from another engine version");
    // The first capital T in the text is the one between date and time, so this spoils createdAt
    // and nothing before it.
    EXPECT_EQ(refusal(with("T", "t")), "bad createdAt");
    // The prefix alone is not a run id, and neither is one with a capital letter.
    EXPECT_EQ(refusal(with("r_1a", "r_")), "bad run");
    EXPECT_EQ(refusal(with("r_1a", "r_1A")), "bad run");
    EXPECT_EQ(refusal(planText(0, ",\"keep\":[{\"group\":\"g\",\"path\":\"rel/x\"}]")), "bad path");
    // A line break is refused by the verification for its own entry, not for the whole plan.
    EXPECT_TRUE(readText(planText(0, ",\"remove\":[{\"group\":\"g\",\"path\":\"/a\\nb\"}]")));
    EXPECT_EQ(refusal(planText(0, ",\"remove\":[{\"group\":\"g\",\"path\":\"/a\\u0000\"}]")),
              "bad path");

    // These break the shape of the document, not a single rule: no version, a version or size
    // written as a fraction, text after the end, a key given twice, a negative size, an array at
    // the top. The detail in parentheses differs by case, so the start of the message is compared.
    for (const std::string& bad :
         {with("\"v\":1,", ""), with("\"v\":1", "\"v\":1.0"), ok + "{}",
          planText(0, ",\"run\":\"r_2\""),
          planText(0, ",\"remove\":[{\"group\":\"g\",\"path\":\"/a\",\"bytes\":1.5}]"),
          planText(0, ",\"remove\":[{\"group\":\"g\",\"path\":\"/a\",\"bytes\":-1}]"),
          std::string("[1]")}) {
        EXPECT_TRUE(refusal(bad).starts_with("not a duplicates plan (")) << bad;
    }
    // The raw byte \xe9 makes the whole file invalid UTF-8, which is reported before anything is
    // said about its content.
    writeFile(tmp.path() / "latin1.json", "{\"v\":1,\"command\":\"\xe9\"}");
    EXPECT_EQ(read_plan(tmp.path() / "latin1.json", "1.0", 900).error(), "unreadable");
}

// The JSON parser stops at a NUL byte; whatever follows must not pass unread.
TEST_F(PlanTest, TextAfterANulByteIsRefused) {
    // The unchanged text passes, so the refusals below are due to the NUL byte alone.
    const std::string ok = planText(0);
    EXPECT_EQ(refusal(ok), "accepted");
    // The explicit lengths are needed because a plain literal would end at its NUL. The last case
    // puts the byte between "v": and its value.
    for (const std::string& bad : {ok + std::string("\0", 1), ok + std::string("\0garbage", 8),
                                   ok.substr(0, 5) + std::string("\0", 1) + ok.substr(5)}) {
        EXPECT_TRUE(refusal(bad).starts_with("not a duplicates plan (")) << refusal(bad);
    }
    const std::string row =
        "{\"group\":\"g\",\"path\":\"/p\",\"bytes\":1,\"modified\":2,"
        "\"hash\":\"h\",\"kind\":\"files\",\"keep\":true,\"selectable\":true}";
    EXPECT_TRUE(parse_preview_row(row));
    EXPECT_FALSE(parse_preview_row(row + std::string("\0{}", 3)));
}

TEST_F(PlanTest, AgeLimitsHoldToTheSecond) {
    struct Case {
        std::int64_t age;
        bool accepted;
    };
    // Both ends are inclusive: a plan may be up to 900 seconds old, or dated up to 300 seconds
    // ahead of this clock.
    const Case cases[] = {{900, true}, {901, false}, {-300, true}, {-301, false}};
    for (const auto& c : cases) {
        // Retried when the clock ticks between writing and reading.
        for (int attempt = 0; attempt < 5; ++attempt) {
            // The clock is read once when the text is dated and again when its age is checked.
            // Unless both fall in the same second, an age of 900 becomes 901 and the answer flips,
            // so such an attempt is thrown away.
            std::int64_t before = engine::nowSeconds();
            bool accepted = readText(planText(c.age)).hasValue();
            if (engine::nowSeconds() != before)
                continue;
            EXPECT_EQ(accepted, c.accepted) << c.age;
            break;
        }
    }
    // No retry is needed here, since a tick would only make the plan older still.
    EXPECT_EQ(refusal(planText(901)), "plan is older than allowed, scan again");
}

TEST_F(PlanTest, APlanBehindALinkOrMissingIsNotFound) {
    // The link leads to a valid plan, so the refusal comes from the link itself. A folder in place
    // of the file gets the same message.
    writeFile(tmp.path() / "real.json", planText(0));
    fs::create_symlink(tmp.path() / "real.json", tmp.path() / "link.json");
    EXPECT_EQ(read_plan(tmp.path() / "link.json", "1.0", 900).error(), "plan file not found");
    EXPECT_EQ(read_plan(tmp.path() / "none.json", "1.0", 900).error(), "plan file not found");
    EXPECT_EQ(read_plan(tmp.path(), "1.0", 900).error(), "plan file not found");
}

TEST_F(PlanTest, PreviewListsEveryMemberAndSweepsOldLists) {
    const fs::path folder = tmp.path() / "previews";
    fs::create_directories(folder);
    auto aged = [&](const char* name, int secondsAgo) {
        writeFile(folder / name, "");
        struct utimbuf t {};
        t.actime = t.modtime = static_cast<time_t>(engine::nowSeconds() - secondsAgo);
        ::utime((folder / name).c_str(), &t);
    };
    // Just the first file is due for removal. Each of the others misses one condition: younger
    // than an hour, another prefix, another extension.
    aged("duplicates-r_old.list", 7200);
    aged("duplicates-r_recent.list", 1800);
    aged("other-r_old.list", 7200);
    aged("duplicates-r_old.txt", 7200);

    ASSERT_TRUE(save_preview("r_9", false, sampleGroups()));
    EXPECT_EQ(preview_file("r_9"), folder / "duplicates-r_9.list");
    EXPECT_FALSE(fs::exists(folder / "duplicates-r_old.list"));
    EXPECT_TRUE(fs::exists(folder / "duplicates-r_recent.list"));
    EXPECT_TRUE(fs::exists(folder / "other-r_old.list"));
    EXPECT_TRUE(fs::exists(folder / "duplicates-r_old.txt"));

    std::string text = readFile(folder / "duplicates-r_9.list");
    // "selectable" follows the member's removable flag, not its selection: the kept copy has it
    // true, the library copy false.
    EXPECT_EQ(text,
              "{\"group\":\"g_0123abcd\",\"path\":\"/p/keep.jpg\",\"bytes\":42,\"modified\":"
              "1700000000,\"hash\":\"0123abcdef\",\"kind\":\"files\",\"keep\":true,"
              "\"selectable\":true}\n"
              "{\"group\":\"g_0123abcd\",\"path\":\"/p/dup.jpg\",\"bytes\":42,\"modified\":"
              "1700000000,\"hash\":\"0123abcdef\",\"kind\":\"files\",\"keep\":false,"
              "\"selectable\":true}\n"
              "{\"group\":\"g_0123abcd\",\"path\":\"/p/L.photoslibrary/x.jpg\",\"bytes\":42,"
              "\"modified\":1700000000,\"hash\":\"0123abcdef\",\"kind\":\"files\",\"keep\":"
              "false,\"selectable\":false}\n");
    auto row = parse_preview_row(text.substr(0, text.find('\n')));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->path, "/p/keep.jpg");
    EXPECT_TRUE(row->keep);
    // A row that lacks fields is refused instead of being filled with defaults.
    EXPECT_FALSE(parse_preview_row("{\"group\":\"g\"}"));

    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    // The test created this folder itself with whatever the umask allowed, so save_preview has to
    // tighten a folder that already exists.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat((folder / "duplicates-r_9.list").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Saving again under the same run replaces the old list, and no groups give an empty file, not
    // a missing one.
    ASSERT_TRUE(save_preview("r_9", true, {}));
    EXPECT_EQ(readFile(folder / "duplicates-r_9.list"), "");
    // Nothing but the lists themselves is left in the folder.
    for (const auto& e : fs::directory_iterator(folder)) {
        EXPECT_EQ(e.path().extension(),
                  e.path().filename() == "duplicates-r_old.txt" ? ".txt" : ".list");
    }
}

// Every list of the last hour stays, however many scans followed it; only a size budget takes the
// oldest first, and each list so removed leaves the mark its plan's refusal reads.
TEST_F(PlanTest, ListsLiveTheirHourWithinASizeBudget) {
    const fs::path folder = tmp.path() / "previews";
    fs::create_directories(folder);
    auto list = [&](const std::string& run, int secondsAgo, std::uintmax_t bytes) {
        const fs::path file = folder / ("duplicates-" + run + ".list");
        // Writing first and dating last matters, because both the write and the resize would reset
        // the modification time.
        writeFile(file, "");
        fs::resize_file(file, bytes);  // sparse: the budget reads the lists' lengths
        struct utimbuf t {};
        t.actime = t.modtime = static_cast<time_t>(engine::nowSeconds() - secondsAgo);
        ::utime(file.c_str(), &t);
    };
    // A sorted set makes the comparison independent of the order in which the folder is read.
    auto left = [&] {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(folder))
            names.insert(e.path().filename().string());
        return names;
    };
    // Ages run from 100 to 700 seconds, all within the hour, and 10 bytes each are far below the
    // budget.
    for (int i = 1; i <= 7; ++i)
        list("r_" + std::to_string(i), 100 * i, 10);
    ASSERT_TRUE(save_preview("r_new", false, {}));
    EXPECT_EQ(left().size(), 8u) << "seven young lists and the new one";
    EXPECT_FALSE(preview_removed_for_space("r_7"));

    constexpr std::uintmax_t MiB = 1 << 20;
    for (int i = 1; i <= 7; ++i)
        list("r_" + std::to_string(i), 100 * i, 100 * MiB);
    // Past the hour, so it goes because of its age, whatever its size.
    list("r_aged", 3700, 0);
    ASSERT_TRUE(save_preview("r_new", false, sampleGroups()));
    // Seven lists of 100 MiB exceed the budget. The oldest, r_7, goes first, then r_6; the
    // remaining 500 MiB fit.
    EXPECT_EQ(left(), (std::set<std::string>{"duplicates-r_1.list", "duplicates-r_2.list",
                                             "duplicates-r_3.list", "duplicates-r_4.list",
                                             "duplicates-r_5.list", "duplicates-r_6.removed",
                                             "duplicates-r_7.removed", "duplicates-r_new.list"}));
    EXPECT_TRUE(preview_removed_for_space("r_7"));
    EXPECT_TRUE(preview_removed_for_space("r_6"));
    EXPECT_FALSE(preview_removed_for_space("r_5"));
    // Removal by age leaves no mark, so a refusal does not blame lack of space.
    EXPECT_FALSE(preview_removed_for_space("r_aged"));

    // A mark lives the hour of its list; a run that saves its list again is no longer marked.
    struct utimbuf old {};
    old.actime = old.modtime = static_cast<time_t>(engine::nowSeconds() - 3700);
    ::utime((folder / "duplicates-r_7.removed").c_str(), &old);
    // This one call does both things checked below: it sweeps the aged mark of r_7 and clears the
    // mark of r_6 by saving that run's list again.
    ASSERT_TRUE(save_preview("r_6", false, {}));
    EXPECT_FALSE(preview_removed_for_space("r_7"));
    EXPECT_FALSE(preview_removed_for_space("r_6"));
    EXPECT_TRUE(fs::exists(folder / "duplicates-r_6.list"));
}

}  // namespace
}  // namespace tovra::duplicates::plan
