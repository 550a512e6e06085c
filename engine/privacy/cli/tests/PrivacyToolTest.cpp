/*
 * Checks the option parser by direct calls, and the rest of the tool by starting the built binary
 * and reading its exit status, output and files. The fixture gives each ToolRun test a fresh
 * temporary home with a Chromium profile, an empty cache folder and a path for a plan. Within a
 * test the plan file carries state from one run to the next: a scan writes it, and the running
 * check and the apply read it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "base/Process.h"
#include "base/tests/TempDir.h"
#include "engine/privacy/cli/PrivacyTool.h"
#include "engine/privacy/privacy/Records.h"
#include "engine/privacy/privacy/tests/BrowserProfiles.h"

namespace tovra::privacy {
namespace {
namespace fs = std::filesystem;

TEST(Parse, OptionsAndTheirValues) {
    // Several edge cases share this one command line. App lists split at commas, lose blanks and
    // drop empty parts, while an --option value stays whole. A flag ignores an attached value, so
    // --all=no still turns it on. An option that needs a value takes the next argument whatever it
    // looks like, so --records swallows --backup-dir.
    auto o = parse({"--app", "firefox, chromium,", "--app=", "--app=brave", "--option", "a.b,c.d",
                    "--all=no", "--records", "--backup-dir", "-n", "--plan-out=", "--defs=/x",
                    "--defs", "/y"});
    ASSERT_TRUE(o) << o.error();
    EXPECT_EQ(o->apps, (std::vector<std::string>{"firefox", "chromium", "brave"}));
    EXPECT_EQ(o->options, (std::vector<std::string>{"a.b,c.d"}));
    EXPECT_TRUE(o->all);
    EXPECT_EQ(o->records, "--backup-dir");
    EXPECT_EQ(o->defs, (std::vector<std::string>{"/x", "/y"}));
    // --records fails here because it is the last argument and has nothing to take. Option names
    // are case-sensitive, and a bare word counts as an unknown option.
    const std::pair<std::vector<std::string>, const char*> bad[] = {
        {{"--records"}, "--records needs a value"}, {{"-y"}, "unknown option: -y"},
        {{"--yes"}, "unknown option: --yes"},       {{"word"}, "unknown option: word"},
        {{"--App=x"}, "unknown option: --App=x"},
    };
    for (const auto& [args, error] : bad) {
        auto r = parse(args);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), error);
    }
}

// The paths are built from tmp, so tmp must stay declared before them. Members are initialised
// before the constructor body runs, which lets the body create the profile and the cache folder.
class ToolRun : public ::testing::Test {
  protected:
    ToolRun() {
        testing::makeChromiumProfile(home / ".config/chromium/Default");
        fs::create_directories(cache);
    }
    base::RunResult run(std::vector<std::string> args, std::vector<std::string> extraEnv = {}) {
        base::RunOptions o;
        o.spawn.argv = {TOVRA_PRIVACY_BIN};
        o.spawn.argv.insert(o.spawn.argv.end(), args.begin(), args.end());
        o.spawn.environment =
            std::vector<std::string>{"HOME=" + home.string(),
                                     "PATH=/usr/bin:/bin",
                                     "TOVRA_CACHE_DIR=" + cache.string(),
                                     "TOVRA_PRIVACY_DEFS=" + std::string(TOVRA_PRIVACY_CLEANERS),
                                     "TOVRA_PRIVACY_RUNNING=",
                                     "TOVRA_DEFAULTS=/nonexistent",
                                     "TOVRA_EVENTS_RUN=r_00ff"};
        // An extra entry replaces the default of the same name instead of standing beside it. The
        // compared name keeps its '=', so HOME= cannot match a longer name such as HOMEPAGE=. Each
        // extra entry must contain '=': without one, npos + 1 wraps to 0 and the empty name would
        // match and erase every default.
        for (auto& e : extraEnv) {
            const std::string name = e.substr(0, e.find('=') + 1);
            std::erase_if(*o.spawn.environment,
                          [&](const std::string& have) { return have.rfind(name, 0) == 0; });
            o.spawn.environment->push_back(e);
        }
        auto r = base::runProcess(o);
        EXPECT_TRUE(r);
        return r ? *r : base::RunResult{};
    }
    // Only text ended by a newline is parsed, so an unfinished last line is dropped. A line that
    // is not JSON throws and fails the test.
    static std::vector<nlohmann::json> lines(const std::string& out) {
        std::vector<nlohmann::json> v;
        std::size_t start = 0;
        for (std::size_t nl; (nl = out.find('\n', start)) != std::string::npos; start = nl + 1)
            v.push_back(nlohmann::json::parse(out.substr(start, nl - start)));
        return v;
    }
    base::TempDir tmp;
    fs::path home = tmp.path() / "home";
    fs::path cache = tmp.path() / "cache";
    fs::path planFile = tmp.path() / "plan.json";
};

TEST_F(ToolRun, EventScanWritesPlanAndPreview) {
    const auto r = run({"--events", "--dry-run", "--plan-out", planFile.string()});
    EXPECT_EQ(r.status.code, 0) << r.err;
    const auto events = lines(r.out);
    std::vector<std::string> types;
    for (const auto& e : events) {
        EXPECT_EQ(e["run"], "r_00ff");
        types.push_back(e["type"]);
    }
    // The scan sends one event per definition before the first section, so the section sits at
    // index cleaners and its first item right after it. Counting the folder at run time keeps
    // these indexes right when definitions are added.
    const std::size_t cleaners = static_cast<std::size_t>(
        std::distance(fs::directory_iterator(TOVRA_PRIVACY_CLEANERS), fs::directory_iterator()));
    ASSERT_EQ(types.size(), cleaners + 1 + 3 + 1 + 1);
    EXPECT_EQ(types[cleaners], "section");
    EXPECT_EQ(events[cleaners]["id"], "privacy_chromium");
    EXPECT_EQ(events[cleaners + 1]["id"], "chromium.history");
    EXPECT_EQ(events[cleaners + 1]["rows"], 9);
    EXPECT_EQ(events[cleaners + 1]["selectedByDefault"], true);
    EXPECT_EQ(types.back(), "summary");
    EXPECT_EQ(events.back()["planFile"], planFile.string());
    // The line's own keys follow the envelope in byte order.
    const std::string firstItem = r.out.substr(r.out.find("\"type\":\"item\""));
    EXPECT_LT(firstItem.find("\"bytes\""), firstItem.find("\"count\""));
    // Both keys begin with "select"; the next bytes are 'a' and 'e', which puts selectable first.
    EXPECT_LT(firstItem.find("\"selectable\""), firstItem.find("\"selectedByDefault\""));

    const auto plan = nlohmann::json::parse(base::readFile(planFile));
    EXPECT_EQ(plan["run"], "r_00ff");
    // Only the options selected by default reach the plan when neither --all nor --option is
    // given. The array comparison also fixes their order.
    EXPECT_EQ(plan["selected"],
              nlohmann::json::parse(R"([{"id":"chromium.history"},{"id":"chromium.forms"}])"));
    // The file name carries the run id from TOVRA_EVENTS_RUN. The searched text includes the
    // closing NUL, so a longer name that merely starts with Cookies would not satisfy it.
    const std::string preview = base::readFile(cache / "previews/privacy-r_00ff.list");
    EXPECT_NE(preview.find((home / ".config/chromium/Default/Cookies").string() + '\0'),
              std::string::npos);
}

TEST_F(ToolRun, RunningCheckThenApply) {
    ASSERT_EQ(run({"--plan-out", planFile.string(), "--all"}).status.code, 0);
    // The override stands in for a running Chromium. The answer is one line of id, tab and label,
    // and the status stays 0 whether or not an app is reported.
    auto check = run({"--running", planFile.string()}, {"TOVRA_PRIVACY_RUNNING=chromium"});
    EXPECT_EQ(check.status.code, 0);
    EXPECT_EQ(check.out, "chromium\tChromium\n");
    EXPECT_EQ(run({"--running", planFile.string()}).out, "");

    const fs::path records = tmp.path() / "records";
    auto applied = run({"--apply-plan", planFile.string(), "--records", records.string(),
                        "--backup-dir", (tmp.path() / "backup").string()});
    EXPECT_EQ(applied.status.code, 0) << applied.err;
    // Apply reports through the records file, so standard output must stay empty.
    EXPECT_EQ(applied.out, "");
    auto stream = readRecords(base::readFile(records));
    ASSERT_TRUE(stream) << stream.error();
    // Cookies is the only file removed whole. History must not appear among the D records, because
    // it is edited in place and its urls table keeps 2 rows.
    std::set<std::string> deleted;
    for (const auto& rec : *stream)
        if (rec.letter == 'D')
            deleted.insert(fs::path(rec.fields[1]).filename().string());
    EXPECT_EQ(deleted, (std::set<std::string>{"Cookies"}));
    EXPECT_EQ(testing::rows(home / ".config/chromium/Default/History", "urls"), 2);

    auto noRecords = run({"--apply-plan", planFile.string()});
    EXPECT_EQ(noRecords.status.code, 2);
    EXPECT_EQ(noRecords.err, "--apply-plan needs --records and --backup-dir\n");
}

TEST_F(ToolRun, ExitStatusesAndMessages) {
    // A bad argument wins over --help, even when --help comes first.
    auto help = run({"--help", "--bogus"});
    EXPECT_EQ(help.status.code, 2);
    help = run({"-h"});
    EXPECT_EQ(help.status.code, 0);
    EXPECT_EQ(help.out, kHelpText);
    // The paragraph is wrapped where the command's documentation wraps it.
    EXPECT_NE(help.out.find("\n\nFinds what apps keep of what you did (browser history, cookies, "
                            "open tabs, recent files,\nshell history) and removes the options you "
                            "choose. Bookmarks, passwords and the Keychain\nare never touched. "
                            "Caches belong to tovra clean.\n\n"),
              std::string::npos);
    // Arguments are checked before any event is written, so standard output is empty even with
    // --events.
    auto bad = run({"--events", "-y"});
    EXPECT_EQ(bad.status.code, 2);
    EXPECT_EQ(bad.out, "");
    EXPECT_EQ(bad.err, "unknown option: -y\n");
    // A definition folder that does not exist counts as one without definitions: the scan succeeds
    // and still ends with a summary.
    auto missing = run({"--events"}, {"TOVRA_PRIVACY_DEFS=" + (tmp.path() / "none").string()});
    EXPECT_EQ(missing.status.code, 0);
    EXPECT_EQ(lines(missing.out).back()["type"], "summary");
    const fs::path broken = tmp.path() / "broken";
    fs::create_directories(broken);
    base::writeFile(broken / "x.xml", "<cleaner");
    auto failed = run({"--events"}, {"TOVRA_PRIVACY_DEFS=" + broken.string()});
    EXPECT_EQ(failed.status.code, 1);
    // Only the start of the message is compared, since the rest is the XML parser's own wording.
    EXPECT_EQ(failed.err.rfind("privacy definitions: x.xml: ", 0), 0u);
    EXPECT_EQ(lines(failed.out).back()["fatal"], true);
    base::writeFile(
        planFile,
        R"({"v":1,"command":"privacy","run":"r_00ff","createdAt":"2000-01-01T00:00:00Z"})");
    // The plan is refused for its age before the records file is created, which the check for "r"
    // proves.
    auto refused = run({"--apply-plan", planFile.string(), "--records", "r", "--backup-dir", "b"});
    EXPECT_EQ(refused.status.code, 2);
    EXPECT_EQ(refused.err, "plan refused: older than 15 minutes; scan again\n");
    EXPECT_FALSE(fs::exists("r"));
}

}  // namespace
}  // namespace tovra::privacy
