/*
 * Runs the real engine script as a child process and checks how its settings and completion
 * commands read, write, refuse and link, by exit code, output and the files left behind. The
 * fixture gives each test a throwaway home, and its helpers pass arguments and standard input to
 * the script, then hand back the result or the parsed JSON document. Table-driven tests prepare
 * the state they need before each round, since a file left by one case would change the next.
 * Tests that install links first point the fixture at an engine copy that fits the user running
 * them. One test calls into the engine library directly, and therefore saves and restores the
 * environment of the test process itself.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <nlohmann/json.hpp>

#include "base/Process.h"
#include "base/tests/TempDir.h"
#include "engine/runner/SettingsCommand.h"

namespace tovra::engine {
namespace {

namespace fs = std::filesystem;

// A copy of the engine (its script and tool) in a folder only root can change, made when the
// test runs as root: root links no engine that anyone else could change or replace, and a build
// below /tmp is one.
class RootsOwnEngine {
  public:
    // An early return leaves folder_ empty, which script() and the destructor both read as "no
    // copy was made". This happens for an ordinary user and also when the folder cannot be
    // created; the tests then use the build's own script.
    RootsOwnEngine() {
        if (::geteuid() != 0)
            return;
        std::string name = "/run/tovra-test-XXXXXX";
        // mkdtemp replaces the six X characters in the buffer it is given, so the name must be a
        // writable string and is read back only after the call succeeds. The new folder belongs to
        // the caller and has mode 0700.
        if (!::mkdtemp(name.data()))
            return;
        folder_ = name;
        // Links are resolved first because the tool is looked up beside the script: parent_path()
        // of a link would name the folder holding the link, not the one holding bin/tovra-engine.
        const fs::path from = fs::canonical(TOVRA_ENGINE_SCRIPT);
        fs::create_directories(folder_ / "engine/bin");
        fs::copy_file(from, folder_ / "engine/tovra");
        fs::copy_file(from.parent_path() / "bin/tovra-engine", folder_ / "engine/bin/tovra-engine");
    }
    // The error_code overload keeps a failed removal from throwing; an exception leaving a
    // destructor would end the whole test program.
    ~RootsOwnEngine() {
        std::error_code ec;
        if (!folder_.empty())
            fs::remove_all(folder_, ec);
    }
    // Each object owns its folder on disk. With a copy, the first of the two to be destroyed would
    // delete the engine the other still names.
    RootsOwnEngine(const RootsOwnEngine&) = delete;
    RootsOwnEngine& operator=(const RootsOwnEngine&) = delete;
    // The script to run: the copy as root, else the build's own.
    fs::path script() const {
        return folder_.empty() ? fs::path(TOVRA_ENGINE_SCRIPT) : folder_ / "engine/tovra";
    }

  private:
    // Empty unless the copy was started. It is set before the files are copied, so script() must
    // only be relied on once the constructor has finished.
    fs::path folder_;
};

// The real `tovra` script in a temporary home whose XDG folders lie inside it.
class Settings : public ::testing::Test {
  protected:
    // Must stay the first member: home and config are initialised from it in declaration order.
    // GoogleTest builds a new fixture for every test, so no test sees another's files.
    base::TempDir dir;
    fs::path home = dir.path() / "home";
    fs::path config = home / ".local/share/tovra";
    // Not constant because the link tests swap in the copy from RootsOwnEngine before their first
    // call of tovra().
    fs::path script = TOVRA_ENGINE_SCRIPT;

    // Runs the script through bash, so its executable bit does not matter, with HOME and the four
    // XDG folders all inside the temporary home. Left out, input is empty and the script meets end
    // of input at its first read. A run that cannot be carried out is recorded as a failure and
    // yields a default result, so callers can go on to their own checks.
    base::RunResult tovra(const std::vector<std::string>& args, const std::string& input = {},
                          const std::string& path = "/usr/bin:/bin") {
        base::RunOptions o;
        o.spawn.argv = {"/bin/bash", script.string()};
        o.spawn.argv.insert(o.spawn.argv.end(), args.begin(), args.end());
        o.spawn.environment =
            std::vector<std::string>{"PATH=" + path,
                                     "HOME=" + home.string(),
                                     "XDG_DATA_HOME=" + (home / ".local/share").string(),
                                     "XDG_CONFIG_HOME=" + (home / ".config").string(),
                                     "XDG_CACHE_HOME=" + (home / ".cache").string(),
                                     "XDG_STATE_HOME=" + (home / ".local/state").string()};
        o.spawn.in = base::Stdio::pipe;
        o.input = input;
        o.timeLimit = std::chrono::seconds(60);
        auto r = base::runProcess(o);
        EXPECT_TRUE(r.hasValue());
        return r.hasValue() ? r.value() : base::RunResult{};
    }
    // Reads the settings as the script prints them now, so it must be called again after every
    // change. The checks do not stop the helper; if the output is no JSON, parse() throws and
    // GoogleTest reports the test as failed.
    nlohmann::json document() {
        auto r = tovra({"settings", "--json"});
        EXPECT_EQ(r.status.code, 0) << r.err;
        EXPECT_TRUE(r.out.ends_with('\n'));
        return nlohmann::json::parse(r.out);
    }
    // Creates the missing parent folders too, so a case can write config/protect/clean.list into a
    // home that does not exist yet.
    void put(const fs::path& file, const std::string& text) {
        fs::create_directories(file.parent_path());
        base::writeFile(file, text);
    }
};

TEST_F(Settings, DocumentOfAFreshHomeHoldsEveryKeyWithTheDefaults) {
    fs::create_directories(home);
    const nlohmann::json doc = document();
    const std::string router = fs::canonical(TOVRA_ENGINE_SCRIPT).string();
    // The whole document is compared, so a key added to or dropped from the engine's output fails
    // here until this table follows. The order of keys does not matter. A braced list made up only
    // of pairs that start with a string becomes an object, while two plain strings, as in the
    // defaults of cleanList, stay an array; empty ones are spelled out because bare braces would
    // not say which is meant.
    const nlohmann::json expected = {
        {"configDir", config.string()},
        {"logDir", (home / ".local/state/tovra").string()},
        {"cleanList",
         {{"file", (config / "protect/clean.list").string()},
          {"state", "default"},
          {"patterns", nlohmann::json::array()},
          {"defaults", {"~/.ssh", "FINDER_METADATA"}}}},
        {"optimizeList",
         {{"file", (config / "protect/optimize.list").string()},
          {"state", "default"},
          {"ids", nlohmann::json::array()}}},
        {"purgePaths",
         {{"file", (config / "purge-paths.list").string()},
          {"state", "default"},
          {"paths", nlohmann::json::array()},
          {"defaults",
           {"~/projects", "~/Projects", "~/src", "~/code", "~/Code", "~/git", "~/GitHub",
            "~/workspace", "~/Workspace", "~/dev", "~/Repos", "~/www", "~/Development",
            "~/Developer", "~/.codex/worktrees", "~/.claude/worktrees", "~/.t3/worktrees"}}}},
        {"lastPreview", (home / ".cache/tovra/previews").string()},
        {"engineConf",
         {{"file", (config / "engine.conf").string()}, {"values", nlohmann::json::object()}}},
        {"timeouts",
         {{"TOVRA_TIMEOUT_QUICK_DETECT_SEC", 2},
          {"TOVRA_TIMEOUT_SHORT_QUERY_SEC", 5},
          {"TOVRA_TIMEOUT_MEDIUM_PROBE_SEC", 15},
          {"TOVRA_TIMEOUT_PKG_LIST_SEC", 30},
          {"TOVRA_TIMEOUT_PKG_CLEANUP_SEC", 300},
          {"TOVRA_TIMEOUT_DISK_VERIFY_SEC", 120},
          {"TOVRA_TIMEOUT_HINT_SCAN_SEC", 10},
          {"TOVRA_CLOUD_OFFICE_SECTION_BUDGET_SEC", 20}}},
        {"activityLog", true},
        {"router", router}};
    EXPECT_EQ(doc, expected) << doc.dump(1);
    EXPECT_FALSE(fs::exists(config)) << "reading must create nothing";
}

TEST_F(Settings, StatesFollowTheFiles) {
    // One case prepares files with setUp, then compares the single value that the JSON pointer
    // names: "/cleanList/state" means doc["cleanList"]["state"]. Everything else in the document
    // is ignored.
    struct Case {
        const char* name;
        std::function<void()> setUp;
        const char* pointer;
        nlohmann::json value;
    };
    const std::vector<Case> cases = {
        {"clean list written empty is custom", [&] { put(config / "protect/clean.list", ""); },
         "/cleanList/state", "custom"},
        {"clean entries trimmed, comments and CRLF skipped",
         [&] { put(config / "protect/clean.list", "# mine\r\n  ~/keep \r\n\r\n/srv/x\n"); },
         "/cleanList/patterns",
         {"~/keep", "/srv/x"}},
        {"purge list with only its header is default",
         [&] {
             // These two lines are what writing an empty purge list stores, so a list saved
             // without folders reads back as default. The clean list differs: there, even an empty
             // file counts as custom.
             put(config / "purge-paths.list",
                 "# Tovra scan folders for Projects (one per line, ~ allowed).\n"
                 "# Delete all folders to use the defaults.\n");
         },
         "/purgePaths/state", "default"},
        {"purge paths listed only while custom",
         [&] { put(config / "purge-paths.list", "~/src\n"); },
         "/purgePaths/paths",
         {"~/src"}},
        {"a folder in place of the list is unreadable",
         [&] { fs::create_directories(config / "protect/optimize.list"); }, "/optimizeList/state",
         "unreadable"},
        {"bytes that are not UTF-8 are unreadable",
         [&] { put(config / "protect/clean.list", "/a\xff\n"); }, "/cleanList/state", "unreadable"},
        {"saved time limit replaces the default",
         [&] { put(config / "engine.conf", "TOVRA_TIMEOUT_PKG_LIST_SEC=45\n"); },
         "/timeouts/TOVRA_TIMEOUT_PKG_LIST_SEC", 45},
        {"only valid saved values are reported",
         [&] {
             // Two of the four lines survive: 9000 is not accepted as a time limit and FOO is not
             // a known key. Neither stops the reading, so the last line still counts.
             put(config / "engine.conf",
                 "TOVRA_TIMEOUT_PKG_LIST_SEC=45\nTOVRA_TIMEOUT_HINT_SCAN_SEC=9000\nFOO=1\n"
                 "TOVRA_NO_OPLOG=1\n");
         },
         "/engineConf/values",
         {{"TOVRA_TIMEOUT_PKG_LIST_SEC", 45}, {"TOVRA_NO_OPLOG", 1}}},
        {"activity log off with TOVRA_NO_OPLOG=1",
         [&] { put(config / "engine.conf", "TOVRA_NO_OPLOG=1\n"); }, "/activityLog", false},
    };
    for (const auto& c : cases) {
        // Wiped before setUp, not after the check, so each case starts from an empty home.
        // Otherwise the clean.list of the first case would still be there for the later ones.
        fs::remove_all(home);
        fs::create_directories(home);
        c.setUp();
        EXPECT_EQ(document().at(nlohmann::json::json_pointer(c.pointer)), c.value) << c.name;
    }
}

// Settings shows the protect list clean obeys: both read it through one reader, so a list the
// pane calls unreadable (and will not rewrite) is one clean refuses to run with, and a list it
// shows is the one clean protects.
TEST_F(Settings, SettingsAndCleanReadTheProtectListAlike) {
    // An empty problem marks a list that clean must accept; otherwise it is the text that both the
    // settings document and the error output of clean must carry.
    struct Case {
        const char* name;
        std::string text;
        const char* state;
        std::size_t entries;
        const char* problem;
    };
    const std::vector<Case> cases = {
        {"a line that is not UTF-8", "~/keep\n/a\xff\n/srv/x\n", "unreadable", 0,
         "line 2 is not UTF-8 text"},
        {"comments, blanks and CRLF", "# mine\r\n  ~/keep \r\n\r\n/srv/x\n", "custom", 2, ""},
    };
    for (const auto& c : cases) {
        fs::remove_all(home);
        put(config / "protect/clean.list", c.text);
        const nlohmann::json list = document()["cleanList"];
        EXPECT_EQ(list["state"], c.state) << c.name;
        EXPECT_EQ(list["patterns"].size(), c.entries) << c.name;
        // value() returns the empty text when the key is missing, so a list without a problem
        // passes whether or not the key is printed.
        EXPECT_EQ(list.value("problem", ""), c.problem) << c.name;

        // The dry run is the second reader of the same file. It must fail with the same problem
        // text, or report the same number of entries, so a change to only one of the two readers
        // shows up here.
        const auto clean = tovra({"clean", "--dry-run", "--events"});
        if (*c.problem) {
            EXPECT_NE(clean.status.code, 0) << c.name;
            EXPECT_NE(clean.err.find(c.problem), std::string::npos) << clean.err;
        } else {
            EXPECT_EQ(clean.status.code, 0) << c.name << ": " << clean.err;
            EXPECT_NE(clean.out.find("\"whitelistCount\":" + std::to_string(c.entries)),
                      std::string::npos)
                << c.name;
        }
    }
}

// One line of engine.conf the engine cannot use is left out with a word, not the whole file; an
// edit or a reset from Settings keeps the lines it does not manage.
TEST_F(Settings, EngineConfSkipsOnlyItsBadLinesAndKeepsThemOnRewrite) {
    // The literal is split because a hex escape takes in every hex digit that follows: "\xff5"
    // would be one oversized escape, not the byte 0xff followed by the digit 5.
    const std::string bad =
        "TOVRA_TIMEOUT_PKG_LIST_SEC=4\xff"
        "5";
    put(config / "engine.conf", "# my notes\nTOVRA_NO_OPLOG=1\n" + bad +
                                    "\nFUTURE_KEY=3\nTOVRA_TIMEOUT_HINT_SCAN_SEC=45\n");
    auto read = tovra({"settings", "--json"});
    ASSERT_EQ(read.status.code, 0) << read.err;
    const nlohmann::json doc = nlohmann::json::parse(read.out);
    EXPECT_EQ(doc["activityLog"], false);
    EXPECT_EQ(doc["engineConf"]["values"],
              nlohmann::json({{"TOVRA_NO_OPLOG", 1}, {"TOVRA_TIMEOUT_HINT_SCAN_SEC", 45}}));
    EXPECT_EQ(
        doc["engineConf"]["skipped"],
        nlohmann::json({"line 3 is not UTF-8 text", "line 4: unknown engine setting: FUTURE_KEY"}));
    EXPECT_NE(read.err.find("engine.conf line 3 is not UTF-8 text"), std::string::npos) << read.err;

    // The input is the full new set of managed values, not a change to the old set. TOVRA_NO_OPLOG
    // is not in it and so vanishes from the file, while the comment, the bad line and FUTURE_KEY
    // keep their order and the new value follows them.
    auto write = tovra({"settings", "write", "engine-conf"}, "TOVRA_TIMEOUT_HINT_SCAN_SEC=50\n");
    ASSERT_EQ(write.status.code, 0) << write.err;
    EXPECT_EQ(base::readFile(config / "engine.conf"),
              "# my notes\n" + bad + "\nFUTURE_KEY=3\nTOVRA_TIMEOUT_HINT_SCAN_SEC=50\n");
    // A reset takes out the managed keys only. Here other lines remain, so the file stays; when
    // nothing else is in it, the file itself goes, as the next test checks.
    ASSERT_EQ(tovra({"settings", "reset", "engine-conf"}).status.code, 0);
    EXPECT_EQ(base::readFile(config / "engine.conf"), "# my notes\n" + bad + "\nFUTURE_KEY=3\n");
    EXPECT_EQ(document()["engineConf"]["values"], nlohmann::json::object());
}

TEST_F(Settings, WriteStoresEachListInTheFormBothWritersUse) {
    struct Case {
        const char* list;
        std::string input;
        fs::path file;
        std::string content;
    };
    // The input is not always what is stored. The optimize list gains a header, a purge list of
    // one blank line becomes its header alone, and engine.conf comes out with TOVRA_NO_OPLOG ahead
    // of the time limit although it was given last.
    const std::vector<Case> cases = {
        {"clean-list", "~/.ssh\n$HOME/keep\nFINDER_METADATA\n/srv/data\n",
         config / "protect/clean.list", "~/.ssh\n$HOME/keep\nFINDER_METADATA\n/srv/data\n"},
        {"optimize-list", "disk_verify\nsqlite_vacuum\n", config / "protect/optimize.list",
         "# Tovra Optimization Whitelist - These checks will be skipped during optimization\n"
         "disk_verify\nsqlite_vacuum\n"},
        {"purge-paths", "\n", config / "purge-paths.list",
         "# Tovra scan folders for Projects (one per line, ~ allowed).\n"
         "# Delete all folders to use the defaults.\n"},
        {"engine-conf", "TOVRA_TIMEOUT_PKG_LIST_SEC=3600\nTOVRA_NO_OPLOG=1\n",
         config / "engine.conf", "TOVRA_NO_OPLOG=1\nTOVRA_TIMEOUT_PKG_LIST_SEC=3600\n"},
    };
    for (const auto& c : cases) {
        auto r = tovra({"settings", "write", c.list}, c.input);
        EXPECT_EQ(r.status.code, 0) << c.list << ": " << r.err;
        EXPECT_EQ(base::readFile(c.file), c.content) << c.list;
    }
    // Reads the stored files back through the engine, so the written form and the reader are
    // checked against each other. The value 3600 is the largest limit accepted; the refusals test
    // shows 3601 turned down.
    const nlohmann::json doc = document();
    EXPECT_EQ(doc["cleanList"]["state"], "custom");
    EXPECT_EQ(doc["optimizeList"]["ids"], nlohmann::json({"disk_verify", "sqlite_vacuum"}));
    EXPECT_EQ(doc["purgePaths"]["state"], "default");
    EXPECT_EQ(doc["timeouts"]["TOVRA_TIMEOUT_PKG_LIST_SEC"], 3600);
    EXPECT_EQ(doc["activityLog"], false);

    for (const char* list : {"clean-list", "optimize-list", "purge-paths", "engine-conf"})
        EXPECT_EQ(tovra({"settings", "reset", list}).status.code, 0) << list;
    EXPECT_FALSE(fs::exists(config / "protect/clean.list"));
    EXPECT_FALSE(fs::exists(config / "engine.conf"));
    EXPECT_EQ(document()["cleanList"]["state"], "default");
    EXPECT_EQ(tovra({"settings", "reset", "clean-list"}).status.code, 0) << "reset twice";
}

// Every refusal has the same shape, which callers can rely on: exit code 2, nothing on standard
// output and exactly one line on the error output.
TEST_F(Settings, RefusalsExitTwoWithOneLineAndKeepTheOldFile) {
    put(config / "protect/clean.list", "/old\n");
    put(config / "purge-paths.list", "/old\n");
    put(config / "engine.conf", "TOVRA_NO_OPLOG=1\n");
    struct Case {
        std::vector<std::string> args;
        std::string input;
        std::string says;
    };
    // One bad line refuses the whole input: "/ok" is valid but is not stored when "relative/path"
    // follows it. The limits 0 and 3601 lie just outside 1 to 3600. List names are case-sensitive,
    // and $HOME is refused in purge paths though the clean list takes it.
    const std::vector<Case> cases = {
        {{"settings", "write", "junk-list"}, "x\n", "unknown settings list: junk-list"},
        {{"settings", "reset", "Clean-List"}, "", "unknown settings list"},
        {{"settings", "write"}, "", "needs one list"},
        {{"settings", "frob"}, "", "unknown settings command frob; run tovra settings --help"},
        {{"settings", "--json", "x"}, "", "takes no other words"},
        {{"settings", "write", "clean-list"}, "/ok\nrelative/path\n", "relative/path"},
        {{"settings", "write", "clean-list"}, "/a\tb\n", "control characters"},
        {{"settings", "write", "clean-list"}, " /padded\n", "blanks"},
        {{"settings", "write", "clean-list"}, "/a\xff\n", "not UTF-8"},
        {{"settings", "write", "purge-paths"}, "$HOME/x\n", "$HOME/x"},
        {{"settings", "write", "optimize-list"}, "disk verify\n", "not a task id"},
        {{"settings", "write", "engine-conf"}, "TOVRA_COLOR=1\n", "unknown engine setting"},
        {{"settings", "write", "engine-conf"}, "TOVRA_TIMEOUT_PKG_LIST_SEC=0\n", "1 to 3600"},
        {{"settings", "write", "engine-conf"}, "TOVRA_TIMEOUT_PKG_LIST_SEC=3601\n", "1 to 3600"},
        {{"settings", "write", "engine-conf"}, "TOVRA_TIMEOUT_PKG_LIST_SEC=1.5\n", "1 to 3600"},
        {{"settings", "write", "engine-conf"}, "TOVRA_NO_OPLOG=0\n", "only be set to 1"},
        {{"settings", "write", "engine-conf"}, "TOVRA_NO_OPLOG\n", "KEY=VALUE"},
        {{"settings", "write", "engine-conf"}, "TOVRA_NO_OPLOG=1\nTOVRA_NO_OPLOG=1\n", "twice"},
        {{"settings", "cli-install", "relative"}, "", "absolute folder"},
        {{"settings", "cli-remove"}, "", "exactly one folder"},
    };
    for (const auto& c : cases) {
        auto r = tovra(c.args, c.input);
        EXPECT_EQ(r.status.code, 2) << c.says;
        EXPECT_EQ(r.out, "") << c.says;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
    // Checked once after all cases. Nothing in the loop puts the old contents back, so a refused
    // write that still replaced a file would show here.
    EXPECT_EQ(base::readFile(config / "protect/clean.list"), "/old\n");
    EXPECT_EQ(base::readFile(config / "purge-paths.list"), "/old\n");
    EXPECT_EQ(base::readFile(config / "engine.conf"), "TOVRA_NO_OPLOG=1\n");
}

TEST_F(Settings, CommandLinkIsMadeAndRemovedButNeverOverAnotherProgram) {
    const RootsOwnEngine engine;
    // Must come before router is worked out and before the first tovra() call, since the links are
    // expected to name this copy. The engine object has to live to the end of the test because its
    // destructor deletes the script.
    script = engine.script();
    const std::string router = fs::canonical(script).string();
    const fs::path mine = home / ".local/bin";  // missing: install creates it
    const fs::path foreignFile = dir.path() / "file";
    const fs::path foreignLink = dir.path() / "link";
    fs::create_directories(foreignFile);
    fs::create_directories(foreignLink);
    // Two kinds of foreign command: a plain file named tovra, and a link named tovra that leads to
    // some other program. Both must be left alone.
    base::writeFile(foreignFile / "tovra", "#!/bin/sh\n");
    fs::create_symlink("/usr/bin/true", foreignLink / "tovra");

    // The folders are reported in the order they are passed, so links[0] is always the folder the
    // test installs into.
    auto status = [&] {
        auto r = tovra(
            {"settings", "cli-status", mine.string(), foreignFile.string(), foreignLink.string()});
        EXPECT_EQ(r.status.code, 0) << r.err;
        return nlohmann::json::parse(r.out);
    };
    // The folder mine does not exist at this point, and a missing folder counts as "absent" rather
    // than as an error.
    const nlohmann::json before = status();
    EXPECT_EQ(before["router"], router);
    EXPECT_EQ(
        before["links"],
        nlohmann::json::parse(R"([{"dir":")" + mine.string() + R"(","state":"absent"},{"dir":")" +
                              foreignFile.string() + R"(","state":"other"},{"dir":")" +
                              foreignLink.string() + R"(","state":"other"}])"));
    EXPECT_EQ(tovra({"settings", "cli-status"}).out,
              "{\"router\":\"" + router + "\",\"links\":[]}\n");

    auto install = tovra({"settings", "cli-install", mine.string()});
    EXPECT_EQ(install.status.code, 0) << install.err;
    EXPECT_EQ(install.out, (mine / "tovra").string() + " now runs " + router + "\n");
    EXPECT_EQ(fs::read_symlink(mine / "tovra"), router);
    EXPECT_EQ(status()["links"][0]["state"], "ours");
    EXPECT_EQ(tovra({"settings", "cli-install", mine.string()}).status.code, 0) << "again";

    // The installed link runs the engine from anywhere.
    base::RunOptions o;
    // Starts the link itself instead of going through bash and the script path. The engine must
    // resolve the link to find its own files, so router has to name the real script, not the link.
    o.spawn.argv = {(mine / "tovra").string(), "settings", "cli-status"};
    o.spawn.environment = std::vector<std::string>{"PATH=/usr/bin:/bin", "HOME=" + home.string()};
    auto viaLink = base::runProcess(o);
    ASSERT_TRUE(viaLink.hasValue());
    EXPECT_EQ(nlohmann::json::parse(viaLink.value().out)["router"], router);

    for (const auto& d : {foreignFile, foreignLink}) {
        for (const char* verb : {"cli-install", "cli-remove"}) {
            auto r = tovra({"settings", verb, d.string()});
            EXPECT_EQ(r.status.code, 2) << verb << " " << d;
            EXPECT_NE(r.err.find("belongs to another program"), std::string::npos) << r.err;
        }
    }
    EXPECT_EQ(base::readFile(foreignFile / "tovra"), "#!/bin/sh\n");
    EXPECT_EQ(fs::read_symlink(foreignLink / "tovra"), "/usr/bin/true");

    auto remove = tovra({"settings", "cli-remove", mine.string()});
    EXPECT_EQ(remove.status.code, 0) << remove.err;
    // is_symlink looks at the link itself. fs::exists follows it and would also be false for a
    // leftover link whose target is gone.
    EXPECT_FALSE(fs::is_symlink(mine / "tovra"));
    EXPECT_EQ(tovra({"settings", "cli-remove", mine.string()}).status.code, 0) << "nothing left";
}

// A link to another Tovra engine (the installed one, or a build's since deleted) moves to the
// engine asked for, and says so; a `tovra` of another program stays.
TEST_F(Settings, ALinkToAnotherTovraEngineMovesToTheOneAsked) {
    const RootsOwnEngine engine;
    script = engine.script();
    const std::string router = fs::canonical(script).string();
    const fs::path bin = home / ".local/bin";
    const fs::path installed = dir.path() / "prefix/share/tovra/engine";
    fs::create_directories(installed / "bin");
    fs::copy_file(router, installed / "tovra");
    // An empty tool is enough for the link's target to be taken for a Tovra engine; this test
    // never runs that engine.
    base::writeFile(installed / "bin/tovra-engine", "");
    const fs::path lookalike = dir.path() / "other/tovra";
    put(lookalike, "#!/bin/sh\necho another program\n");

    // The second target is never created, so there is no file to inspect and only the path held in
    // the link can tell that it was a Tovra engine. The third has the right file name but is
    // another program, so the name alone must not be enough.
    const struct {
        const char* name;
        fs::path target;
        bool moved;
    } cases[] = {
        {"the installed engine", installed / "tovra", true},
        {"a build's engine since deleted", dir.path() / "gone/build/share/tovra/engine/tovra",
         true},
        {"another program's tovra", lookalike, false},
    };
    for (const auto& c : cases) {
        fs::remove_all(bin);
        fs::create_directories(bin);
        fs::create_symlink(c.target, bin / "tovra");
        auto r = tovra({"settings", "cli-install", bin.string()});
        if (c.moved) {
            EXPECT_EQ(r.status.code, 0) << c.name << ": " << r.err;
            EXPECT_EQ(r.out, (bin / "tovra").string() + " ran the Tovra engine " +
                                 c.target.string() + "; it now runs " + router + "\n")
                << c.name;
            EXPECT_EQ(fs::read_symlink(bin / "tovra"), router) << c.name;
        } else {
            EXPECT_EQ(r.status.code, 2) << c.name;
            EXPECT_NE(r.err.find("belongs to another program"), std::string::npos) << r.err;
            EXPECT_EQ(fs::read_symlink(bin / "tovra"), c.target) << c.name;
        }
        // Counts the entries of the folder: exactly 1 means that replacing the link left no
        // temporary name behind.
        EXPECT_EQ(std::distance(fs::directory_iterator(bin), fs::directory_iterator()), 1)
            << c.name << ": nothing left beside the link";
    }
}

// Whoever runs `tovra` from a system folder (root through sudo too) runs the script the link
// names: it is linked there only when nobody but root can change any part of that engine.
TEST_F(Settings, ASystemWideLinkNamesOnlyAnEngineRootAloneCanChange) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to make folders only root can change";
    // Folders only root may change, under /run.
    std::string name = "/run/tovra-test-XXXXXX";
    ASSERT_TRUE(::mkdtemp(name.data()));
    const fs::path sys = name;
    // Used as a scope guard: the deleter removes the folder tree and frees no memory, since the
    // pointer refers to the local sys. It also runs when an ASSERT leaves the test early. sys must
    // be declared before it so that it is still alive then.
    const std::unique_ptr<const fs::path, void (*)(const fs::path*)> removed(
        &sys, [](const fs::path* p) { fs::remove_all(*p); });
    const fs::path built = fs::canonical(TOVRA_ENGINE_SCRIPT);
    base::TempDir user;  // another user's folder
    ASSERT_EQ(::chown(user.path().c_str(), 65534, 65534), 0);

    // change receives the engine folder and the other user's folder, and spoils one thing in an
    // engine that would otherwise be accepted. The lambdas capture nothing, so they convert to
    // plain function pointers. An ASSERT inside one leaves only that lambda; the failure is
    // recorded and the case carries on.
    const struct {
        const char* name;
        void (*change)(const fs::path& engine, const fs::path& user);
        bool linked;
        bool intoHome = false;  // root's own ~/.local/bin rather than the system's folder
    } cases[] = {
        {"root's alone", [](const fs::path&, const fs::path&) {}, true},
        // As below /tmp, which is emptied at boot and by age: then anyone may make the engine
        // the link names.
        {"below a sticky folder anyone may write to",
         [](const fs::path& e, const fs::path&) {
             fs::permissions(e.parent_path().parent_path(), fs::perms(01777));
         },
         false},
        {"root's alone, into root's own folder", [](const fs::path&, const fs::path&) {}, true,
         true},
        {"a tool another user owns",
         [](const fs::path& e, const fs::path&) {
             ASSERT_EQ(::chown((e / "bin/tovra-engine").c_str(), 65534, 65534), 0);
         },
         false},
        {"a folder above that others may write",
         [](const fs::path& e, const fs::path&) {
             // Two levels above the engine is the case's share folder. Write permission for the
             // group is already enough to refuse, although the engine's own files are untouched.
             fs::permissions(e.parent_path().parent_path(), fs::perms(0775));
         },
         false},
        {"a file that links out to another user's folder",
         [](const fs::path& e, const fs::path& u) {
             // The script and its tool are unchanged here. The extra link makes part of the engine
             // depend on a folder whose owner can replace the file, so links inside the engine
             // have to be followed by the check.
             base::writeFile(u / "cleaner", "x");
             fs::create_symlink(u / "cleaner", e / "privacy-cleaner");
         },
         false},
        {"a folder in a sticky folder that others may write",
         [](const fs::path& e, const fs::path&) {
             // The sticky bit keeps others from renaming the tovra folder inside share, but that
             // folder is itself open to everyone, so the engine folder in it could be swapped.
             // Each folder on the way down has to pass.
             fs::permissions(e.parent_path().parent_path(), fs::perms(01777));
             fs::permissions(e.parent_path(), fs::perms(0777));
         },
         false},
        {"a tool another user owns, into root's own folder",
         [](const fs::path& e, const fs::path&) {
             ASSERT_EQ(::chown((e / "bin/tovra-engine").c_str(), 65534, 65534), 0);
         },
         false, true},
    };
    for (const auto& c : cases) {
        // Every case gets its own tree, named after the case, so changed owners and modes do not
        // carry over into the next one.
        const fs::path root = sys / c.name;
        const fs::path engine = root / "share/tovra/engine";
        fs::create_directories(engine / "bin");
        fs::copy_file(built, engine / "tovra");
        fs::copy_file(built.parent_path() / "bin/tovra-engine", engine / "bin/tovra-engine");
        // Comes after the copying, so that the owners and modes it sets are the ones the engine
        // finds when it checks itself.
        c.change(engine, user.path());
        const fs::path shared = c.intoHome ? home / ".local/bin" : root / "bin";
        // Needed for the cases that install into home, which share one folder: the accepted one
        // leaves a link there, and the last case expects to find none.
        fs::remove_all(shared);

        base::RunOptions o;
        o.spawn.argv = {"/bin/bash", (engine / "tovra").string(), "settings", "cli-install",
                        shared.string()};
        o.spawn.environment =
            std::vector<std::string>{"PATH=/usr/bin:/bin", "HOME=" + home.string()};
        o.timeLimit = std::chrono::seconds(60);
        auto r = base::runProcess(o);
        ASSERT_TRUE(r.hasValue());
        if (c.linked) {
            EXPECT_EQ(r.value().status.code, 0) << c.name << ": " << r.value().err;
            EXPECT_EQ(fs::read_symlink(shared / "tovra"), engine / "tovra") << c.name;
        } else {
            EXPECT_EQ(r.value().status.code, 2) << c.name;
            EXPECT_NE(r.value().err.find("install the engine system-wide first"), std::string::npos)
                << c.name << ": " << r.value().err;
            // Root's own folder is the one it tried: no word of linking there instead.
            EXPECT_EQ(r.value().err.find("~/.local/bin"), std::string::npos) << r.value().err;
            // symlink_status does not follow the link, so even a link that leads nowhere would
            // count as left behind.
            EXPECT_FALSE(fs::exists(fs::symlink_status(shared / "tovra"))) << c.name;
        }
    }
}

TEST_F(Settings, SavedValuesReachTheEnvironmentUnlessTheCallerSetThem) {
    put(config / "engine.conf",
        "TOVRA_NO_OPLOG=1\nTOVRA_TIMEOUT_PKG_LIST_SEC=45\nTOVRA_TIMEOUT_HINT_SCAN_SEC=0\n");
    // Has to name every variable this test changes, including those that
    // applySavedEngineSettings() may set from the file above, because the restore loop at the end
    // walks this list.
    const char* names[] = {"HOME", "XDG_DATA_HOME", "TOVRA_NO_OPLOG", "TOVRA_TIMEOUT_PKG_LIST_SEC",
                           "TOVRA_TIMEOUT_HINT_SCAN_SEC"};
    // An empty optional means the variable was not set, which differs from set to empty text. The
    // values are copied because a later setenv may invalidate the pointer that getenv returned.
    std::vector<std::optional<std::string>> saved;
    for (const char* n : names)
        saved.push_back(std::getenv(n) ? std::optional<std::string>(std::getenv(n)) : std::nullopt);
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
    ::unsetenv("TOVRA_NO_OPLOG");
    ::unsetenv("TOVRA_TIMEOUT_HINT_SCAN_SEC");
    ::setenv("TOVRA_TIMEOUT_PKG_LIST_SEC", "7", 1);

    // The file offers 45 for the package list limit but the caller's 7 stays; TOVRA_NO_OPLOG was
    // unset and takes the saved 1; the hint scan limit of 0 is out of range and sets nothing.
    applySavedEngineSettings();
    EXPECT_STREQ(std::getenv("TOVRA_NO_OPLOG"), "1");
    EXPECT_STREQ(std::getenv("TOVRA_TIMEOUT_PKG_LIST_SEC"), "7");
    EXPECT_EQ(std::getenv("TOVRA_TIMEOUT_HINT_SCAN_SEC"), nullptr) << "invalid values stay out";

    // Reached even when a check above fails, since those are EXPECTs, which do not leave the test.
    for (std::size_t i = 0; i < saved.size(); ++i)
        saved[i] ? ::setenv(names[i], saved[i]->c_str(), 1) : ::unsetenv(names[i]);
}

TEST_F(Settings, CompletionPreviewsThenWritesForTheShellsOnPath) {
    // Stand-ins for zsh and fish; bash is the real one, so its script can be tried.
    const fs::path shells = dir.path() / "shells";
    fs::create_directories(shells);
    for (const char* s : {"zsh", "fish"}) {
        base::writeFile(shells / s, "#!/bin/sh\n");
        fs::permissions(shells / s, fs::perms::owner_all);
    }
    const std::string path = shells.string() + ":/usr/bin:/bin";
    const fs::path bashFile = home / ".local/share/bash-completion/completions/tovra";
    const fs::path zshFile = home / ".zfunc/_tovra";
    const fs::path fishFile = home / ".config/fish/completions/tovra.fish";
    const fs::path zshrc = home / ".zshrc";
    put(zshrc, "export EDITOR=vi");  // no final line feed
    const std::string zshLine = "fpath=(~/.zfunc $fpath); autoload -Uz compinit && compinit";

    auto preview = tovra({"completion", "--dry-run"}, "", path);
    EXPECT_EQ(preview.status.code, 0) << preview.err;
    EXPECT_EQ(preview.out, "DRY RUN: nothing is written.\nWould write " + bashFile.string() +
                               "\nWould write " + zshFile.string() + "\nWould add " + zshLine +
                               " to " + zshrc.string() + "\nWould write " + fishFile.string() +
                               "\n");
    EXPECT_FALSE(fs::exists(bashFile));

    // Declining is not an error: the exit code is 0 and only the missing file tells this run from
    // a confirmed one. The next run sends a single line feed, and that bare Enter is taken as a
    // yes.
    auto unconfirmed = tovra({"completion"}, "", path);
    EXPECT_EQ(unconfirmed.status.code, 0);
    EXPECT_FALSE(fs::exists(bashFile)) << "end of input is no confirmation";

    auto real = tovra({"completion"}, "\n", path);
    EXPECT_EQ(real.status.code, 0) << real.err;
    EXPECT_TRUE(fs::exists(zshFile));
    EXPECT_TRUE(fs::exists(fishFile));
    // The old file ended without a line feed, so one is put in first; otherwise the new text would
    // be joined to "vi" and change the EDITOR line.
    EXPECT_EQ(base::readFile(zshrc), "export EDITOR=vi\n" + zshLine + "\n");

    auto again = tovra({"completion", "--dry-run"}, "", path);
    EXPECT_EQ(again.out, "Tab completion of tovra is already set up.\n");
    EXPECT_EQ(tovra({"completion"}, "\n", path).status.code, 0);
    EXPECT_EQ(base::readFile(zshrc), "export EDITOR=vi\n" + zshLine + "\n") << "added once";

    // Imitates what bash does on Tab. After -c and its command, "tovra-test" becomes $0 and the
    // completion file $1. COMP_CWORD is the index of the word being completed: "w" at index 2 must
    // give write, and "p" at index 3, after reset, must give purge-paths.
    base::RunOptions o;
    o.spawn.argv = {"/bin/bash", "-c",
                    "source \"$1\"; COMP_WORDS=(tovra settings w); COMP_CWORD=2; _tovra; "
                    "echo \"${COMPREPLY[*]}\"; COMP_WORDS=(tovra settings reset p); COMP_CWORD=3; "
                    "_tovra; echo \"${COMPREPLY[*]}\"",
                    "tovra-test", bashFile.string()};
    auto tried = base::runProcess(o);
    ASSERT_TRUE(tried.hasValue());
    EXPECT_EQ(tried.value().out, "write\npurge-paths\n") << tried.value().err;
    EXPECT_EQ(tovra({"completion", "--now"}).status.code, 2);
}

}  // namespace
}  // namespace tovra::engine
