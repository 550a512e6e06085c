/*
 * Checks how delete actions become targets, and the small rules around that. WalkTest builds a
 * tree under a temporary home, then either runs one action through findDelete or a whole option
 * through ScanOption, which also merges overlapping targets and adds up totals. The remaining
 * tests need no scanner: they cover which options a Selection picks, where DefaultDirs looks for
 * definitions and how within compares paths.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "base/tests/ScopedEnv.h"
#include "base/tests/TempDir.h"
#include "engine/privacy/privacy/Scanner.h"

namespace tovra::privacy {
namespace {
namespace fs = std::filesystem;

class WalkTest : public ::testing::Test {
  protected:
    WalkTest() {
        env.Home = home.string();
        env.Getenv = [](const std::string&) { return std::string(); };
        cleaner.ID = "app";
    }
    void file(const std::string& rel, std::size_t size = 10) {
        fs::create_directories((home / rel).parent_path());
        base::writeFile(home / rel, std::string(size, 'x'));
    }
    // Builds an action whose fields mirror its attributes, as a loaded one would have, and returns
    // each target as a path relative to home with its file count. A new Scanner per call keeps one
    // check from influencing the next.
    std::vector<std::pair<std::string, std::int64_t>> found(
        const std::map<std::string, std::string>& attrs) {
        defs::Action a;
        a.Attrs = attrs;
        a.Command = a.Attr("command");
        a.Search = a.Attr("search");
        a.Path = a.Attr("path");
        Scanner s(env, {});
        std::vector<std::pair<std::string, std::int64_t>> out;
        for (const auto& f : s.findDelete(a, cleaner))
            out.emplace_back(fs::path(f.path).lexically_relative(home).string(), f.files);
        return out;
    }
    base::TempDir tmp;
    // Initialised from tmp, so it has to stay declared after it.
    fs::path home = tmp.path();
    defs::Env env;
    defs::Cleaner cleaner;
};

TEST_F(WalkTest, ModesAndFilters) {
    file("c/a/1.log");
    file("c/a/2.log");
    file("c/b/keep.txt");
    file("c/b/3.log");
    file("c/top.log");
    fs::create_directories(home / "c/empty");
    using R = std::vector<std::pair<std::string, std::int64_t>>;
    // Everything passes: the root as one target.
    EXPECT_EQ(found({{"search", "walk.top"}, {"path", "~/c"}}), (R{{"c", 5}}));
    // One file fails: the others are reported, their folders only where nothing inside fails.
    EXPECT_EQ(found({{"search", "walk.top"}, {"path", "~/c"}, {"nregex", "^keep"}}),
              (R{{"c/b/3.log", 1}, {"c/top.log", 1}, {"c/a", 2}, {"c/empty", 0}}));
    // Folders fail both the pattern and the type, so c/a is not folded into one target although
    // both its files match.
    EXPECT_EQ(found({{"search", "walk.all"}, {"path", "~/c"}, {"regex", "\\.log$"}, {"type", "f"}}),
              (R{{"c/a/1.log", 1}, {"c/a/2.log", 1}, {"c/b/3.log", 1}, {"c/top.log", 1}}));
    // Even with no filter this search lists single files, so c/empty does not appear.
    EXPECT_EQ(found({{"search", "walk.files"}, {"path", "~/c"}}), (R{{"c/a/1.log", 1},
                                                                     {"c/a/2.log", 1},
                                                                     {"c/b/3.log", 1},
                                                                     {"c/b/keep.txt", 1},
                                                                     {"c/top.log", 1}}));
    // The folder itself fails "/b/" (its path has no slash after the b): its files go one by one.
    EXPECT_EQ(found({{"search", "walk.all"}, {"path", "~/c"}, {"wholeregex", "/b/"}}),
              (R{{"c/b/3.log", 1}, {"c/b/keep.txt", 1}}));
    // Without the trailing slash the folder matches too, and its two files fold into one target.
    EXPECT_EQ(found({{"search", "walk.all"}, {"path", "~/c"}, {"wholeregex", "/b"}}),
              (R{{"c/b", 2}}));
    // A pattern that does not compile disables only its action.
    EXPECT_TRUE(found({{"search", "walk.all"}, {"path", "~/c"}, {"regex", "("}}).empty());
    // file search: a folder only when it is empty.
    EXPECT_TRUE(found({{"search", "file"}, {"path", "~/c/a"}}).empty());
    EXPECT_EQ(found({{"search", "file"}, {"path", "~/c/empty"}}), (R{{"c/empty", 0}}));
    // The file exists, so the empty result comes from the unknown search kind alone.
    EXPECT_TRUE(found({{"search", "bogus"}, {"path", "~/c/top.log"}}).empty());
}

TEST_F(WalkTest, OptionTargetsCoverageProtectionAndTotals) {
    file("p/Sessions/a", 100);
    file("p/Sessions/b", 50);
    file("p/Cookies", 7);
    file("cache/own/x", 3);
    fs::create_directories(home / "p/empty");
    defs::Option o;
    o.ID = "session";
    auto action = [](const std::string& search, const std::string& path) {
        defs::Action a;
        a.Command = "delete";
        a.Search = search;
        a.Path = path;
        a.Attrs = {{"command", "delete"}, {"search", search}, {"path", path}};
        return a;
    };
    // The second action lies inside the first one's target and the fourth repeats the third, so
    // neither may add a target or be counted again.
    o.Actions = {action("walk.top", "~/p/Sessions"), action("file", "~/p/Sessions/a"),
                 action("file", "~/p/Cookies"),      action("file", "~/p/Cookies"),
                 action("file", "~/p/empty"),        action("walk.all", "~/cache")};
    // The listed cache folder is protected: the last action finds cache/own/x, yet nothing below
    // it may become a target.
    Scanner s(env, {"", (home / "cache/").string()});
    const Option r = s.ScanOption(cleaner, o);
    std::vector<std::string> paths;
    for (const auto& t : r.Targets)
        paths.push_back(fs::path(t.Path).lexically_relative(home).string());
    EXPECT_EQ(paths, (std::vector<std::string>{"p/Sessions", "p/Cookies", "p/empty"}));
    // 100 + 50 for Sessions and 7 for Cookies; the 3 bytes under cache and the repeated actions
    // add nothing.
    EXPECT_EQ(r.Bytes, 157);
    // Two files in Sessions, one for Cookies and one for the empty folder, which counts as an item
    // here although findDelete gives it 0 files.
    EXPECT_EQ(r.Count, 2 + 1 + 1);
    EXPECT_EQ(r.Risk, "review");
    EXPECT_FALSE(r.Preselected);
}

TEST(Selection, TickingRules) {
    Option history, cookies;
    history.ID = "firefox.history";
    history.Preselected = true;
    cookies.ID = "firefox.cookies";
    // In each selection the first list limits the choice to what it names, the second takes
    // options out, and the flag picks options that are not preselected. With nothing given,
    // Preselected decides, so only history is ticked. The last row shows that one entry may hold
    // several ids joined by commas.
    const struct {
        Selection sel;
        bool history, cookies;
    } cases[] = {
        {{}, true, false},
        {{{}, {}, true}, true, true},
        {{{}, {"firefox.cookies"}, true}, false, true},
        {{{"firefox"}, {}, true}, true, true},
        {{{"chromium"}, {}, true}, false, false},
        {{{}, {"firefox.cookies,firefox.history"}, false}, false, false},
    };
    for (const auto& c : cases) {
        // The cleaner's id is passed apart from the option, which lets "firefox" alone cover both
        // firefox.history and firefox.cookies.
        EXPECT_EQ(c.sel.Picks("firefox", history), c.history);
        EXPECT_EQ(c.sel.Picks("firefox", cookies), c.cookies);
    }
}

TEST(DefaultDirs, VariableThenTheTwoBases) {
    base::TempDir tmp;
    fs::create_directories(tmp.path() / "engine/bin");
    // The program file is never created: only its path matters, as the base for both relative
    // locations.
    const std::string exe = (tmp.path() / "engine/bin/tovra-privacy").string();
    base::ScopedEnv unset("TOVRA_PRIVACY_DEFS", std::nullopt);
    EXPECT_TRUE(DefaultDirs(exe).empty());
    fs::create_directories(tmp.path() / "tovra");
    fs::create_directories(tmp.path() / "engine/privacy/cleaners");
    // Both folders exist now, but the first one found wins and is returned alone, with its ".."
    // left in place.
    EXPECT_EQ(DefaultDirs(exe),
              (std::vector<std::string>{tmp.path().string() + "/engine/bin/../privacy/cleaners"}));
    fs::remove_all(tmp.path() / "engine/privacy");
    // With the first location gone, the search falls back to the second.
    EXPECT_EQ(DefaultDirs(exe),
              (std::vector<std::string>{tmp.path().string() + "/engine/bin/../../tovra"}));
    // The variable replaces the search altogether: it is split at colons, the entries need not
    // exist, and the empty middle one is kept.
    base::ScopedEnv set("TOVRA_PRIVACY_DEFS", "/a::/b");
    EXPECT_EQ(DefaultDirs(exe), (std::vector<std::string>{"/a", "", "/b"}));
}

// A path lies within itself, and a trailing slash on the folder makes no difference. Sharing
// leading characters is not enough: /a/bc is outside /a/b.
TEST(Within, PathsAndFolders) {
    EXPECT_TRUE(within("/a/b", "/a/b"));
    EXPECT_TRUE(within("/a/b/c", "/a/b/"));
    EXPECT_FALSE(within("/a/bc", "/a/b"));
    EXPECT_FALSE(within("/a", "/a/b"));
}

}  // namespace
}  // namespace tovra::privacy
