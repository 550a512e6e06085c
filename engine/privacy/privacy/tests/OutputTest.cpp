/*
 * Checks the text side of the privacy command: which plan files are accepted or refused, how sizes
 * and the option table are printed, and where run ids come from. The plan tests write a JSON file
 * and read it against a fixed clock, so the age limits can be tested to the second. A plan is tied
 * to a stored list of previewed paths by its run id, so the fixture creates that list first.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "base/tests/ScopedEnv.h"
#include "base/tests/TempDir.h"
#include "engine/common/IsoTime.h"
#include "engine/privacy/privacy/Output.h"

namespace tovra::privacy {
namespace {
namespace fs = std::filesystem;

class PlanTest : public ::testing::Test {
  protected:
    PlanTest() {
        env.Home = tmp.path().string();
        fs::create_directories(tmp.path() / "cache/previews");
        // The run id is part of the file name. Paths end with a zero byte, and the length of 10
        // covers two of them: four characters and a zero, twice.
        base::writeFile(tmp.path() / "cache/previews/privacy-r_abc123.list",
                        std::string("/h/a\0/h/b\0\0", 10));
    }
    // The values are pasted in without escaping, and extra goes in after the selected array, so it
    // has to begin with a comma.
    std::string plan(const std::string& run, const std::string& createdAt,
                     const std::string& extra = "") {
        return R"({"v":1,"command":"privacy","run":")" + run + R"(","createdAt":")" + createdAt +
               R"(","engineVersion":"","selected":[{"id":"firefox.cookies","section":"s"}])" +
               extra + "}";
    }
    base::Expected<ReadPlan, std::string> read(const std::string& text) {
        base::writeFile(tmp.path() / "plan.json", text);
        return readPlan(env, (tmp.path() / "plan.json").string(), now);
    }
    base::TempDir tmp;
    base::ScopedEnv cache{"TOVRA_CACHE_DIR", (tmp.path() / "cache").string()};
    // Clears a limit set on the machine, because the tests count on the default of 900 seconds.
    base::ScopedEnv maxAge{"TOVRA_PLAN_MAX_AGE_SEC", std::nullopt};
    defs::Env env;
    std::int64_t now = 1'800'000'000;
};

// An age of exactly 900 seconds is still accepted. The second plan has no selected member and
// passes as well; its date is cut to 19 characters, which drops the Z so that a fraction can be
// put before it.
TEST_F(PlanTest, AcceptedPlanCarriesItsPreview) {
    auto r = read(plan("r_abc123", engine::isoTime(now - 900)));
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->preview, (std::set<std::string>{"/h/a", "/h/b"}));
    ASSERT_EQ(r->p.selected.size(), 1u);
    EXPECT_EQ(r->p.selected[0].id, "firefox.cookies");
    // Keys are matched without regard to case; a fraction of a second is accepted.
    EXPECT_TRUE(read(R"({"V":1,"COMMAND":"privacy","Run":"r_abc123","createdat":")" +
                     engine::isoTime(now).substr(0, 19) + R"(.25Z"})"));
}

TEST_F(PlanTest, Refusals) {
    const std::string ok = "r_abc123";
    // The expected messages also fix the order of the checks. A numeric id is refused as not a
    // plan although the command is missing too, so types come first; the clean plan has an
    // unreadable date but is refused for its command, so the date comes later. The run r_abc124 is
    // well formed and fails just because no list was stored for it.
    const std::pair<std::string, const char*> cases[] = {
        {plan(ok, engine::isoTime(now - 901)), "plan refused: older than 15 minutes; scan again"},
        {plan(ok, engine::isoTime(now + 61)), "plan refused: dated in the future; scan again"},
        {plan(ok, "yesterday"), "plan refused: no date"},
        {plan("r_ABC123", engine::isoTime(now)), "plan refused: not a privacy plan"},
        {plan("r_../../x", engine::isoTime(now)), "plan refused: not a privacy plan"},
        {plan("r_" + std::string(65, 'a'), engine::isoTime(now)),
         "plan refused: not a privacy plan"},
        {plan("r_abc124", engine::isoTime(now)), "plan refused: no scan for this run; scan again"},
        {R"({"v":1,"command":"clean","run":"r_abc123","createdAt":"x"})",
         "plan refused: not a privacy plan"},
        {R"({"v":"1"})", "plan refused: not a plan"},
        {R"({"v":1,"selected":[{"id":5}]})", "plan refused: not a plan"},
        {"[]", "plan refused: not a plan"},
        {"{", "plan refused: not a plan"},
    };
    for (const auto& [text, refusal] : cases) {
        auto r = read(text);
        ASSERT_FALSE(r) << text;
        EXPECT_EQ(r.error(), refusal) << text;
    }
    // The other side of the limit above: 60 seconds ahead passes and 61 does not.
    EXPECT_TRUE(read(plan(ok, engine::isoTime(now + 60))));
    base::ScopedEnv sixty("TOVRA_PLAN_MAX_AGE_SEC", "60");
    EXPECT_FALSE(read(plan(ok, engine::isoTime(now - 61))));
    // A limit that is zero, negative or not a number must bring back the default. If the 60 set
    // above still applied, a plan 900 seconds old would be refused.
    for (const char* fallback : {"0", "-5", "soon"}) {
        base::ScopedEnv bad("TOVRA_PLAN_MAX_AGE_SEC", fallback);
        EXPECT_TRUE(read(plan(ok, engine::isoTime(now - 900)))) << fallback;
    }
    fs::remove(tmp.path() / "plan.json");
    auto missing = readPlan(env, (tmp.path() / "plan.json").string(), now);
    EXPECT_EQ(missing.error().rfind("plan refused: ", 0), 0u);
}

TEST_F(PlanTest, WrittenPlanReadsBack) {
    const std::string path = (tmp.path() / "out.json").string();
    ASSERT_EQ(writePlan(path, "r_abc123", {"a.b", "c.d"}), "");
    const std::string text = base::readFile(path);
    EXPECT_EQ(text.rfind(R"({"v":1,"command":"privacy","run":"r_abc123","createdAt":")", 0), 0u);
    EXPECT_NE(text.find(R"("selected":[{"id":"a.b"},{"id":"c.d"}]})"), std::string::npos);
    // writePlan takes no time and stamps the plan itself, so this read needs the real clock
    // instead of the fixture's fixed one.
    auto r = readPlan(env, path, engine::nowSeconds());
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->p.selected.size(), 2u);
}

TEST(Human, Units) {
    // Units step by 1000. The unit is chosen before rounding, so 999999 stays in KB and prints as
    // 1000.0, and GB is the largest unit, so bigger sizes just grow in digits.
    const std::pair<std::int64_t, const char*> cases[] = {{0, "0 B"},
                                                          {999, "999 B"},
                                                          {1500, "1.5 KB"},
                                                          {999999, "1000.0 KB"},
                                                          {2'500'000, "2.5 MB"},
                                                          {5'000'000'000'000, "5000.0 GB"}};
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(human(bytes), text);
}

TEST(Table, RowsPaddingAndTotals) {
    defs::Cleaner c;
    c.ID = "firefox";
    c.Label = "Firefox";
    App app;
    app.Cleaner = &c;
    app.Running = true;
    Option h;
    h.ID = "firefox.url_history";
    h.Label = "History";
    // With rows present the line shows entries and leaves out the item count; the second option
    // has none and shows items and size.
    h.Rows = 12;
    h.Count = 1;
    h.Preselected = true;
    Option k;
    k.ID = "firefox.cookies";
    // Labels are padded to 24 characters but not cut, so this one pushes its columns to the right.
    k.Label = "A label longer than twenty-four characters";
    k.Count = 3;
    k.Bytes = 1500;
    app.Options = {h, k};
    // The totals come from the three numbers passed in, not from the options listed.
    EXPECT_EQ(
        tableText({app}, 1, 1, 12, {}),
        "Firefox  (open: quit it to remove)\n"
        "  [x] History                  12 entries           firefox.url_history\n"
        "  [ ] A label longer than twenty-four characters 3 items, 1.5 KB      firefox.cookies\n"
        "\nBookmarks, passwords and the Keychain are never touched.\n"
        "1 options ticked: 1 items, 12 entries.\n");
    EXPECT_EQ(tableText({}, 0, 0, 0, {}), "No traces found.\n");
}

TEST(RunId, OnlyTheSafeFormComesFromTheEnvironment) {
    // The run id becomes part of a file name, so a value with path characters must not get
    // through. A rejected value is replaced by a generated id of 14 characters; the good one below
    // has 18, so it can only have come from the variable.
    for (const char* bad : {"r_../x", "r_ABC", "", "r_"}) {
        base::ScopedEnv v("TOVRA_EVENTS_RUN", bad);
        EXPECT_NE(newRun(), bad);
        EXPECT_EQ(newRun().size(), 14u);
    }
    base::ScopedEnv good("TOVRA_EVENTS_RUN", "r_0123456789abcdef");
    EXPECT_EQ(newRun(), "r_0123456789abcdef");
}

}  // namespace
}  // namespace tovra::privacy
