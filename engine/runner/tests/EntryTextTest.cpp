// The tovra command as a person at a terminal meets it: help, text output, streams, refusals.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>

#include "base/Process.h"
#include "base/tests/ScopedEnv.h"
#include "base/tests/TempDir.h"
#include "engine/runner/system/AdminCommands.h"

namespace tovra::engine {
namespace {

namespace fs = std::filesystem;

struct Said {
    int status = -1;
    std::string out, err;
};

Said tovraAt(const fs::path& home, const std::vector<std::string>& args,
             std::vector<std::string> env = {}, const std::string& input = "") {
    base::RunOptions o;
    if (!input.empty()) {
        o.spawn.in = base::Stdio::pipe;
        o.input = input;
    }
    o.spawn.argv = {"/bin/bash", TOVRA_ENGINE_SCRIPT};
    o.spawn.argv.insert(o.spawn.argv.end(), args.begin(), args.end());
    env.push_back("PATH=/usr/bin:/bin");
    env.push_back("HOME=" + home.string());
    // A person's own runs, whoever runs the tests: an engine that is root would clean this
    // machine's own system folders itself.
    env.push_back("TOVRA_TEST_MODE=1");
    env.push_back("TOVRA_TEST_AS=user");
    o.spawn.environment = env;
    o.timeLimit = std::chrono::seconds(60);
    auto r = base::runProcess(o);
    EXPECT_TRUE(r.hasValue());
    if (!r.hasValue())
        return {};
    return {r.value().status.code, r.value().out, r.value().err};
}

class EntryText : public ::testing::Test {
  protected:
    base::TempDir dir;
    fs::path home = dir.path() / "home";
    void SetUp() override { fs::create_directories(home); }
    Said tovra(const std::vector<std::string>& args, std::vector<std::string> env = {},
               const std::string& input = "") {
        return tovraAt(home, args, std::move(env), input);
    }
    void put(const fs::path& relative, std::size_t bytes) {
        fs::create_directories((home / relative).parent_path());
        base::writeFile(home / relative, std::string(bytes, 'x'));
    }
};

// The app may stop a run the moment it starts it, and bash holds back a stop that arrives while
// it waits for a child process: the entry reaches the engine without running any other program
// (none can be found here), and still reports the real script however it was reached.
TEST_F(EntryText, TheEntryRunsNoOtherProgramOnItsWayToTheEngine) {
    const fs::path script = TOVRA_ENGINE_SCRIPT;
    fs::create_directory_symlink(script.parent_path(), dir.path() / "linked");
    base::RunOptions o;
    o.spawn.argv = {"/bin/bash", "./linked/tovra", "settings", "cli-status"};
    o.spawn.workingDirectory = dir.path().string();
    o.spawn.environment = std::vector<std::string>{"PATH=/nonexistent", "HOME=" + home.string()};
    o.timeLimit = std::chrono::seconds(60);
    auto r = base::runProcess(o);
    ASSERT_TRUE(r.hasValue());
    ASSERT_EQ(r.value().status.code, 0) << r.value().err;
    EXPECT_EQ(nlohmann::json::parse(r.value().out)["router"], fs::canonical(script).string());
}

// The widest line of a text in terminal columns (every character here takes one), with the line.
std::pair<std::size_t, std::string> widestLine(const std::string& text) {
    std::pair<std::size_t, std::string> widest{0, ""};
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const auto columns = static_cast<std::size_t>(
            std::count_if(line.begin(), line.end(), [](char c) { return (c & 0xC0) != 0x80; }));
        if (columns > widest.first)
            widest = {columns, line};
    }
    return widest;
}

// Every way of asking for help answers on standard output with status 0, in lines that fit an
// 80-column terminal; the command list marks what this build lacks.
TEST_F(EntryText, HelpForTheCommandAndEveryCommandWord) {
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{}, {"help"}, {"--help"}, {"-h"}, {"--events"}}) {
        const Said r = tovra(args);
        EXPECT_EQ(r.status, 0) << ::testing::PrintToString(args) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_NE(r.out.find("Usage: tovra <command>"), std::string::npos) << r.out;
        EXPECT_LE(widestLine(r.out).first, 80u) << widestLine(r.out).second;
        EXPECT_NE(r.out.find("\n  clean       "), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("\n  updates     Update apps\n"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("  clean       Remove caches, logs and the Trash (shows what it "
                             "would remove) (not"),
                  std::string::npos);
        // What this system cannot run stands apart, below the commands it can, with why.
        const auto apart = r.out.find("\nNot on this system:\n");
        ASSERT_NE(apart, std::string::npos) << r.out;
        const auto slim = r.out.find("\n  slim        ");
        EXPECT_GT(slim, apart) << r.out;
        EXPECT_NE(r.out.find("(programs here are built for one processor)", slim),
                  std::string::npos)
            << r.out;
        EXPECT_LT(r.out.find("\n  updates     "), apart) << r.out;
        EXPECT_NE(r.out.find("\n  touchid     Set up your fingerprint for sudo\n"),
                  std::string::npos)
            << r.out;
    }
    const Said version = tovra({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "tovra 0.1.0\n");

    struct Case {
        const char* command;
        const char* firstLine;
    } cases[] = {
        {"clean", "Usage: tovra clean --dry-run"},
        {"history", "Usage: tovra history"},
        {"settings", "Usage: tovra settings"},
        {"completion", "Usage: tovra completion"},
        {"duplicates", "Usage: tovra duplicates"},
        {"analyze", "Usage: tovra analyze"},
        {"status", "Usage: tovra status"},
        {"sensors", "Usage: tovra sensors"},
        {"battery", "Usage: tovra battery"},
        {"installer", "Usage: tovra installer --dry-run"},
        {"purge", "Usage: tovra purge --dry-run"},
        {"updates", "Usage: tovra updates [OPTIONS]"},
        {"privacy", "Usage: tovra privacy [options]"},
        {"slim", "Usage: tovra slim --dry-run"},
        {"optimize", "Usage: tovra optimize --dry-run"},
        {"uninstall", "Usage: tovra uninstall --list"},
        {"touchid", "Usage: tovra touchid status"},
    };
    for (const Case& c : cases) {
        for (const char* ask : {"--help", "-h"}) {
            const Said r = tovra({c.command, ask});
            EXPECT_EQ(r.status, 0) << c.command << " " << ask << ": " << r.err;
            EXPECT_EQ(r.out.rfind(c.firstLine, 0), 0u) << c.command << " " << ask << ": " << r.out;
            EXPECT_GT(std::count(r.out.begin(), r.out.end(), '\n'), 1) << c.command;
            EXPECT_EQ(r.err, "") << c.command;
            // The duplicates, privacy and status tools print their help as their commands
            // document it, line for line, up to 95 columns; every other help fits 80.
            const std::string_view command = c.command;
            const std::size_t widest =
                command == "duplicates" || command == "privacy" || command == "status" ? 95 : 80;
            EXPECT_LE(widestLine(r.out).first, widest)
                << c.command << ": " << widestLine(r.out).second;
        }
    }
    const Said helpClean = tovra({"help", "clean"});
    EXPECT_EQ(helpClean.out, tovra({"clean", "--help"}).out);
}

// The engine's own commands speak text to a person and JSON lines only when asked to; slim
// says why it has nothing to do, with its own status.
TEST_F(EntryText, OwnCommandsTalkTextWithoutEvents) {
    Said r = tovra({"slim", "--dry-run"});
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "Slim needs apps built for several processor architectures; this system has none.\n");
    EXPECT_EQ(tovra({"slim", "--events", "--dry-run", "--plan-out", "x"}).status, 4);
    EXPECT_EQ(tovra({"slim", "--bogus"}).status, 2);

    put(".local/share/applications/gone.desktop", 0);
    base::writeFile(home / ".local/share/applications/gone.desktop",
                    "[Desktop Entry]\nType=Application\nName=Gone\nExec=/nonexistent/x\n");
    r = tovra({"optimize", "--dry-run"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("What each maintenance task would do now", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("  applied     Remove launchers of programs that are gone: 1 entry starts "
                         "a program that is not installed\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("{\"v\""), std::string::npos);
    r = tovra({"optimize", "--events", "--dry-run"});
    EXPECT_EQ(r.out.rfind("{\"v\":1,\"type\":\"task\"", 0), 0u) << r.out;

    r = tovra({"uninstall", "--list"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("  Gone"), std::string::npos) << r.out;
    r = tovra(
        {"uninstall", "--dry-run", (home / ".local/share/applications/gone.desktop").string()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("tovra uninstall --apply-plan " +
                         (home / ".local/share/tovra/plans/cli-uninstall.json").string()),
              std::string::npos)
        << r.out;
    EXPECT_EQ(tovra({"uninstall"}).status, 2);

    r = tovra({"touchid", "status"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("Fingerprint for sudo: ", 0), 0u) << r.out;
    EXPECT_EQ(tovra({"touchid", "on"}).status, 2);
}

// Completion offers the commands this build has, and no other.
TEST_F(EntryText, CompletionOffersOnlyTheCommandsThisBuildHas) {
    const Said r = tovra({"completion"}, {}, "\n");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string bash =
        base::readFile(home / ".local/share/bash-completion/completions/tovra");
    EXPECT_NE(
        bash.find("words=\"clean duplicates analyze status sensors battery history settings "
                  "completion installer purge privacy slim optimize uninstall updates touchid\""),
        std::string::npos)
        << bash;
}

// A bad option is refused in one sentence that names it and points at the help; the statuses
// stay those each command documents.
TEST_F(EntryText, UnknownOptionsNameThemselvesAndPointAtHelp) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string lastLine;
    } cases[] = {
        {{"clean", "--bogus"},
         2,
         "tovra: unknown option --bogus; run tovra clean --help for the options"},
        {{"clean"},
         2,
         "tovra: give one of --dry-run, --apply-plan FILE and --detail-group GROUP; run tovra "
         "clean --help for the options"},
        {{"history", "--bogus"},
         2,
         "tovra: unknown option --bogus; run tovra history --help for the options"},
        {{"settings", "--bogus"},
         2,
         "tovra: unknown settings command --bogus; run tovra settings --help for the commands"},
        {{"completion", "--bogus"},
         2,
         "tovra: unknown option --bogus; run tovra completion --help for the options"},
        {{"battery", "--bogus"},
         2,
         "unknown battery command: --bogus; run tovra battery --help for the commands"},
        {{"frobnicate"}, 2, "tovra: unknown command: frobnicate; run tovra --help for the list"},
    };
    for (const Case& c : cases) {
        const Said r = tovra(c.args);
        EXPECT_EQ(r.status, c.status) << c.lastLine << "\n" << r.err;
        EXPECT_EQ(r.out, "") << c.lastLine;
        std::string err = r.err;
        while (!err.empty() && err.back() == '\n')
            err.pop_back();
        EXPECT_EQ(err.substr(err.rfind('\n') + 1), c.lastLine);
    }
}

// Without --events a relayed tool's output is the command's output: on standard output, with
// nothing on standard error.
TEST_F(EntryText, ToolsWithoutEventsWriteOnTheirOwnStreams) {
    base::writeFile(dir.path() / "machine.json", R"({"reading":{"level":60},"keys":{}})");
    const std::vector<std::string> env = {
        "TOVRA_BATTERY_FAKE=" + (dir.path() / "machine.json").string(),
        "TOVRA_BATTERY_CONF=" + (dir.path() / "battery.conf").string()};
    const Said battery = tovra({"battery", "status"}, env);
    EXPECT_EQ(battery.status, 0) << battery.err;
    EXPECT_NE(battery.out.find("60"), std::string::npos) << battery.out;
    EXPECT_EQ(battery.err, "");
    const Said json = tovra({"battery", "--json"}, env);
    EXPECT_TRUE(nlohmann::json::accept(json.out)) << json.out;

    put("tree/a/one.bin", 1'200'000);
    put("tree/b/one.bin", 1'200'000);
    const Said dups = tovra({"duplicates", (home / "tree").string()},
                            {"TOVRA_FINDER_CACHE_DIR=" + (dir.path() / "cache").string()});
    EXPECT_EQ(dups.status, 0) << dups.err;
    EXPECT_NE(dups.out.find("one.bin \u00b7 2 copies"), std::string::npos) << dups.out;
    EXPECT_EQ(dups.err, "");

    // An option typed after the folder still counts.
    const Said analyze = tovra({"analyze", (home / "tree").string(), "--json"});
    EXPECT_EQ(analyze.status, 0) << analyze.err;
    EXPECT_TRUE(nlohmann::json::accept(analyze.out)) << analyze.out;
}

// --yes applies the scan's preselection through the same checks as the app: the original stays,
// the copy goes to the Trash, and a copy whose name has a line break is neither kept in place of
// the original nor moved.
TEST_F(EntryText, DuplicatesYesMovesThePreselectedCopiesOnly) {
    const std::string photo(1'500'000, 'p');
    fs::create_directories(home / "Originals");
    fs::create_directories(home / "Downloads");
    base::writeFile(home / "Originals/photo.jpg", photo);
    base::writeFile(home / "Downloads/photo\n(1).jpg", photo);
    base::writeFile(home / "Downloads/photo\xe9 copy.jpg", photo);
    const std::vector<std::string> env = {
        "TOVRA_FINDER_CACHE_DIR=" + (dir.path() / "cache").string(),
        "XDG_DATA_HOME=" + (dir.path() / "data").string()};
    const Said r = tovra(
        {"duplicates", home.string(), "--original", (home / "Originals").string(), "--yes"}, env);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("  keep  ~/Originals/photo.jpg"), std::string::npos) << r.out;
    // The copy's name is not UTF-8: it goes by its bytes, and the line shows it readable.
    EXPECT_NE(r.out.find("Moved to the Trash: " +
                         (home / "Downloads/photo\xef\xbf\xbd copy.jpg").string() +
                         "\nMoved 1 copy (1.5 MB) to the Trash.\n"),
              std::string::npos)
        << r.out;
    EXPECT_TRUE(fs::exists(home / "Originals/photo.jpg"));
    EXPECT_TRUE(fs::exists(home / "Downloads/photo\n(1).jpg"));
    EXPECT_FALSE(fs::exists(home / "Downloads/photo\xe9 copy.jpg"));
    EXPECT_TRUE(fs::exists(dir.path() / "data/Trash/files/photo\xe9 copy.jpg"));
    // Its plan and preview list were for this command only.
    EXPECT_FALSE(fs::exists(home / ".local/state/tovra/runs") &&
                 !fs::is_empty(home / ".local/state/tovra/runs"));

    // Nothing offered: nothing moves, and the run says so.
    fs::remove(home / "Downloads/photo\n(1).jpg");
    const Said again = tovra({"duplicates", home.string(), "--yes"}, env);
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_NE(again.out.find("No duplicates"), std::string::npos) << again.out;
    EXPECT_TRUE(fs::exists(home / "Originals/photo.jpg"));

    const Said events = tovra({"duplicates", "--events", home.string(), "--yes"}, env);
    EXPECT_EQ(events.status, 2);
    EXPECT_NE(events.err.find("--yes is for a terminal"), std::string::npos);
}

// The dry run for a person, on a small home: sections, groups with sizes and counts, what is
// marked, the total and the command that applies the plan; the plan then holds only the marked
// groups, and applying it says what went.
TEST_F(EntryText, CleanDryRunAndApplyAsText) {
    // The words the engine's user is told, as this test reads them too.
    const base::ScopedEnv testMode{"TOVRA_TEST_MODE", "1"}, as{"TOVRA_TEST_AS", "user"};
    put(".cache/someapp/blob", 8192);
    put(".cache/thumbnails/a.png", 16384);
    put(".local/share/Trash/files/old.txt", 4096);
    put(".local/share/Trash/info/old.txt.trashinfo", 4096);
    put(".var/app/org.gone.App/f", 4096);
    struct stat folder {};
    ASSERT_EQ(::stat((home / ".var/app/org.gone.App").c_str(), &folder), 0);
    // The leftover group holds its folder too, whose size depends on the file system.
    const long long leftover = 4096 + static_cast<long long>(folder.st_blocks) * 512;
    auto kb = [](long long bytes) {
        char text[32];
        std::snprintf(text, sizeof text, "%6.1f KB", static_cast<double>(bytes) / 1000.0);
        return std::string(text);  // nine characters wide, like the size column
    };

    const Said dry = tovra({"clean", "--dry-run"});
    ASSERT_EQ(dry.status, 0) << dry.err;
    const std::string plan = (home / ".local/share/tovra/plans/cli-clean.json").string();
    const std::string whole = (home / ".local/share/tovra/plans/cli-clean-all.json").string();
    EXPECT_EQ(dry.out,
              "Clean: what can be removed (dry run; nothing was changed)\n"
              "\n"
              "User caches                                   24.6 KB\n"
              "  \u2713 someapp                                    8.2 KB  1 file\n"
              "  \u2713 Thumbnails                                16.4 KB  1 file\n"
              "Trash                                          8.2 KB\n"
              // One item of the Trash: the file with its record, as a file manager counts it.
              "  \u2713 Trash                                      8.2 KB  1 item\n"
              "Leftovers of removed apps                   " +
                  kb(leftover) +
                  "\n"
                  "    org.gone.App (review)                   " +
                  kb(leftover) +
                  "  1 file\n"
                  "\n"
                  "Found " +
                  kb(32768 + leftover).substr(kb(32768 + leftover).find_first_not_of(' ')) +
                  " in 4 groups; 32.8 KB in the 3 groups marked \u2713.\n" +
                  // A machine without sudo (a Debian installed with a root password) is told how
                  // to get it.
                  (sudoProgram().empty()
                       ? "System caches and logs were not looked at: " + sudoMissing() + ".\n"
                       : std::string()) +
                  "To remove the groups marked \u2713 (permanently):\n"
                  "  tovra clean --apply-plan " +
                  plan +
                  "\n"
                  "The groups without \u2713 are left out for you to look at first. To remove\n"
                  "every group found, those included (permanently):\n"
                  "  tovra clean --apply-plan " +
                  whole + "\n");
    // Nothing for a person to copy by hand: the messages stream holds no JSON.
    EXPECT_EQ(dry.err.find('{'), std::string::npos) << dry.err;
    const auto doc = nlohmann::json::parse(base::readFile(plan));
    EXPECT_EQ(doc["selected"].size(), 3u) << doc.dump();
    const auto all = nlohmann::json::parse(base::readFile(whole));
    ASSERT_EQ(all["selected"].size(), 4u) << all.dump();
    EXPECT_EQ(all["run"], doc["run"]);

    const Said apply = tovra({"clean", "--apply-plan", plan});
    ASSERT_EQ(apply.status, 0) << apply.err;
    EXPECT_EQ(apply.out,
              "User caches                               24.6 KB removed\n"
              "Trash                                      8.2 KB removed\n"
              "\n"
              "Removed 32.8 KB (3 items).\n");
    EXPECT_FALSE(fs::exists(home / ".cache/someapp/blob"));
    EXPECT_TRUE(fs::exists(home / ".var/app/org.gone.App/f"));

    // The second plan takes the reviewed group too; once nothing is left for review, a dry run
    // takes away the second plan it no longer offers.
    ASSERT_EQ(tovra({"clean", "--dry-run"}).status, 0);
    const Said applyAll = tovra({"clean", "--apply-plan", whole});
    ASSERT_EQ(applyAll.status, 0) << applyAll.err;
    EXPECT_FALSE(fs::exists(home / ".var/app/org.gone.App"));
    const Said after = tovra({"clean", "--dry-run"});
    ASSERT_EQ(after.status, 0) << after.err;
    EXPECT_EQ(after.out.find("without \u2713"), std::string::npos) << after.out;
    EXPECT_FALSE(fs::exists(whole));
}

// The first command a newcomer runs, on a machine without a display: scripts/run says why
// there is no window and prints the clean dry run as the engine words it, with its status.
TEST_F(EntryText, RunWithoutADisplayPrintsTheCleanDryRun) {
    put(".cache/someapp/blob", 8192);
    const fs::path engine = fs::path(TOVRA_ENGINE_SCRIPT).parent_path();
    base::RunOptions o;
    o.spawn.argv = {"/bin/bash", TOVRA_RUN_SCRIPT};
    // DISPLAY and WAYLAND_DISPLAY are not passed on: the child has neither.
    o.spawn.environment = std::vector<std::string>{"PATH=/usr/bin:/bin", "HOME=" + home.string(),
                                                   "TOVRA_ENGINE_DIR=" + engine.string(),
                                                   "TOVRA_TEST_MODE=1", "TOVRA_TEST_AS=user"};
    o.timeLimit = std::chrono::seconds(120);
    auto r = base::runProcess(o);
    ASSERT_TRUE(r.hasValue());
    EXPECT_EQ(r.value().status.code, 0) << r.value().err;
    EXPECT_EQ(r.value().out, tovra({"clean", "--dry-run"}).out);
    EXPECT_NE(r.value().out.find("  \u2713 someapp"), std::string::npos) << r.value().out;
    EXPECT_NE(r.value().err.find("No display"), std::string::npos) << r.value().err;
    EXPECT_EQ(r.value().err.find("Traceback"), std::string::npos) << r.value().err;
    EXPECT_TRUE(fs::exists(home / ".cache/someapp/blob"));
}

// A machine without sensors says so and nothing else; the controller's own complaints are for
// TOVRA_DEBUG=1.
TEST_F(EntryText, SensorsSayOnlyWhatAPersonCanActOn) {
    const std::string sysfs = "TOVRA_SYSFS_ROOT=" + dir.path().string();
    const Said plain = tovra({"sensors"}, {sysfs});
    EXPECT_EQ(plain.status, 0);
    EXPECT_NE(plain.out.find("No sensors could be read"), std::string::npos) << plain.out;
    EXPECT_EQ(plain.err, "");
    const Said debug = tovra({"sensors"}, {sysfs, "TOVRA_DEBUG=1"});
    EXPECT_NE(debug.err, "");
}

// The history tells runs typed at a terminal from those the app started.
TEST_F(EntryText, HistoryRecordsWhereARunCameFrom) {
    for (const char* bundled : {"", "1"}) {
        put(".cache/someapp/blob", 8192);
        const std::vector<std::string> env = {std::string("TOVRA_BUNDLED=") + bundled};
        ASSERT_EQ(tovra({"clean", "--dry-run"}, env).status, 0);
        const Said apply = tovra(
            {"clean", "--apply-plan", (home / ".local/share/tovra/plans/cli-clean.json").string()},
            env);
        ASSERT_EQ(apply.status, 0) << apply.err;
    }
    const Said history = tovra({"history", "--json", "--limit", "10"});
    ASSERT_EQ(history.status, 0) << history.err;
    const auto doc = nlohmann::json::parse(history.out);
    // The dry runs are sessions of their own, "clean-dry-run".
    nlohmann::json applies = nlohmann::json::array();
    for (const auto& s : doc["sessions"])
        if (s["command"] == "clean")
            applies.push_back(s);
    ASSERT_EQ(applies.size(), 2u) << history.out;
    ASSERT_EQ(doc["sessions"].size(), 4u) << history.out;
    EXPECT_EQ(applies[0]["source"], "app");  // newest first
    EXPECT_EQ(applies[1]["source"], "cli");

    const Said text = tovra({"history"});
    EXPECT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find("  clean  "), std::string::npos) << text.out;
    EXPECT_NE(text.out.find(" items  completed  r_"), std::string::npos) << text.out;
}

// Names with U+2028, U+2029, <, > and & reach the event stream escaped, never as raw bytes that a
// reader could take for a line end or markup.
TEST_F(EntryText, EngineEventLinesEscapeLineSeparatorsAndMarkup) {
    put(".cache/odd\u2028name<&>\u2029/blob", 8192);
    const Said r = tovra({"clean", "--events", "--dry-run"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find("\u2028"), std::string::npos);
    EXPECT_EQ(r.out.find("\u2029"), std::string::npos);
    EXPECT_EQ(r.out.find('<'), std::string::npos);
    EXPECT_NE(r.out.find(R"("label":"odd\u2028name\u003c\u0026\u003e\u2029")"), std::string::npos)
        << r.out;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);)
        EXPECT_TRUE(nlohmann::json::accept(line)) << line;
}

}  // namespace
}  // namespace tovra::engine
