/*
 * Tests the analyze command line on two levels. Argument parsing, target resolution and the
 * overview total are called in the test process; the other tests start the built binary as a child
 * and compare its output, error text and exit status. Most child runs go through `run`, which
 * filters the environment, or `analyzeAsAUser`, which replaces it and gives up root. Tests that
 * need a terminal, a signal or a descriptor limit start the child themselves. Folders locked for a
 * test are opened again after the run.
 */
#include "engine/analyze/CommandLine.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "base/Process.h"
#include "engine/analyze/JsonMode.h"
#include "engine/analyze/tests/Fixtures.h"

namespace tovra::analyze {
namespace {

using namespace testing;

// One command line and what parsing must give. The option columns and `positional` are compared
// when `proceed` is true, `errPrefix` when it is false.
struct ArgsCase {
    std::vector<std::string> args;
    int status;
    bool proceed;
    bool events, trash, json;
    long long depth;
    std::vector<std::string> positional;
    std::string errPrefix;
};

TEST(CommandLine, ParsesOptionsUpToTheFirstPath) {
    // One or two dashes are alike, and a value may follow as its own argument or after `=`. Depth
    // is 3 when not given. Options end at the first path, so `--json` after `/lib` is a path too;
    // `--` also ends them and is itself dropped, which leaves `--events` as a path.
    const ArgsCase cases[] = {
        {{}, 0, true, false, false, false, 3, {}, ""},
        {{"--events", "--depth", "2", "/x"}, 0, true, true, false, false, 2, {"/x"}, ""},
        {{"-events", "-depth=5", "-trash", "/a", "/b"},
         0,
         true,
         true,
         true,
         false,
         5,
         {"/a", "/b"},
         ""},
        {{"/lib", "--json"}, 0, true, false, false, false, 3, {"/lib", "--json"}, ""},
        {{"--json=false", "--", "--events"}, 0, true, false, false, false, 3, {"--events"}, ""},
        {{"--bogus"},
         1,
         false,
         false,
         false,
         false,
         3,
         {},
         "flag provided but not defined: -bogus"},
        {{"--depth", "x"},
         1,
         false,
         false,
         false,
         false,
         3,
         {},
         "invalid value \"x\" for flag -depth"},
        {{"--depth"}, 1, false, false, false, false, 3, {}, "flag needs an argument: -depth"},
        {{"--json=maybe"}, 1, false, false, false, false, 3, {}, "invalid boolean value"},
    };
    for (const auto& c : cases) {
        std::ostringstream out, err;
        Parsed p = parseArgs(c.args, out, err);
        std::string label = c.args.empty() ? "(none)" : c.args.front();
        EXPECT_EQ(p.status, c.status) << label;
        EXPECT_EQ(p.proceed, c.proceed) << label;
        if (c.proceed) {
            EXPECT_EQ(p.options.events, c.events) << label;
            EXPECT_EQ(p.options.trash, c.trash) << label;
            EXPECT_EQ(p.options.json, c.json) << label;
            EXPECT_EQ(p.options.depth, c.depth) << label;
            EXPECT_EQ(p.options.positional, c.positional) << label;
        } else {
            // `rfind` with position 0 looks at the start of the text alone, so 0 means the text
            // begins with the prefix.
            EXPECT_EQ(err.str().rfind(c.errPrefix, 0), 0u) << err.str();
            EXPECT_NE(err.str().find("\nUse 'tovra analyze --help' for usage information\n"),
                      std::string::npos);
        }
    }
    // Help that was asked for is a success: it goes to `out` with status 0, and `err` stays empty.
    // The line count is pinned, so an option added to the help text changes the 15 here.
    for (const char* help : {"-h", "--help", "-help", "--h"}) {
        std::ostringstream out, err;
        Parsed p = parseArgs({help}, out, err);
        EXPECT_FALSE(p.proceed);
        EXPECT_EQ(p.status, 0);
        EXPECT_EQ(lines(out.str()).size(), 15u);
        EXPECT_EQ(out.str().rfind("Usage: tovra analyze [OPTIONS] [PATH]\n\n", 0), 0u);
        EXPECT_TRUE(err.str().empty());
    }
}

// The first parameter wins over the paths of the command line. With neither, the result is the
// overview at "/", while an explicit "/" is a plain folder scan of the same path.
TEST(CommandLine, ResolvesTheTarget) {
    EXPECT_EQ(resolveScanTarget("", {})->overview, true);
    EXPECT_EQ(resolveScanTarget("", {})->path, "/");
    auto slash = resolveScanTarget("", {"/"});
    EXPECT_FALSE(slash->overview);
    EXPECT_EQ(slash->path, "/");
    EXPECT_EQ(resolveScanTarget("/tmp", {"/usr"})->path, "/tmp");
    // The path is tidied as text: the double slash and `.` go, and `x/..` cancels out although no
    // `x` need exist.
    EXPECT_EQ(resolveScanTarget("", {"/usr//lib/./x/.."})->path, "/usr/lib");
    char cwd[4096];
    ASSERT_TRUE(::getcwd(cwd, sizeof cwd));
    EXPECT_EQ(resolveScanTarget("", {"docs"})->path, std::string(cwd) + "/docs");

    // A trailing slash follows a link to a folder; without it the link itself is the target.
    base::TempDir tmp;
    fs::create_directories(tmp.path() / "real/inner");
    fs::create_directory_symlink(tmp.path() / "real", tmp.path() / "link");
    const std::string link = (tmp.path() / "link").string();
    // The temporary folder may itself lie behind a link, so the expected path is resolved as well.
    const std::string real = fs::canonical(tmp.path() / "real").string();
    EXPECT_EQ(resolveScanTarget("", {link + "/"})->path, real);
    EXPECT_EQ(resolveScanTarget(link + "//", {})->path, real);
    EXPECT_EQ(resolveScanTarget("", {link})->path, link);
    // The slash follows a link in the last part alone. `inner` is a real folder, so the `link`
    // before it stays in the path.
    EXPECT_EQ(resolveScanTarget("", {link + "/inner/"})->path, link + "/inner");
}

// Runs the analyzer with `args` and waits for at most 60 seconds. The entries in `env` are joined
// by the test's own environment without its TOVRA_ variables, so a setting in the caller's shell
// cannot change the target or the run id.
base::RunResult run(const std::vector<std::string>& args, std::vector<std::string> env = {}) {
    base::RunOptions o;
    o.spawn.argv = {TOVRA_ANALYZE_BIN};
    o.spawn.argv.insert(o.spawn.argv.end(), args.begin(), args.end());
    for (char** e = environ; *e; ++e) {
        if (std::string(*e).rfind("TOVRA_", 0) != 0)
            env.push_back(*e);
    }
    o.spawn.environment = env;
    o.timeLimit = std::chrono::seconds(60);
    auto r = base::runProcess(o);
    EXPECT_TRUE(r);
    // The function returns a value, so it cannot use ASSERT. A run that could not be started is
    // recorded as a failure, and the caller goes on with an empty result.
    return r ? *r : base::RunResult{};
}

// The document is compared as whole text, so key order, indentation and line ends are pinned along
// with the values. An empty folder has `entries` on one line and no `total_files` key.
TEST(CommandLine, JsonDocumentOfAFolder) {
    IsolatedHome env;
    base::TempDir tmp;
    fs::create_directories(tmp.path() / "empty");
    auto empty = run({"--json", (tmp.path() / "empty").string()});
    EXPECT_EQ(empty.status.code, 0);
    EXPECT_EQ(empty.out, "{\n  \"scan_status\": \"complete\",\n  \"path\": \"" +
                             (tmp.path() / "empty").string() +
                             "\",\n  \"overview\": false,\n  \"entries\": [],\n"
                             "  \"total_size\": 0\n}\n");

    writeBytes(tmp.path() / "t/target/debug/x.o", 4000);
    writeBytes(tmp.path() / "t/a<b>&c.txt", 10);
    // 1000000000 seconds is 2001-09-09T01:46:40Z, the `last_access` expected below.
    setTimes(tmp.path() / "t/a<b>&c.txt", 1000000000, 1000000000);
    std::string t = (tmp.path() / "t").string();
    auto doc = run({"--json", t});
    EXPECT_EQ(doc.status.code, 0);
    // The folded folder counts its file as a scan inside it would: 4,000 bytes, no blocks; and
    // the file counts among the files, as its bytes count in the total.
    const long long target = 4000;
    EXPECT_EQ(doc.out,
              "{\n  \"scan_status\": \"complete\",\n  \"path\": \"" + t +
                  "\",\n  \"overview\": false,\n  \"entries\": [\n"
                  "    {\n      \"scan_status\": \"complete\",\n      \"name\": \"target\",\n"
                  "      \"path\": \"" +
                  t + "/target\",\n      \"size\": " + std::to_string(target) +
                  ",\n      \"is_dir\": true,\n      \"cleanable\": true\n    },\n"
                  "    {\n      \"scan_status\": \"complete\",\n"
                  "      \"name\": \"a\\u003cb\\u003e\\u0026c.txt\",\n"
                  "      \"path\": \"" +
                  t +
                  "/a\\u003cb\\u003e\\u0026c.txt\",\n"
                  "      \"size\": 10,\n      \"is_dir\": false,\n"
                  "      \"last_access\": \"2001-09-09T01:46:40Z\"\n    }\n  ],\n"
                  "  \"total_size\": " +
                  std::to_string(target + 10) + ",\n  \"total_files\": 2\n}\n");
}

// A path that cannot be scanned as a folder ends every mode at once: its name and the reason,
// a failing status, and no view or document of an empty folder.
TEST(CommandLine, EveryModeRefusesATargetThatIsNotAFolder) {
    IsolatedHome env;
    base::TempDir tmp;
    const std::string gone = (tmp.path() / "gone").string();
    const std::string file = (tmp.path() / "file").string();
    writeBytes(file, 10);
    struct Target {
        std::string path, reason;
    };
    // The reasons are the system's own texts for ENOENT and ENOTDIR.
    const Target targets[] = {{gone, "No such file or directory"}, {file, "Not a directory"}};
    struct Mode {
        const char* name;
        std::vector<std::string> args;
    };
    const Mode modes[] = {{"terminal", {}}, {"json", {"--json"}}, {"events", {"--events"}}};
    for (const Target& t : targets) {
        const std::string said = "cannot analyze " + t.path + ": " + t.reason;
        for (const Mode& m : modes) {
            std::vector<std::string> args = m.args;
            args.push_back(t.path);
            base::RunResult r;
            std::string shown;
            if (std::string(m.name) == "terminal") {
                // The terminal view is given a terminal, so only the check keeps it closed.
                std::string command = shellQuote(TOVRA_ANALYZE_BIN) + " " + shellQuote(t.path);
                base::RunOptions o;
                // `script` runs the command on a pseudo-terminal; `-e` passes on its exit status,
                // which is checked below. `-c` hands the command to a shell, hence the quoting.
                // This branch does not go through `run`, so it has to remove TOVRA_ANALYZE_PATH
                // itself, or that variable could replace the target.
                o.spawn.argv = {"/usr/bin/script", "-qec",
                                "exec env -u TOVRA_ANALYZE_PATH " + command, "/dev/null"};
                o.timeLimit = std::chrono::seconds(20);
                auto ran = base::runProcess(o);
                ASSERT_TRUE(ran);
                r = *ran;
                // On the pseudo-terminal both output streams arrive as one, so the message is
                // looked for in `out`.
                shown = r.out;
                EXPECT_EQ(shown.find("Empty directory"), std::string::npos) << shown;
            } else {
                r = run(args);
                shown = r.err;
            }
            SCOPED_TRACE(std::string(m.name) + " " + t.path);
            // Compares the whole status, not just the code, so a child ended by a signal does not
            // count as a refusal.
            EXPECT_EQ(r.status, (base::ExitStatus{1, 0}));
            EXPECT_NE(shown.find(said), std::string::npos) << shown;
            if (std::string(m.name) == "json")
                EXPECT_TRUE(r.out.empty()) << r.out;
            if (std::string(m.name) == "events") {
                // The error is the one and only line: a refused target gets no start event before
                // it.
                ASSERT_EQ(lines(r.out).size(), 1u) << r.out;
                auto event = nlohmann::json::parse(lines(r.out).front());
                EXPECT_EQ(event["type"], "error");
                EXPECT_EQ(event["message"], said);
            }
        }
    }
}

TEST(CommandLine, EventsRunsUseTheEngineRunIdAndExitStatuses) {
    IsolatedHome env;
    base::TempDir tmp;
    // A depth of 99 is accepted, and the run id from the environment must be on each line of
    // output.
    auto scan =
        run({"--events", "--depth", "99", tmp.path().string()}, {"TOVRA_EVENTS_RUN=r_00ff"});
    EXPECT_EQ(scan.status.code, 0);
    for (const auto& l : lines(scan.out)) {
        EXPECT_NE(l.find("\"run\":\"r_00ff\""), std::string::npos) << l;
    }
    // An id with capital hex digits is not taken over, so it must not turn up in the output.
    auto bad = run({"--events", tmp.path().string()}, {"TOVRA_EVENTS_RUN=r_00FF"});
    EXPECT_EQ(bad.out.find("r_00FF"), std::string::npos);
    // The variable wins over the argument, except for moves to the Trash.
    auto env2 = run({"--events", "/nonexistent-x"}, {"TOVRA_ANALYZE_PATH=" + tmp.path().string()});
    EXPECT_EQ(env2.status.code, 0);
    // Without a path there is nothing to report on: the message goes to the error stream, and not
    // even a start event is written.
    auto noPaths = run({"--events", "--trash"});
    EXPECT_EQ(noPaths.status.code, 1);
    EXPECT_EQ(noPaths.err, "--trash needs at least one path\n");
    EXPECT_TRUE(noPaths.out.empty());
}

TEST(CommandLine, JsonOverviewTotalCountsNestedRowsOnce) {
    IsolatedHome env;
    const std::string home = env.home().string();
    ::unsetenv("XDG_DATA_HOME");
    // With XDG_DATA_HOME unset, the data folder is ~/.local/share by the XDG default, which makes
    // this the library row although it lies below the home row.
    const std::string library = home + "/.local/share";
    auto row = [](std::string name, std::string path, std::int64_t size) {
        return DirEntry{
            ScanState::complete, std::move(name), std::move(path), size, true, std::nullopt, false};
    };
    std::vector<DirEntry> rows = {row("Home", home, 1000), row("User Library", library, 500),
                                  row("Old", home + "/Downloads", 300),
                                  row("Cache", library + "/cache", 200), row("Apps", "/usr", 7)};
    // Downloads lies in the home row; the cache lies in the library row, which the home row
    // leaves out.
    EXPECT_EQ(overviewTotalSize(rows), 1000 + 500 + 7);
}

}  // namespace
}  // namespace tovra::analyze

namespace tovra::analyze {
namespace {

// Runs the analyzer with `args` on a state folder of its own; as root, as an unprivileged user,
// since root reads everything.
auto analyzeAsAUser(const std::vector<std::string>& args, const fs::path& state) {
    std::vector<std::string> argv;
    // `setpriv` changes to the ids and then runs the rest of the line in its place. The
    // supplementary groups are cleared too, so no group of root's can still open a locked folder.
    if (::geteuid() == 0)
        argv = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    argv.push_back(TOVRA_ANALYZE_BIN);
    argv.insert(argv.end(), args.begin(), args.end());
    base::RunOptions o;
    o.spawn.argv = argv;
    // Replaces the environment as a whole, so no TOVRA_ variable gets through, and points home and
    // cache into `state`, which the caller must have made writable for the other user.
    o.spawn.environment = std::vector<std::string>{
        "HOME=" + state.string(), "XDG_CACHE_HOME=" + (state / "c").string(), "PATH=/usr/bin:/bin"};
    o.timeLimit = std::chrono::seconds(60);
    return base::runProcess(o);
}

// A folder the user cannot list is refused by every mode, by name and with a failing status,
// never shown as an empty folder.
TEST(CommandLine, EveryModeRefusesAFolderItCannotRead) {
    base::TempDir tmp, state;
    // The child may run as another user than the one who made these folders, so it needs to get
    // through the first and write in the second.
    fs::permissions(tmp.path(), fs::perms::all);
    fs::permissions(state.path(), fs::perms::all);
    const fs::path locked = tmp.path() / "locked";
    writeBytes(locked / "secret", 5000);
    // Execute without read: the folder can be entered and its own information read, but its names
    // cannot be listed. A check that merely looks at the folder's type would let it pass.
    fs::permissions(locked, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec);
    const std::string said = "cannot analyze " + locked.string() + ": Permission denied";
    const std::string bin = shellQuote(TOVRA_ANALYZE_BIN), path = shellQuote(locked.string());
    struct Mode {
        const char* name;
        std::vector<std::string> args;
    };
    const Mode modes[] = {
        // The terminal view is given a terminal, so only the check keeps it closed.
        {"terminal", {"/usr/bin/script", "-qec", "exec " + bin + " " + path, "/dev/null"}},
        {"json", {TOVRA_ANALYZE_BIN, "--json", locked.string()}},
        {"events", {TOVRA_ANALYZE_BIN, "--events", locked.string()}},
    };
    for (const Mode& m : modes) {
        SCOPED_TRACE(m.name);
        std::vector<std::string> argv;
        // The same change of user as in `analyzeAsAUser`, repeated because here `script` may stand
        // in front of the analyzer and has to run as that user too.
        if (::geteuid() == 0)
            argv = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
        argv.insert(argv.end(), m.args.begin(), m.args.end());
        base::RunOptions o;
        o.spawn.argv = argv;
        // TERM has to be named, as nothing is inherited and the terminal run would otherwise have
        // no terminal type.
        o.spawn.environment = std::vector<std::string>{
            "HOME=" + state.path().string(), "XDG_CACHE_HOME=" + (state.path() / "c").string(),
            "PATH=/usr/bin:/bin", "TERM=xterm"};
        o.timeLimit = std::chrono::seconds(20);
        auto r = base::runProcess(o);
        ASSERT_TRUE(r);
        // The terminal run has its message in `out`, as the pseudo-terminal joins the streams; the
        // other modes write it to the error stream.
        const std::string shown = std::string(m.name) == "terminal" ? r->out : r->err;
        EXPECT_EQ(r->status, (base::ExitStatus{1, 0})) << r->out << r->err;
        EXPECT_NE(shown.find(said), std::string::npos) << shown;
        EXPECT_EQ(shown.find("Empty directory"), std::string::npos) << shown;
        if (std::string(m.name) == "json")
            EXPECT_TRUE(r->out.empty()) << r->out;
        if (std::string(m.name) == "events") {
            ASSERT_EQ(lines(r->out).size(), 1u) << r->out;
            EXPECT_EQ(nlohmann::json::parse(lines(r->out).front())["message"], said);
        }
    }
    // Gives back the read and write bits, without which an ordinary user could not remove the file
    // inside.
    fs::permissions(locked, fs::perms::owner_all);
}

// A folder that cannot be read below the target is no failure of the run: the status is 0, the row
// says unavailable and the document as a whole says partial.
TEST(CommandLine, UnreadableSubfolderIsUnavailableAndItsParentPartial) {
    using namespace testing;
    base::TempDir tmp, state;
    fs::permissions(tmp.path(), fs::perms::all);
    fs::permissions(state.path(), fs::perms::all);
    writeBytes(tmp.path() / "open/a", 5000);
    writeBytes(tmp.path() / "locked/b", 5000);
    // Opened explicitly, as the umask may have closed it to the other user; `locked` must be the
    // one place that cannot be read.
    fs::permissions(tmp.path() / "open", fs::perms::all);
    fs::permissions(tmp.path() / "open/a", fs::perms::all);
    fs::permissions(tmp.path() / "locked", fs::perms::none);
    auto r = analyzeAsAUser({"--json", tmp.path().string()}, state.path());
    // Done before the checks, since a failing ASSERT leaves the test at once and would leave the
    // folder locked.
    fs::permissions(tmp.path() / "locked", fs::perms::owner_all);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status.code, 0) << r->err;
    // Anchored at the start of the text, so this is the status of the document and not that of a
    // row.
    EXPECT_EQ(r->out.rfind("{\n  \"scan_status\": \"partial\",", 0), 0u) << r->out;
    EXPECT_NE(r->out.find("\"scan_status\": \"unavailable\",\n      \"name\": \"locked\""),
              std::string::npos)
        << r->out;
}

// Every place an events scan could not read is counted in the summary's `skipped`, named in a
// `skipped` event with its reason, and counted on the row that holds it: a folder locked deep
// inside a subfolder, one inside a folder measured whole and one that is itself a row.
TEST(CommandLine, EventsScanCountsAndNamesWhatItCouldNotRead) {
    using namespace testing;
    base::TempDir tmp, state;
    const fs::path t = tmp.path() / "t";
    // Four locked places under `t`: two below `deep`, next to a file that can be read, one inside
    // `node_modules`, and `shut`, which is a row itself. `open` is the control and must count
    // none.
    writeBytes(t / "open/a", 5000);
    writeBytes(t / "deep/x/locked/secret", 5000);
    writeBytes(t / "deep/y/locked/secret", 5000);
    writeBytes(t / "deep/z", 3000);
    writeBytes(t / "node_modules/pkg/locked/secret", 5000);
    writeBytes(t / "shut/secret", 5000);
    // Opens everything to the other user first; the locks come after it, or this loop would undo
    // them.
    for (const auto& e : fs::recursive_directory_iterator(tmp.path()))
        fs::permissions(e.path(), fs::perms::all);
    fs::permissions(tmp.path(), fs::perms::all);
    fs::permissions(state.path(), fs::perms::all);
    const fs::path locked[] = {t / "deep/x/locked", t / "deep/y/locked",
                               t / "node_modules/pkg/locked", t / "shut"};
    for (const fs::path& p : locked)
        fs::permissions(p, fs::perms::none);
    // With depth 2, `deep/x` is the last level with rows of its own and `deep/x/locked` lies on
    // level 3, so its count has to be carried up to the row of `deep`.
    auto r = analyzeAsAUser({"--events", "--depth", "2", t.string()}, state.path());
    for (const fs::path& p : locked)
        fs::permissions(p, fs::perms::owner_all);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status.code, 0) << r->err;

    std::map<std::string, std::string> skipped;  // path -> reason
    std::map<std::string, std::int64_t> rows;    // row -> places below it left unread
    nlohmann::json summary;
    // Hides the `lines` helper for the rest of this test.
    std::istringstream lines(r->out);
    for (std::string line; std::getline(lines, line);) {
        const auto e = nlohmann::json::parse(line);
        // The map keeps one reason for each path, so a place named twice would not show here; the
        // exact count in the summary covers that.
        if (e["type"] == "skipped")
            skipped[e["path"]] = e["reason"];
        // A provisional row may come before the final count is known, so it is passed over. A row
        // without a `skipped` key counts as 0, as `open` does.
        if (e["type"] == "entry" && e["list"] == "tree" && e["depth"] == 1 &&
            !e["provisional"].get<bool>())
            rows[fs::path(e["path"].get<std::string>()).filename()] = e.value("skipped", 0);
        if (e["type"] == "summary")
            summary = e;
    }
    std::map<std::string, std::string> named;
    for (const fs::path& p : locked)
        named[p.string()] = "no_permission";
    EXPECT_EQ(skipped, named) << r->out;
    EXPECT_EQ(rows, (std::map<std::string, std::int64_t>{
                        {"deep", 2}, {"node_modules", 1}, {"open", 0}, {"shut", 1}}));
    // The sum of the rows: 2 + 1 + 0 + 1.
    EXPECT_EQ(summary["skipped"], 4) << summary.dump();
    EXPECT_EQ(summary["partial"], true);
}

}  // namespace
}  // namespace tovra::analyze

namespace tovra::analyze {
namespace {

// A real SIGINT to a running folder scan: the run ends with a cancelled summary and 130.
TEST(CommandLine, InterruptedEventsScanEndsWithACancelledSummary) {
    using namespace testing;
    IsolatedHome env;
    base::TempDir tmp;
    // Enough folders that the scan is still running when the signal comes; the first line
    // (start) tells that the handlers are in place.
    for (int d = 0; d < 30; ++d) {
        for (int f = 0; f < 10; ++f) {
            fs::path dir = tmp.path() / ("d" + std::to_string(d)) / ("s" + std::to_string(f));
            fs::create_directories(dir);
            std::ofstream(dir / "x") << "0123456789";
        }
    }
    base::SpawnOptions o;
    o.argv = {TOVRA_ANALYZE_BIN, "--events", tmp.path().string()};
    auto child = base::Child::spawn(o);
    ASSERT_TRUE(child);
    std::string out;
    char buf[4096];
    // A read may end in the middle of a line, so the pieces are gathered until a newline is there.
    // End of file or an error fails the test and does not loop for ever.
    while (out.find('\n') == std::string::npos) {
        ssize_t n = ::read(child->stdoutFd(), buf, sizeof buf);
        ASSERT_GT(n, 0);
        out.append(buf, static_cast<std::size_t>(n));
    }
    ASSERT_TRUE(child->signal(SIGINT));
    // Reads to the end of the output before waiting, as a child blocked on a full pipe would never
    // exit.
    for (;;) {
        ssize_t n = ::read(child->stdoutFd(), buf, sizeof buf);
        if (n <= 0)
            break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    auto status = child->wait();
    ASSERT_TRUE(status);
    auto all = lines(out);
    ASSERT_FALSE(all.empty());
    // Either the scan was stopped, or it had already finished before the signal arrived.
    if (status->code == 130) {
        // The last line must be the summary even when the scan is cut short, with `partial` and
        // `cancelled` both true.
        EXPECT_NE(all.back().find("\"type\":\"summary\""), std::string::npos);
        EXPECT_NE(all.back().find("\"partial\":true,\"cancelled\":true"), std::string::npos)
            << all.back();
    } else {
        EXPECT_EQ(status->code, 0);
        EXPECT_NE(all.back().find("\"cancelled\":false"), std::string::npos);
    }
    // Holds for both outcomes: the child catches SIGINT and exits by itself, so no signal may show
    // as the cause of its end.
    EXPECT_EQ(status->signal, 0);
}

}  // namespace
}  // namespace tovra::analyze

namespace tovra::analyze {
namespace {

// A chain of folders deeper than the descriptors a process may hold: each folder's listing is
// read and let go before its subfolders are measured, so the total is whole.
TEST(CommandLine, DeepChainUnderALowDescriptorLimit) {
    IsolatedHome env;
    base::TempDir tmp;
    fs::path deepest = tmp.path() / "chain";
    // 600 levels against a limit of 256 descriptors, so a walk that kept one open for each level
    // would run out before half way.
    for (int i = 0; i < 600; ++i)
        deepest /= "d";
    fs::create_directories(deepest);
    fs::path level = tmp.path() / "chain";
    for (int i = 0; i < 600; ++i, level /= "d")
        writeBytes(level / "f.bin", 4096);
    // Comes before the sizes are read, as block counts can still change while written data waits
    // to reach the disk.
    flushTree(tmp.path());
    long long expected = 0;
    level = tmp.path() / "chain";
    for (int i = 0; i < 600; ++i, level /= "d") {
        struct stat st {};
        ::lstat((level / "f.bin").c_str(), &st);
        // A file counts with the smaller of its allocated bytes and its length. Blocks are units
        // of 512 bytes: 8 blocks and a length of 4096 give 4096, while 16 blocks would still give
        // 4096.
        expected += std::min<long long>(st.st_blocks * 512, st.st_size);
    }
    // The limit is set in a shell that then becomes the analyzer, so the test process keeps its
    // own limit.
    const std::string out = shell("ulimit -n 256 && exec " + shellQuote(TOVRA_ANALYZE_BIN) +
                                  " --json " + shellQuote((tmp.path() / "chain").string()));
    // Checked before parsing, as `parse` throws on bad text; the start of the output is shown
    // instead.
    ASSERT_TRUE(nlohmann::json::accept(out)) << out.substr(0, 300);
    const auto doc = nlohmann::json::parse(out);
    // Both are needed: the status shows that no folder was given up on the way down, the total
    // that each level's file was counted once.
    EXPECT_EQ(doc["scan_status"], "complete");
    EXPECT_EQ(doc["total_size"], expected);
}

}  // namespace
}  // namespace tovra::analyze
