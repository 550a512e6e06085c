/*
 * Checks how templates, system expressions, globs and variables are resolved, and how definition
 * files become cleaners. The plain tests drive the Env methods and expandMulti from literal
 * inputs, while the Glob and LoadTest cases build real files under a temporary folder first.
 * testEnv supplies a fixed home and a map in place of the process environment, so results do not
 * depend on who runs the tests. LoadTest hands its folders to Load in order, and that order
 * decides which definition of an id is kept.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "base/tests/TempDir.h"
#include "engine/privacy/defs/Definitions.h"

namespace tovra::privacy::defs {
namespace {
namespace fs = std::filesystem;

// The lambda holds its own copy of the map, so the Env stays usable after this call returns. An
// absent name gives an empty string, the same answer as a variable set to nothing. Registry stays
// an empty std::function.
Env testEnv(const std::string& home, std::map<std::string, std::string> vars = {}) {
    Env env;
    env.GOOS = "linux";
    env.Home = home;
    env.Getenv = [vars](const std::string& name) {
        auto it = vars.find(name);
        return it == vars.end() ? std::string() : it->second;
    };
    return env;
}

TEST(OSMatch, ExpressionsOnLinux) {
    const Env env = testEnv("/h");
    // One matching term is enough, as in "windows, linux", and blanks around terms are dropped. A
    // list with no real terms matches. An unknown system fails even when negated, so "!beos" is
    // false rather than true, and case matters.
    const std::pair<const char*, bool> cases[] = {
        {"", true},
        {" , , ", true},
        {"linux", true},
        {"!windows", true},
        {"linux,unix", true},
        {"unix", true},
        {"macos", false},
        {"darwin", false},
        {"!linux", false},
        {"!unix", false},
        {"beos", false},
        {"!beos", false},
        {"windows,!linux", false},
        {"windows, linux", true},
        {"Linux", false},
    };
    for (const auto& [expr, want] : cases)
        EXPECT_EQ(env.OSMatch(expr), want) << "'" << expr << "'";
}

TEST(Expand, OnlyHomeAndXdgFoldersAreSubstituted) {
    const Env env = testEnv("/home/u", {{"XDG_CONFIG_HOME", "/cfg"},
                                        {"XDG_CACHE_HOME", "relative/cache"},
                                        {"PATH", "/usr/bin"},
                                        {"EVIL", "/etc"}});
    // A tilde counts only alone or before a separator, so "~root/x" stays as it is. Without braces
    // the name runs as far as it can: "$HOMEx" asks for HOMEx, which is unknown, while "${HOME}x"
    // gives "/home/ux". Names outside the permitted set stay in the text; replacing $PATH by
    // nothing would turn "$PATH/x" into "/x".
    const std::pair<const char*, const char*> cases[] = {
        {"~", "/home/u"},
        {"~/.mozilla", "/home/u/.mozilla"},
        {"~\\x", "/home/u\\x"},
        {"~root/x", "~root/x"},
        {"$HOME/a", "/home/u/a"},
        {"${HOME}x", "/home/ux"},
        {"$HOMEx/a", "$HOMEx/a"},
        {"$XDG_CONFIG_HOME/chromium", "/cfg/chromium"},
        // A relative XDG value is not a folder: the default under the home is used.
        {"$XDG_CACHE_HOME/x", "/home/u/.cache/x"},
        {"${XDG_DATA_HOME}/recently-used.xbel", "/home/u/.local/share/recently-used.xbel"},
        {"$XDG_STATE_HOME/h", "/home/u/.local/state/h"},
        {"$PATH/x", "$PATH/x"},
        {"$EVIL/passwd", "$EVIL/passwd"},
        {"$XDG_UNKNOWN/x", "$XDG_UNKNOWN/x"},
        {"a$", "a$"},
        {"${unterminated", "${unterminated"},
    };
    for (const auto& [in, want] : cases)
        EXPECT_EQ(env.Expand(in), want) << in;
}

TEST(CleanPath, Lexical) {
    const Env env = testEnv("/h");
    // Backslashes become slashes before cleaning. A ".." at the root is dropped, but a relative
    // path keeps the climb it cannot cancel: in "a/../.." the first ".." removes a and the second
    // remains.
    const std::pair<const char*, const char*> cases[] = {
        {"/a//b/./c/", "/a/b/c"}, {"/a/../../b", "/b"},        {"a/../..", ".."}, {"", "."},
        {"C:\\x\\y", "C:/x/y"},   {"/home/u\\x", "/home/u/x"},
    };
    for (const auto& [in, want] : cases)
        EXPECT_EQ(env.CleanPath(in), want) << in;
}

TEST(Glob, HiddenNamesStarStarAndOrder) {
    base::TempDir tmp;
    const fs::path r = tmp.path();
    // b.default is created before a.default, so the expected order has to come from sorting and
    // not from creation.
    for (const char* d : {"p/b.default", "p/a.default", "p/.hidden", "p/c.other"})
        fs::create_directories(r / d);
    // The target does not exist. The link must still be found, both by pattern and by its plain
    // name, so matching has to look at the link itself.
    fs::create_symlink(r / "gone", r / "p/dangling.default");
    const Env env = testEnv("/h");
    const std::string p = (r / "p").string();
    EXPECT_EQ(
        env.Glob(p + "/*.default"),
        (std::vector<std::string>{p + "/a.default", p + "/b.default", p + "/dangling.default"}));
    // The double star gives the visible children of p, without p itself and without .hidden.
    EXPECT_EQ(env.Glob(p + "/**"),
              (std::vector<std::string>{p + "/a.default", p + "/b.default", p + "/c.other",
                                        p + "/dangling.default"}));
    // A hidden name is matched only because the pattern spells out the leading dot.
    EXPECT_EQ(env.Glob(p + "/.h*"), (std::vector<std::string>{p + "/.hidden"}));
    EXPECT_EQ(env.Glob(p + "/dangling.default"),
              (std::vector<std::string>{p + "/dangling.default"}));
    // An unclosed bracket is a malformed pattern and gives an empty result, just like a folder
    // that does not exist.
    EXPECT_TRUE(env.Glob(p + "/[").empty());
    EXPECT_TRUE(env.Glob(p + "/none/*").empty());
}

TEST(ExpandMulti, ValuesMultiplyInNameOrder) {
    const std::map<std::string, std::vector<std::string>> vars = {
        {"b", {"1", "2"}}, {"a", {"x", "y"}}, {"none", {}}};
    // Variables are replaced in map order, whatever their place in the template. First a gives
    // "$$b$$/x" and "$$b$$/y", then each of these is multiplied by b, so b varies fastest: 1/x,
    // 2/x, 1/y, 2/y.
    EXPECT_EQ(expandMulti("$$b$$/$$a$$", vars),
              (std::vector<std::string>{"1/x", "2/x", "1/y", "2/y"}));
    // A variable that is defined but has no values leaves no strings at all, whereas an undefined
    // one stays in the text as written.
    EXPECT_TRUE(expandMulti("$$none$$/f", vars).empty());
    EXPECT_EQ(expandMulti("$$undefined$$/f", vars), (std::vector<std::string>{"$$undefined$$/f"}));
    EXPECT_EQ(expandMulti("plain", vars), (std::vector<std::string>{"plain"}));
}

class LoadTest : public ::testing::Test {
  protected:
    // Asking for the same name twice is fine, because create_directories accepts a folder that
    // already exists. FilesThatFailTheWholeLoad relies on this in its loop.
    fs::path folder(const std::string& name) {
        fs::create_directories(tmp.path() / name);
        return tmp.path() / name;
    }
    base::TempDir tmp;
    Env env = testEnv("/home/u");
};

TEST_F(LoadTest, LaterFolderWinsUnlessItYieldsNothing) {
    const auto a = folder("a"), b = folder("b");
    base::writeFile(a / "firefox.xml", R"(<cleaner id="firefox"><label>Old Fox</label>
        <option id="cache"><label>Cache</label><action command="delete" search="file" path="~/x"/></option></cleaner>)");
    // The line breaks and the run of spaces inside this label must collapse to single spaces,
    // giving "Zed App".
    base::writeFile(a / "zed.xml", R"(<cleaner id="zed"><label>
        Zed   App
        </label><option id="o"><action command="delete" search="file" path="~/z"/></option></cleaner>)");
    base::writeFile(b / "firefox.xml", R"(<cleaner id="firefox"><label>New Fox</label>
        <option id="cache"><action command="delete" search="file" path="~/y"/></option></cleaner>)");
    auto loaded = Load(env, {a.string(), b.string()});
    ASSERT_TRUE(loaded) << loaded.error();
    // Three files give two cleaners, since both firefox files share one id.
    ASSERT_EQ(loaded->size(), 2u);
    EXPECT_EQ((*loaded)[0].Label, "New Fox");
    EXPECT_EQ((*loaded)[1].Label, "Zed App");

    // A later definition whose every option is for another system replaces nothing.
    base::writeFile(b / "firefox.xml", R"(<cleaner id="firefox"><label>Mac Fox</label>
        <option id="cache" os="macos"><action command="delete" search="file" path="~/y"/></option></cleaner>)");
    loaded = Load(env, {a.string(), b.string()});
    ASSERT_TRUE(loaded);
    EXPECT_EQ((*loaded)[0].Label, "Old Fox");
}

TEST_F(LoadTest, SchemaFieldsVarsAndOsFilters) {
    const auto a = folder("a");
    fs::create_directories(tmp.path() / "profiles/one.default");
    fs::create_directories(tmp.path() / "profiles/two.default");
    base::writeFile(a / "app.xml", R"(<?xml version="1.0" encoding="utf-8"?>
<cleaner id="app" os="linux,windows">
  <label>App</label>
  <description>Some
    app</description>
  <running type="exe" same_user="true">app-bin</running>
  <running type="exe" os="windows">app.exe</running>
  <running type="pathname">~/.app/lock</running>
  <var name="profile"><value>~/first/</value></var>
  <var name="profile"><value search="glob">)" +
                                       (tmp.path() / "profiles/*.default").string() + R"(</value>
                      <value os="macos">~/Library/x</value></var>
  <option id="history"><label>History</label><warning>Careful</warning>
    <action command="delete" search="glob" path="$$profile$$/h" regex="x" extra="kept"/>
    <action command="delete" search="file" path="~/w" os="windows"/>
  </option>
  <option id="gone" os="macos"><action command="delete" search="file" path="~/m"/></option>
  <option id="empty"><action command="delete" search="file" path="~/m" os="windows"/></option>
</cleaner>)");
    auto loaded = Load(env, {a.string()});
    ASSERT_TRUE(loaded) << loaded.error();
    ASSERT_EQ(loaded->size(), 1u);
    const Cleaner& c = (*loaded)[0];
    EXPECT_EQ(c.Description, "Some app");
    // The rule for windows is dropped, so the pathname rule moves up to index 1.
    ASSERT_EQ(c.RunningRules.size(), 2u);
    EXPECT_EQ(c.RunningRules[0], (Running{"exe", "app-bin", true}));
    EXPECT_EQ(c.RunningRules[1].Type, "pathname");
    // The second var element's values come first.
    EXPECT_EQ(
        c.Vars.at("profile"),
        (std::vector<std::string>{(tmp.path() / "profiles/one.default").string(),
                                  (tmp.path() / "profiles/two.default").string(), "~/first"}));
    // "gone" is dropped by its own os attribute, "empty" because its single action is for another
    // system.
    ASSERT_EQ(c.Options.size(), 1u);
    EXPECT_EQ(c.Options[0].Warning, "Careful");
    ASSERT_EQ(c.Options[0].Actions.size(), 1u);
    // Attributes the schema has no field for must stay readable through Attr.
    EXPECT_EQ(c.Options[0].Actions[0].Attr("extra"), "kept");
    // Paths puts each value of profile into the template, so the last value "~/first" gives the
    // last path, with the tilde expanded. The trailing slash of "~/first/" was already gone after
    // loading.
    EXPECT_EQ(c.Paths(env, c.Options[0].Actions[0].Path).back(), "/home/u/first/h");
}

TEST_F(LoadTest, FilesThatFailTheWholeLoad) {
    // Each message must start with the file name. For the unclosed element nothing more is
    // compared, which leaves the parser's own wording free to change.
    const std::pair<const char*, const char*> cases[] = {
        {"<cleaner id='x'>", "bad.xml: "},
        {"<other id='x'/>", "bad.xml: the root element is not cleaner"},
        {"<?xml version='1.0' encoding='ISO-8859-1'?><cleaner id='x'/>", "bad.xml: encoding"},
        {"<cleaner id='\xff'/>", "bad.xml: not valid UTF-8"},
    };
    for (const auto& [xml, prefix] : cases) {
        const auto a = folder("bad");
        base::writeFile(a / "bad.xml", xml);
        auto loaded = Load(env, {a.string()});
        ASSERT_FALSE(loaded) << xml;
        // Searching backwards from position 0 can only match at the start, so this is a prefix
        // test.
        EXPECT_EQ(loaded.error().rfind(prefix, 0), 0u) << loaded.error();
    }
}

TEST_F(LoadTest, NoEntityIsEverExpanded) {
    const auto a = folder("a");
    // The external entity points at a real, readable file, so an expansion would show up in the
    // label.
    base::writeFile(tmp.path() / "secret", "TOPSECRET");
    base::writeFile(a / "x.xml",
                    "<?xml version='1.0'?><!DOCTYPE cleaner [<!ENTITY e SYSTEM 'file://" +
                        (tmp.path() / "secret").string() +
                        "'><!ENTITY i 'INTERNAL'>]><cleaner id='x'><label>&e;&i;</label>"
                        "<option id='o'><action command='delete' search='file' "
                        "path='~/p'/></option></cleaner>");
    auto loaded = Load(env, {a.string()});
    // Refusing the file, dropping the cleaner and loading it with the references unexpanded are
    // all accepted. Only entity text in the label fails the test.
    if (loaded && !loaded->empty()) {
        EXPECT_EQ((*loaded)[0].Label.find("TOPSECRET"), std::string::npos);
        EXPECT_EQ((*loaded)[0].Label.find("INTERNAL"), std::string::npos);
    }
}

TEST_F(LoadTest, MissingFolderAndNoIdYieldNothing) {
    const auto a = folder("a");
    base::writeFile(
        a / "noid.xml",
        "<cleaner><option id='o'><action command='delete' path='~/x'/></option></cleaner>");
    base::writeFile(a / "mac.xml",
                    "<cleaner id='m' os='macos'><option id='o'><action command='delete' "
                    "path='~/x'/></option></cleaner>");
    // A folder that is not there is no error, and neither is a cleaner without an id or for
    // another system. These are passed over quietly, unlike a malformed file, which fails the
    // whole load.
    auto loaded = Load(env, {a.string(), (tmp.path() / "missing").string()});
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(loaded->empty());
}

}  // namespace
}  // namespace tovra::privacy::defs
