// One-shot commands and the settings commands built on them, against real fake scripts.

#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <sstream>

#include "app/kit/engine/EngineCommand.h"
#include "app/kit/engine/EngineDiskSpace.h"
#include "app/kit/engine/ProcessSettingsSource.h"
#include "app/kit/tests/support/EngineTesting.h"
#include "base/tests/ScopedEnv.h"
#include "base/tests/TempDir.h"

namespace tovra::kit {
namespace {

using testing::q;
using testing::slurp;

// Runs commands against a shell script standing in for the engine and checks what the script
// recorded. Each test writes a script, makes its call, then reads the files under out(). Every run
// truncates those records, so a test with several runs has to check one run before starting the
// next.
class EngineCommandTest : public testing::FakeEngineTest {
  protected:
    // The fake engine records its arguments, standard input and environment, then runs `body`.
    void script(const std::string& body) {
        // printf repeats its format, giving one argument per line. `cat` returns at end of file,
        // so a caller that kept the input open would hang the script here. The records go to
        // files, which leaves standard output to `body`, and `body` stands last so that its exit
        // status becomes the script's.
        writeScript(
            "printf '%s\\n' \"$@\" > \"$OUT/args\"\ncat > \"$OUT/stdin\"\nenv > \"$OUT/env\"\n"
            "pwd > \"$OUT/cwd\"\n" +
            body + "\n");
    }
    // The newlines around the entry force a whole-line match: NO_COLOR=1 is not found in
    // NO_COLOR=10. The one put before the text lets the first line match too.
    bool envHas(const std::string& entry) const {
        return ("\n" + slurp(out() / "env")).find("\n" + entry + "\n") != std::string::npos;
    }
};

TEST_F(EngineCommandTest, RunsTheScriptWithoutEventsAndReturnsTheExactOutput) {
    // The shell's printf turns \0 into a zero byte. The expected array therefore gives its length,
    // 4 bytes up to the newline plus 7 of JSON, since a length taken from the literal would stop
    // after the "a".
    script("printf 'a\\0b\\n{\"x\":1}'");
    // Set in this process around the run, so that its absence from the recorded environment means
    // something. The next test shows that a value the caller puts in the map does get through.
    std::optional<base::ScopedEnv> events(std::in_place, "TOVRA_EVENTS", "1");
    auto result = EngineCommand::run(q(engineDir()), {"history", "--json", "--limit", "50"}, env());
    events.reset();
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, QByteArray("a\0b\n{\"x\":1}", 11));
    EXPECT_EQ(slurp(out() / "args"), "history\n--json\n--limit\n50\n");
    EXPECT_EQ(slurp(out() / "stdin"), "");  // the null device
    EXPECT_TRUE(envHas("NO_COLOR=1"));
    EXPECT_TRUE(envHas("TOVRA_BUNDLED=1"));
    EXPECT_EQ(slurp(out() / "env").find("TOVRA_EVENTS"), std::string::npos);
    EXPECT_EQ(slurp(out() / "cwd"), qgetenv("HOME").toStdString() + "\n");
}

TEST_F(EngineCommandTest, TheCallersHomeIsTheWorkingFolderAndItsVariablesWin) {
    script("");
    // HOME in the map has two effects, the variable the script sees and the folder it starts in,
    // so both are checked.
    auto environment = env();
    environment["HOME"] = q(out());
    environment["TOVRA_EVENTS"] = "1";
    ASSERT_TRUE(EngineCommand::run(q(engineDir()), {"settings", "--json"}, environment));
    EXPECT_EQ(slurp(out() / "cwd"), out().string() + "\n");
    EXPECT_TRUE(envHas("HOME=" + out().string()));
    EXPECT_TRUE(envHas("TOVRA_EVENTS=1"));
}

TEST_F(EngineCommandTest, WritesInputLargerThanThePipeThenEndOfFile) {
    script("");
    // 307200 bytes exceed the usual 64 KiB of a Linux pipe, so the writer has to go on while the
    // script reads. The distinct first and last bytes make a lost start or tail visible.
    QByteArray big(300 * 1024, 'z');
    big[0] = 'a';
    big[big.size() - 1] = '!';
    auto result =
        EngineCommand::run(q(engineDir()), {"settings", "write", "clean-list"}, env(), big);
    ASSERT_TRUE(result);
    EXPECT_EQ(slurp(out() / "stdin"), big.toStdString());
}

TEST_F(EngineCommandTest, AnEngineThatIgnoresItsInputCostsNoSignal) {
    // Written directly because script() would read the input. The temporary stream closes at the
    // end of this statement, so the file is complete before it is run. Writing to a pipe without a
    // reader raises SIGPIPE, which by default ends the process, here the test itself.
    std::ofstream(engineDir() / "tovra") << "exit 0\n";
    std::filesystem::permissions(engineDir() / "tovra", std::filesystem::perms::owner_all);
    auto result = EngineCommand::run(q(engineDir()), {"x"}, env(), QByteArray(1 << 20, 'y'));
    EXPECT_TRUE(result);
}

TEST_F(EngineCommandTest, OnlyZeroIsSuccess) {
    using Err = EngineError;
    // Exit status 2 becomes Refused with the error text, its final newline removed; the other
    // statuses become Failed with their number. A script ended by SIGINT also carries the number
    // 2, yet must come out as Failed, so the two ways of ending have to be told apart.
    struct Case {
        std::string body;
        Err expected;
    } cases[] = {
        {"echo 'bad list name' >&2; exit 2", Err{Err::Refused{"bad list name"}}},
        {"exit 3", Err{Err::Failed{3, ""}}},
        {"echo stopped >&2; exit 130", Err{Err::Failed{130, "stopped"}}},
        {"exit 1", Err{Err::Failed{1, ""}}},
        {"kill -INT $$", Err{Err::Failed{SIGINT, ""}}},
    };
    // shared() outlives a single test, so a report is made first; the check after the loop then
    // concerns the commands run in between.
    EngineDiskSpace::shared().report("clean", 0);
    for (const auto& c : cases) {
        script(c.body);
        auto result = EngineCommand::run(q(engineDir()), {"settings"}, env());
        ASSERT_FALSE(result) << c.body;
        EXPECT_EQ(result.error(), c.expected) << c.body;
    }
    EXPECT_FALSE(EngineDiskSpace::shared().full());  // one-shot commands never touch the flag
    // The error names the engine file inside the folder, not the folder that was passed.
    auto missing = EngineCommand::run(q(tmp_.path() / "nowhere"), {"settings"}, env());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), (Err{Err::NotFound{q(tmp_.path() / "nowhere/tovra")}}));
}

TEST_F(EngineCommandTest, RunAsyncDeliversOnTheMainThread) {
    script("printf hello");
    QObject context;
    std::optional<EngineCommand::Result> result;
    // The callback writes to a local by reference, so the test must stay in this scope until the
    // result has come.
    EngineCommand::runAsync(q(engineDir()), {"x"}, env(), std::nullopt, &context,
                            [&](EngineCommand::Result r) { result = std::move(r); });
    // The outer optional says that the callback ran, the inner result whether the command
    // succeeded; hence the double dereference below.
    ASSERT_TRUE(testing::spinUntil([&] { return result.has_value(); }, 120000));
    ASSERT_TRUE(*result);
    EXPECT_EQ(**result, "hello");
}

// ---- settings commands ----

const char* const kSettingsJson = R"({
  "configDir": "/h/.local/share/tovra", "logDir": "/h/.local/state/Tovra",
  "cleanList": {"file": "/h/c.list", "state": "custom", "patterns": ["a/*"], "defaults": []},
  "optimizeList": {"file": "/h/o.list", "state": "default", "ids": []},
  "purgePaths": {"file": "/h/p.list", "state": "unreadable", "paths": [], "defaults": ["~/Projects"]},
  "lastPreview": "", "engineConf": {"file": "/h/engine.conf", "values": {}},
  "timeouts": {"TOVRA_TIMEOUT_QUICK_DETECT_SEC": 5}, "activityLog": true, "router": "/usr/bin/tovra",
  "newerKey": [1, 2]
})";

TEST_F(EngineCommandTest, SettingsCommandsSendTheirWordsAndInput) {
    // The expected words stand one per line, as the script records them. An empty list is still
    // sent as one newline, while commands that take no input must send nothing.
    struct Case {
        const char* name;
        std::function<bool(ProcessSettingsSource&)> call;
        std::string args;
        std::string stdinBytes;
    } cases[] = {
        {"write engine-conf, no lines",
         [](auto& s) { return bool(s.write(SettingsList::engineConf, {})); },
         "settings\nwrite\nengine-conf\n", "\n"},
        {"write clean-list",
         [](auto& s) {
             // A newline inside an entry would turn it into two entries, so it is sent as a space:
             // two entries stay two lines.
             return bool(s.write(SettingsList::cleanList, {"a\nb", "c"}));
         },
         "settings\nwrite\nclean-list\n", "a b\nc\n"},
        {"reset", [](auto& s) { return bool(s.reset(SettingsList::purgePaths)); },
         "settings\nreset\npurge-paths\n", ""},
        {"cli-install", [](auto& s) { return bool(s.cliInstall("/usr/local/bin")); },
         "settings\ncli-install\n/usr/local/bin\n", ""},
        {"cli-remove", [](auto& s) { return bool(s.cliRemove("/opt/bin")); },
         "settings\ncli-remove\n/opt/bin\n", ""},
        {"uninstall dry run",
         [](auto& s) { return bool(s.uninstallTovra("/apps/Tovra", {}, true)); },
         "settings\nuninstall-tovra\n--app\n/apps/Tovra\n--dry-run\n", ""},
        {"uninstall with folders and caches",
         [](auto& s) {
             return bool(
                 s.uninstallTovra("/apps/Tovra", {{"/a", "/b"}, false, false, true}, false));
         },
         "settings\nuninstall-tovra\n--app\n/apps/Tovra\n--cli\n/a\n--cli\n/b\n--caches\n", ""},
    };
    script("");
    ProcessSettingsSource source(q(engineDir()));
    source.environment = env();
    for (const auto& c : cases) {
        // Stops at the first failing call, because the records would otherwise still be those of
        // the case before.
        ASSERT_TRUE(c.call(source)) << c.name;
        EXPECT_EQ(slurp(out() / "args"), c.args) << c.name;
        EXPECT_EQ(slurp(out() / "stdin"), c.stdinBytes) << c.name;
    }
}

TEST_F(EngineCommandTest, SettingsReadAndCliStatusDecodeTheOutput) {
    // The quoted heredoc word keeps the shell from expanding anything in the JSON. Its "newerKey"
    // is there to show that an unfamiliar key does not fail the read.
    script(std::string("cat <<'JSON'\n") + kSettingsJson + "\nJSON");
    ProcessSettingsSource source(q(engineDir()));
    source.environment = env();
    auto settings = source.read();
    ASSERT_TRUE(settings);
    EXPECT_EQ(slurp(out() / "args"), "settings\n--json\n");
    EXPECT_EQ(settings->cleanList.state, EngineSettings::ListState::custom);
    EXPECT_EQ(settings->timeouts.at("TOVRA_TIMEOUT_QUICK_DETECT_SEC"), 5);

    script(R"(echo '{"router":"/usr/bin/tovra","links":[]}')");
    auto status = source.cliStatus({});
    ASSERT_TRUE(status);
    EXPECT_EQ(slurp(out() / "args"), "settings\ncli-status\n");
    EXPECT_TRUE(status->links.empty());

    script("echo 'not json'");
    auto broken = source.read();
    ASSERT_FALSE(broken);
    // Exit status 0 with unreadable output is a decoding error. With "exit 3" below the output is
    // no JSON either, but the engine's failure is what gets reported.
    EXPECT_TRUE(std::holds_alternative<JsonDecodeError>(broken.error()));

    script("exit 3");
    auto failed = source.read();
    ASSERT_FALSE(failed);
    EXPECT_EQ(std::get<EngineError>(failed.error()), (EngineError{EngineError::Failed{3, ""}}));
}

TEST_F(EngineCommandTest, RelativeFoldersNeverReachTheEngine) {
    script("");
    ProcessSettingsSource source(q(engineDir()));
    source.environment = env();
    // One bad folder refuses the whole call, and the error names that folder rather than the first
    // in the list.
    auto status = source.cliStatus({"/usr/local/bin", "-x"});
    ASSERT_FALSE(status);
    EXPECT_EQ(std::get<RelativeFolderError>(status.error()).path, "-x");
    EXPECT_FALSE(source.cliInstall("--force"));
    EXPECT_FALSE(source.uninstallTovra("Tovra", {}, true));
    EXPECT_FALSE(std::filesystem::exists(out() / "args"));  // nothing started
}

TEST_F(EngineCommandTest, UninstallReadsTheReportedPaths) {
    // The raw string hands \n to the shell's printf, which makes the line breaks. The three
    // capitalised prefixes are recognised and cut off; "note" and the lower-case "would remove"
    // are passed over, and a prefix with nothing after it yields an empty path.
    script(
        R"(printf 'Would remove: /a\nnote\nRemoved: /b\nMoved to Trash: /c\nwould remove: /d\nRemoved: \n')");
    ProcessSettingsSource source(q(engineDir()));
    source.environment = env();
    auto paths = source.uninstallTovra("/apps/Tovra", {}, true);
    ASSERT_TRUE(paths);
    EXPECT_EQ(*paths, (QStringList{"/a", "/b", "/c", ""}));
}

TEST_F(EngineCommandTest, CompletionPutsTheFoldersFirstOnPathAndSendsOneNewline) {
    script("");
    ProcessSettingsSource source(q(engineDir()));
    source.environment = env();
    // source.environment was filled before this line, so the PATH expected below comes from this
    // process at the time of the call.
    std::optional<base::ScopedEnv> path(std::in_place, "PATH", "/usr/bin");
    auto text = source.completion(false, {"/usr/local/bin"});
    ASSERT_TRUE(text);
    EXPECT_TRUE(envHas("PATH=/usr/local/bin:/usr/bin"));
    EXPECT_EQ(slurp(out() / "args"), "completion\n");
    EXPECT_EQ(slurp(out() / "stdin"), "\n");

    // With PATH unset the folders go in front of /usr/bin:/bin. This run is a dry run, which adds
    // its flag and sends no newline.
    path->set(std::nullopt);
    ASSERT_TRUE(source.completion(true, {"/usr/local/bin"}));
    path.reset();
    EXPECT_TRUE(envHas("PATH=/usr/local/bin:/usr/bin:/bin"));
    EXPECT_EQ(slurp(out() / "args"), "completion\n--dry-run\n");
    EXPECT_EQ(slurp(out() / "stdin"), "");
    EXPECT_EQ(slurp(out() / "env").find("SUDO_ASKPASS"), std::string::npos);
}

TEST(UninstallChoice, ArgumentsInTheirOrder) {
    // The three flags stand for settings, logs and caches, in that order, after the folders, each
    // of which gets its own --cli.
    EXPECT_EQ((UninstallChoice{{"A", "B"}, false, true, false}.arguments()),
              (QStringList{"--cli", "A", "--cli", "B", "--logs"}));
    EXPECT_EQ((UninstallChoice{{}, true, true, true}.arguments()),
              (QStringList{"--settings", "--logs", "--caches"}));
    QStringList words;
    // The same words go to the engine as arguments, so their spelling is part of the contract.
    // Reading them back is case-sensitive.
    for (SettingsList list : allSettingsLists) {
        words << rawValue(list);
        EXPECT_EQ(settingsListFromRaw(rawValue(list)), list);
    }
    EXPECT_EQ(words, (QStringList{"clean-list", "optimize-list", "purge-paths", "engine-conf"}));
    EXPECT_FALSE(settingsListFromRaw("Purge-Paths").has_value());
}

}  // namespace
}  // namespace tovra::kit
