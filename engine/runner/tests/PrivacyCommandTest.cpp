// `tovra privacy` through the real engine and tool: the dry run, the apply with its close-app
// question, the tool's edits and the engine's own removals, and what the engine refuses.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "base/Process.h"
#include "base/tests/TempDir.h"
#include "engine/privacy/privacy/tests/BrowserProfiles.h"

namespace tovra::engine::privacy_command {
namespace {
namespace fs = std::filesystem;
namespace profiles = tovra::privacy::testing;

// Drives the engine as a separate process, the way a user or the app does, against a Chromium
// profile in a throwaway home. Most tests go in two steps: scanAndChoose() makes a real plan by a
// dry run and marks options in it, then engine() applies that plan. The tests read the outcome
// from the events, the exit status, the History command and the files themselves.
class PrivacyCommand : public ::testing::Test {
  protected:
    // The profile path is declared further down but is ready here, because all members are
    // initialised before the constructor's body runs.
    PrivacyCommand() { profiles::makeChromiumProfile(profile); }

    // Runs the engine script with args. Entries in extra override the default environment, and
    // input, when there is any, is what the engine reads as answers to its questions.
    base::RunResult engine(const std::vector<std::string>& args,
                           std::vector<std::string> extra = {}, const std::string& input = "") {
        base::RunOptions o;
        o.spawn.argv = {"/bin/bash", TOVRA_ENGINE_SCRIPT};
        o.spawn.argv.insert(o.spawn.argv.end(), args.begin(), args.end());
        // Home, state, cache, data and logs all point into the temporary folder, so a run neither
        // reads nor changes those of the person running the tests.
        std::vector<std::string> env = {"PATH=/usr/bin:/bin",
                                        "HOME=" + home.string(),
                                        "XDG_STATE_HOME=" + (dir.path() / "state").string(),
                                        "XDG_CACHE_HOME=" + (dir.path() / "cache").string(),
                                        "XDG_DATA_HOME=" + (dir.path() / "data").string(),
                                        "TOVRA_LOG_DIR=" + (dir.path() / "logs").string(),
                                        "TOVRA_TEST_MODE=1",
                                        "TOVRA_PRIVACY_RUNNING=",
                                        "TOVRA_DEFAULTS=/nonexistent"};
        // Replaces a default instead of adding a second entry of the same name. The name is cut
        // with its "=", so "TOVRA_TEST_MODE=0" removes "TOVRA_TEST_MODE=1" but no longer name that
        // begins alike. Each extra must contain "=": without one the name would be empty, match
        // every entry and clear the list.
        for (const auto& e : extra) {
            const std::string name = e.substr(0, e.find('=') + 1);
            std::erase_if(env, [&](const std::string& have) { return have.rfind(name, 0) == 0; });
            env.push_back(e);
        }
        o.spawn.environment = env;
        if (!input.empty()) {
            o.spawn.in = base::Stdio::pipe;
            o.input = input;
        }
        // Ends a run that hangs, for example on a question for which no answer was supplied.
        o.timeLimit = std::chrono::seconds(120);
        auto r = base::runProcess(o);
        EXPECT_TRUE(r.hasValue());
        // A failed start has already been recorded as a test failure, so an empty result is
        // returned and the caller can carry on.
        return r.hasValue() ? r.value() : base::RunResult{};
    }
    // Expects one JSON document on each line of output; any other text mixed into it makes parse
    // throw and the test fail.
    static std::vector<nlohmann::json> events(const std::string& out) {
        std::vector<nlohmann::json> lines;
        std::istringstream in(out);
        for (std::string line; std::getline(in, line);)
            lines.push_back(nlohmann::json::parse(line));
        return lines;
    }
    // Shortens each event to one line so that a whole run can be compared at once. A skipped event
    // with path "Chromium" and reason "busy:Chromium" becomes "skipped Chromium busy:Chromium".
    static std::vector<std::string> summary(const std::vector<nlohmann::json>& ev) {
        std::vector<std::string> out;
        for (const auto& e : ev) {
            std::string line = e["type"];
            // Only the last part of the path is used, since the temporary folder differs from run
            // to run. The type check is needed because get would throw on a path that is not a
            // string.
            if (e.contains("path") && e["path"].is_string())
                line += " " + fs::path(e["path"].get<std::string>()).filename().string();
            if (e.contains("to"))
                line += " " + e["to"].get<std::string>();
            if (e.contains("reason"))
                line += " " + e["reason"].get<std::string>();
            if (e["type"] == "need")
                line += " " + e["id"].get<std::string>();
            out.push_back(line);
        }
        return out;
    }
    // The entries History lists for one run.
    nlohmann::json historyOfRun(const std::string& run) {
        // Asks the engine itself rather than reading the log, so the check covers both what was
        // written and how History reads it.
        auto h = engine({"history", "--json", "--run", run});
        EXPECT_EQ(h.status.code, 0) << h.err;
        return h.status.code == 0 ? nlohmann::json::parse(h.out)["entries"] : nlohmann::json{};
    }
    // The dry run, then the app's selected plan with `ids`.
    fs::path scanAndChoose(const std::vector<std::string>& ids) {
        const fs::path plan = dir.path() / "privacy.json";
        auto r = engine({"privacy", "--events", "--dry-run", "--plan-out", plan.string()});
        EXPECT_EQ(r.status.code, 0) << r.err;
        // Everything except the selection stays as the engine wrote it, because the engine also
        // checks such fields as the run and the creation time when it applies the plan.
        auto doc = nlohmann::json::parse(base::readFile(plan));
        // Starts from an empty selection, so only the ids passed in are chosen, whatever the scan
        // put there.
        doc["selected"] = nlohmann::json::array();
        for (const auto& id : ids)
            doc["selected"].push_back({{"id", id}});
        const fs::path selected = dir.path() / "privacy-selected.json";
        base::writeFile(selected, doc.dump());
        return selected;
    }

    base::TempDir dir;
    fs::path home = dir.path() / "home";
    fs::path profile = home / ".config/chromium/Default";
};

TEST_F(PrivacyCommand, DryRunThenApplyInTheOrderTheAppExpects) {
    fs::create_directories(profile / "Sessions");
    base::writeFile(profile / "Sessions/Tabs_1", "tabs");
    const fs::path plan =
        scanAndChoose({"chromium.history", "chromium.cookies", "chromium.session"});
    auto r = engine({"privacy", "--events", "--apply-plan", plan.string()});
    EXPECT_EQ(r.status.code, 0) << r.err;
    const auto ev = events(r.out);
    // The order is part of the contract: edits come before deletions, and progress and summary
    // close the stream. Choosing the history alone accounts for two edits, History and Favicons.
    EXPECT_EQ(summary(ev), (std::vector<std::string>{
                               "section", "removed History edited", "removed Favicons edited",
                               "removed Cookies deleted", "removed Sessions deleted", "section_end",
                               "progress", "summary"}))
        << r.out;
    // Two edited databases, the cookie file and the Sessions folder, which counts as one item.
    EXPECT_EQ(ev.back()["items"], 2 + 1 + 1);
    // Counts the entries cleared, not files; History must report the same 9 further down.
    EXPECT_EQ(ev.back()["rows"], 9);
    // Progress counts the run's work: two edits and the three entries deleted.
    const auto& progress = ev[ev.size() - 2];
    EXPECT_EQ(progress["done"], 5) << progress.dump();
    EXPECT_EQ(progress["total"], 5) << progress.dump();
    // History tells what the summary told, edits included.
    auto h = engine({"history", "--json", "--limit", "1"});
    ASSERT_EQ(h.status.code, 0) << h.err;
    const auto session = nlohmann::json::parse(h.out)["sessions"][0];
    EXPECT_EQ(session["command"], "privacy");
    EXPECT_EQ(session["items"], 4) << session.dump();
    EXPECT_EQ(session["entries_cleared"], 9) << session.dump();
    // Edits are listed under "other" and deletions under "removed", so the two and two make up the
    // four items above.
    EXPECT_EQ(session["actions"]["other"], 2) << session.dump();
    EXPECT_EQ(session["actions"]["removed"], 2) << session.dump();
    EXPECT_FALSE(fs::exists(profile / "Cookies"));
    EXPECT_FALSE(fs::exists(profile / "Sessions"));
    // Two addresses must survive, so the history has to be cleared row by row; deleting the file
    // or emptying the table would fail here.
    EXPECT_EQ(profiles::query(profile / "History", "select url from urls order by url"),
              "http://site1.test/;http://site2.test/");
    // SQLite answers "ok" only when it finds no damage, so the edited file is still a sound
    // database.
    EXPECT_EQ(profiles::query(profile / "History", "pragma integrity_check"), "ok");
    // The form entries were not among the chosen options and must be left as they were.
    EXPECT_EQ(profiles::rows(profile / "Web Data", "autofill"), 2);
    // A successful apply keeps no backups.
    EXPECT_TRUE(fs::is_empty(dir.path() / "state/tovra/privacy"));
}

TEST_F(PrivacyCommand, OpenAppIsAskedAboutThenLeftAlone) {
    const fs::path plan = scanAndChoose({"chromium.cookies"});
    // The first answer makes the engine look again. The app still counts as open, so the same
    // question comes a second time, and the second answer gives up on it.
    auto r = engine({"privacy", "--events", "--apply-plan", plan.string()},
                    {"TOVRA_PRIVACY_RUNNING=chromium"},
                    R"({"answer":"retry","id":"privacy_chromium"})"
                    "\n"
                    R"({"answer":"skip","id":"privacy_chromium"})"
                    "\n");
    EXPECT_EQ(r.status.code, 0) << r.err;
    // The two questions come before the section begins, and the skipped line names the application
    // rather than a file.
    EXPECT_EQ(summary(events(r.out)),
              (std::vector<std::string>{"need privacy_chromium", "need privacy_chromium", "section",
                                        "skipped Chromium busy:Chromium", "section_end", "progress",
                                        "summary"}))
        << r.out;
    EXPECT_TRUE(fs::exists(profile / "Cookies"));
    // History shows what was left alone, and why.
    const auto entries = historyOfRun(events(r.out).back()["run"]);
    ASSERT_EQ(entries.size(), 1u) << entries.dump();
    EXPECT_EQ(entries[0]["action"], "SKIPPED");
    EXPECT_EQ(entries[0]["path"], "Chromium");
    // The detail joins the machine-readable reason from the event with a text for people.
    EXPECT_EQ(entries[0]["detail"], "busy:Chromium: app is open");
}

// An edit that fails is a failure in History as in the run's own summary, beside what the same
// run did remove.
TEST_F(PrivacyCommand, HistoryCountsFailuresAsTheSummaryDoes) {
    const fs::path plan = scanAndChoose({"chromium.history", "chromium.cookies"});
    // Overwritten only after the scan, so the plan was made from a valid database and the trouble
    // first shows during the apply.
    base::writeFile(profile / "History", std::string(8192, 'x'));  // no longer a database
    auto r = engine({"privacy", "--events", "--apply-plan", plan.string()});
    // A failed option does not fail the command: the rest is carried out and the failure is told
    // in the summary.
    EXPECT_EQ(r.status.code, 0) << r.err;
    const auto ev = events(r.out);
    ASSERT_EQ(ev.back()["type"], "summary");
    EXPECT_EQ(ev.back()["failed"], 1) << ev.back().dump();
    EXPECT_FALSE(fs::exists(profile / "Cookies"));
    // Each outcome names the option it came of, so the screen keeps what failed listed.
    std::map<std::string, std::string> outcome;
    // Outcomes are appended, so a second event for the same option would show up as a second word.
    // An event that names no option lands under "?" and breaks the comparison below.
    for (const auto& e : ev)
        if (e["type"] == "removed" || e["type"] == "skipped")
            outcome[e.value("item", "?")] += e["type"].get<std::string>() + " ";
    // In a good run the history option gives two removals. Here a single skip stands for the whole
    // option, with no separate outcome for Favicons.
    EXPECT_EQ(outcome, (std::map<std::string, std::string>{{"chromium.history", "skipped "},
                                                           {"chromium.cookies", "removed "}}))
        << r.out;
    auto h = engine({"history", "--json", "--limit", "1"});
    ASSERT_EQ(h.status.code, 0) << h.err;
    const auto session = nlohmann::json::parse(h.out)["sessions"][0];
    EXPECT_EQ(session["actions"]["failed"], 1) << session.dump();
    // Compared with the summary's own figure and not a fixed number, because the point is that the
    // two agree.
    EXPECT_EQ(session["actions"]["skipped"], ev.back()["skipped"]) << session.dump();
    EXPECT_EQ(session["actions"]["removed"], 1) << session.dump();
    bool failedHistory = false;
    const auto entries = historyOfRun(ev.back()["run"]);
    // One matching entry is enough. The slash after the profile path makes sure the entry is a
    // file inside the profile, and the detail passes on SQLite's own message.
    for (const auto& e : entries)
        failedHistory |= e["action"] == "FAILED" &&
                         e["path"].get<std::string>().rfind(profile.string() + "/", 0) == 0 &&
                         e["detail"] == "failed: file is not a database";
    EXPECT_TRUE(failedHistory) << entries.dump();
}

TEST_F(PrivacyCommand, DeletesNothingOutsideTheHomeOrThroughALink) {
    const fs::path outside = dir.path() / "outside";
    fs::create_directories(outside / "Sessions");
    base::writeFile(outside / "Sessions/Tabs_1", "keep me");
    // The profile's Sessions folder is a link that leads out of the home; the folder holding the
    // cookie file is a link to a folder outside too.
    fs::create_directory_symlink(outside / "Sessions", profile / "Sessions");
    // Through this link outside/Cookies looks like the cookie file of a second Chromium profile.
    const fs::path other = home / ".config/chromium/Profile 1";
    fs::create_directory_symlink(outside, other);
    base::writeFile(outside / "Cookies", "not yours");
    const fs::path plan = scanAndChoose({"chromium.session", "chromium.cookies"});
    auto r = engine({"privacy", "--events", "--apply-plan", plan.string()});
    EXPECT_EQ(r.status.code, 0) << r.err;
    EXPECT_TRUE(fs::exists(outside / "Sessions/Tabs_1"));
    EXPECT_TRUE(fs::exists(outside / "Cookies"));
    // The real profile's cookies must still go, so the links are refused singly and the plan is
    // not turned down as a whole.
    EXPECT_FALSE(fs::exists(profile / "Cookies"));
    // The refusal has to be visible in the events; leaving a link alone in silence would not do.
    EXPECT_NE(r.out.find(R"("reason":"protected")"), std::string::npos) << r.out;
}

TEST_F(PrivacyCommand, StaleFutureAndForeignPlansAreRefusedBeforeAnything) {
    const fs::path plan = scanAndChoose({"chromium.cookies"});
    auto doc = nlohmann::json::parse(base::readFile(plan));
    // Each case spoils one thing: a plan far too old, one dated in the future, one with another
    // run's id and one made for another command.
    const std::pair<std::string, std::string> cases[] = {
        {"createdAt", "2000-01-01T00:00:00Z"},
        {"createdAt", "2999-01-01T00:00:00Z"},
        {"run", "r_0000"},
        {"command", "clean"},
    };
    for (const auto& [key, value] : cases) {
        // A fresh copy for each case, so that exactly one field differs from the valid plan and
        // the refusal can only come from that field.
        auto changed = doc;
        changed[key] = value;
        base::writeFile(plan, changed.dump());
        auto r = engine({"privacy", "--events", "--apply-plan", plan.string()});
        // Status 2 sets a refused plan apart from a run that started, which ends with 0 even when
        // single options fail.
        EXPECT_EQ(r.status.code, 2) << key << "=" << value;
        EXPECT_EQ(r.err.rfind("plan refused: ", 0), 0u) << r.err;
        EXPECT_TRUE(fs::exists(profile / "Cookies"));
    }
}

// Like every apply, only a plan of the user's own that no one else may rewrite chooses what goes.
TEST_F(PrivacyCommand, PlansOthersMayWriteOrOwnAreRefused) {
    const fs::path plan = scanAndChoose({"chromium.cookies"});
    // Sets known permissions first, so the write bits added next are the only thing wrong with the
    // plan.
    fs::permissions(plan, fs::perms::owner_read | fs::perms::owner_write);
    fs::permissions(plan, fs::perms::group_write | fs::perms::others_write, fs::perm_options::add);
    auto r = engine({"privacy", "--events", "--apply-plan", plan.string()});
    EXPECT_EQ(r.status.code, 2);
    EXPECT_NE(r.err.find("plan file is not yours: " + plan.string()), std::string::npos) << r.err;
    EXPECT_TRUE(fs::exists(profile / "Cookies"));
    // Another user's plan, where the test may give it away.
    fs::permissions(plan, fs::perms::owner_read | fs::perms::owner_write);
    // Giving a file away takes root, so for other users this half does not run. Root can still
    // read the plan afterwards, so the refusal comes from its owner and not from a failed open.
    if (::geteuid() == 0 && ::chown(plan.c_str(), 65534, 65534) == 0) {
        r = engine({"privacy", "--events", "--apply-plan", plan.string()});
        EXPECT_EQ(r.status.code, 2);
        EXPECT_NE(r.err.find("plan file is not yours"), std::string::npos) << r.err;
        EXPECT_TRUE(fs::exists(profile / "Cookies"));
    }
}

// The variable that makes an app count as open is heeded only in test mode. With the mode off no
// question is asked, no answer is needed and the cookies are deleted as planned.
TEST_F(PrivacyCommand, TestHooksReachTheToolOnlyInATestRun) {
    const fs::path plan = scanAndChoose({"chromium.cookies"});
    auto r = engine({"privacy", "--events", "--apply-plan", plan.string()},
                    {"TOVRA_TEST_MODE=0", "TOVRA_PRIVACY_RUNNING=chromium"});
    EXPECT_EQ(r.status.code, 0) << r.err;
    EXPECT_EQ(r.out.find("\"need\""), std::string::npos);
    EXPECT_FALSE(fs::exists(profile / "Cookies"));
}

TEST_F(PrivacyCommand, PersonGetsTheTableAndAPlan) {
    // Without --events the output is meant for reading: a table with the preselected options
    // ticked, then the command that applies the plan.
    auto r = engine({"privacy", "--dry-run"});
    EXPECT_EQ(r.status.code, 0) << r.err;
    EXPECT_NE(r.out.find("Chromium\n  [x] History"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("To remove the ticked options: tovra privacy --apply-plan "),
              std::string::npos);
    // With --yes and no plan, the ticked options are applied directly.
    auto applied = engine({"privacy", "--yes"});
    EXPECT_EQ(applied.status.code, 0) << applied.err;
    EXPECT_NE(applied.out.find("cleaned " + (profile / "History").string()), std::string::npos)
        << applied.out;
    EXPECT_EQ(profiles::rows(profile / "History", "urls"), 2);
    // Cookies are not ticked by default, so a run that merely accepts the defaults must leave them
    // in place.
    EXPECT_TRUE(fs::exists(profile / "Cookies"));
}

}  // namespace
}  // namespace tovra::engine::privacy_command
