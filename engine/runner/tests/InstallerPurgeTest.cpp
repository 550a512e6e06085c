/*
 * Runs the installer and purge commands in-process against a throwaway home and checks what they
 * report, what they write and what they leave on disk. The usual path is a dry run, whose events
 * and plan file feed `select`, which writes a second plan holding the chosen items; `apply` then
 * carries out that second plan. The fixture shares a run counter, an interruption countdown and
 * one plan path per command between these steps, so a selection has to be made from the latest dry
 * run of its command. Results are checked against the event stream, snapshots of the home taken
 * before and after, and the operations log. Two small tests at the list parser and the age labels
 * need no home at all.
 */
#include "engine/runner/installer/Installer.h"
#include "engine/runner/purge/Purge.h"
#include "engine/runner/purge/ScanFolders.h"
#include "engine/runner/tests/BindMount.h"
#include "engine/runner/tests/FakeHomeEnv.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>

#include "base/AtomicFile.h"
#include "base/EngineLists.h"
#include "base/tests/ScopedEnv.h"
#include "base/tests/TempDir.h"
#include "engine/common/RemovedPaths.h"
#include "engine/runner/HistoryCommand.h"
#include "engine/runner/PlanFile.h"
#include "engine/runner/apply/ApplyCore.h"
#include "engine/runner/apply/ItemCommand.h"
#include "engine/runner/apply/RunRecord.h"
#include "platform/Paths.h"

namespace tovra::engine {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

// Serves both as the base for the files' ages and as the fixed clock handed to a command, so an
// age in days comes out the same on whatever day the tests run.
constexpr std::int64_t kNow = 1797465600;  // 2026-12-17T00:00:00Z
constexpr std::int64_t kDay = 86400;

// Every path under the home with what identifies it, links not followed.
std::map<std::string, std::string> homeSnapshot(const fs::path& home) {
    // Keyed by the path relative to the home, so two snapshots compare with a plain map equality.
    // The modification time is not part of the value: a rewrite in place that keeps the size goes
    // unnoticed here, which is why tests that care about content read the file back.
    std::map<std::string, std::string> out;
    // The iterator is used with its default options, which do not descend into links to folders; a
    // link is one entry and nothing behind it is recorded.
    for (auto it = fs::recursive_directory_iterator(home); it != fs::recursive_directory_iterator();
         ++it) {
        struct stat st {};
        ::lstat(it->path().c_str(), &st);
        // The inode tells a file from a new one of the same name and size. The size of a folder is
        // left blank because it may change when entries inside go, and a parent that merely lost a
        // child must still compare equal.
        out[fs::relative(it->path(), home).string()] =
            std::to_string(st.st_mode) + ":" + std::to_string(st.st_ino) + ":" +
            (S_ISDIR(st.st_mode) ? "" : std::to_string(st.st_size));
    }
    return out;
}

// A fake home with installer files and projects, their times set against a fixed clock.
class ItemHome : public ::testing::Test {
  protected:
    // Builds the tree that the expectations count on: four installer files in places the installer
    // looks at, and three projects with build folders. Beside them stand decoys that must not be
    // listed, such as a `build` folder with no project marker next to it and an AppImage under
    // `Applications`. Adding an entry here changes the expected events and counts of several
    // tests.
    void SetUp() override {
        env_.emplace(dir.path());
        home = env_->home;
        // path, bytes, age in days
        const std::tuple<const char*, std::size_t, int> files[] = {
            {"Downloads/new.deb", 3000, 2},
            {"Downloads/old/disk.ISO", 5000, 90},
            {"Downloads/notes.txt", 100, 90},
            {"Desktop/tool.AppImage", 2000, 40},
            {"setup.run", 1000, 31},
            {"Applications/kept.AppImage", 1000, 90},
            {"Documents/report.zip", 1000, 90},
            {"dev/web/package.json", 10, 100},
            {"dev/web/node_modules/left-pad/index.js", 4000, 100},
            {"dev/web/dist/app.js", 2000, 100},
            {"dev/rs/Cargo.toml", 10, 3},
            {"dev/rs/target/debug/rs", 8000, 3},
            {"dev/py/pyproject.toml", 10, 400},
            {"dev/py/__pycache__/m.pyc", 500, 400},
            {"dev/notaproject/build/out.o", 700, 400},
        };
        // Files come first and folders are dated afterwards, since creating a file or folder sets
        // the modification time of the folder that holds it to the present.
        for (const auto& [path, bytes, age] : files)
            put(path, std::string(bytes, 'x'), age);
        fs::create_directories(home / "dev/py/.tox");  // empty: listed only on request
        for (const char* folder :
             {"dev/web/node_modules/left-pad", "dev/web/node_modules", "dev/web/dist", "dev/web",
              "dev/rs/target/debug", "dev/rs/target", "dev/rs", "dev/py/__pycache__", "dev/py/.tox",
              "dev/py", "Downloads/old"}) {
            const std::string f = folder;
            // The folders of a project get the age of its files: 3 days for dev/rs, 400 for
            // dev/py, 100 for the rest.
            age(f, f.starts_with("dev/rs") ? 3 : f.starts_with("dev/py") ? 400 : 100);
        }
    }
    // Drops the environment while `dir` still exists, as `env_` was built on that folder.
    void TearDown() override { env_.reset(); }

    // Writes a file and dates it, making missing parents. Those parents keep the present time as
    // theirs, so a test that needs an old project has to call `age` on the folders after its last
    // `put`.
    void put(const std::string& rel, const std::string& content, int days) {
        fs::create_directories((home / rel).parent_path());
        base::writeFile(home / rel, content);
        age(rel, days);
    }
    // Sets access and modification time to the given number of days before kNow, less one more
    // hour. The hour keeps the age clear of the day boundary: for 2 days the difference is 176400
    // seconds, which divided by 86400 is 2 with a remainder, so it still counts as 2 whole days.
    void age(const std::string& rel, int days) {
        const timespec t{static_cast<time_t>(kNow - days * kDay - 3600), 0};
        const timespec times[2] = {t, t};
        // AT_SYMLINK_NOFOLLOW dates a link itself, not the file it leads to.
        ASSERT_EQ(::utimensat(AT_FDCWD, (home / rel).c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
    }

    // Runs one command with its events going to a file and returns them parsed, one per line. The
    // exit code comes back through `status`. A command name other than "purge" runs the installer.
    // With `fixedClock` the command takes kNow for the present; without it `ctx.clock` stays as
    // the context has it by default.
    std::vector<json> run(const std::string& command, const std::vector<std::string>& args,
                          int& status, bool fixedClock = false) {
        // The counter is raised here and used again for the run id below, so each run has its own
        // event file and id. The first run of a test is `r_bbbb1`, which the golden text spells
        // out.
        const fs::path out = dir.path() / ("events-" + std::to_string(++runs) + ".jsonl");
        const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        CommandContext ctx;
        ctx.out = fd;
        ctx.run = "r_" + std::string(4, 'b') + std::to_string(runs);
        ctx.engineVersion = "0.1.0";
        // Compares first and counts down after. Starting at 3, the first three calls give false,
        // the fourth gives true and the count moves on to -1, so later calls give false again.
        // Starting at -1 it moves away from zero and never hits it.
        ctx.interrupted = [this] { return interruptAfter-- == 0; };
        if (fixedClock)
            ctx.clock = [] { return kNow; };
        status = command == "purge" ? runPurge(args, ctx) : runInstaller(args, ctx);
        ::close(fd);
        // The file is read back after the descriptor is closed. Text after the last newline is not
        // looked at, and a line that is not valid JSON makes `json::parse` throw and so fails the
        // test.
        std::vector<json> events;
        const std::string text = base::readFile(out);
        std::size_t start = 0;
        for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
            events.push_back(json::parse(text.substr(start, nl - start)));
        return events;
    }
    // One fixed file per command: a second dry run of the same command writes to the same place,
    // while an installer and a purge plan can exist side by side.
    fs::path planFile(const std::string& command) const {
        return dir.path() / "plans" / (command + ".json");
    }
    // Extra arguments go after the fixed ones. Leave `fixedClock` off when the plan is to be
    // applied: the plan carries its creation time, `apply` runs without the fixed clock, and a
    // plan too old or too far ahead is refused.
    std::vector<json> dryRun(const std::string& command, int& status,
                             std::vector<std::string> extra = {}, bool fixedClock = false) {
        std::vector<std::string> args = {"--dry-run", "--plan-out", planFile(command).string()};
        args.insert(args.end(), extra.begin(), extra.end());
        return run(command, args, status, fixedClock);
    }
    // The app's rewrite: the chosen items by id and path, sorted by path, no section.
    fs::path select(const std::string& command, const std::vector<json>& events,
                    const std::function<bool(const json&)>& chosen,
                    std::vector<PlanEntry> extra = {}) {
        // Starts from the plan the dry run wrote, so the run id, creation time and engine version
        // stay as they were and just the selection is replaced. `extra` lets a test slip in
        // entries that no event backs.
        Plan plan = decodePlan(base::readFile(planFile(command)));
        plan.selected = std::move(extra);
        // The predicate is called once for each item event and not for others. Some callers rely
        // on this and collect the chosen paths inside it.
        for (const json& e : events)
            if (e["type"] == "item" && chosen(e))
                plan.selected.push_back({"", e["id"], e["path"]});
        std::sort(plan.selected.begin(), plan.selected.end(),
                  [](const PlanEntry& a, const PlanEntry& b) { return a.path < b.path; });
        // A separate file, so the dry run's own plan stays as written and `select` can be called
        // again on it.
        const fs::path file = dir.path() / "plans" / (command + "-selected.json");
        EXPECT_EQ(writePlan(file, plan), std::nullopt);
        return file;
    }
    // Carries out a plan file and returns its events. It uses the default clock, so the age of the
    // plan is judged by that.
    std::vector<json> apply(const std::string& command, const fs::path& plan, int& status) {
        return run(command, {"--apply-plan", plan.string()}, status);
    }

    // Holds the home and, beside it, the event files, plans and logs. Since those lie outside
    // `home`, they do not show up in a snapshot of it.
    base::TempDir dir;
    fs::path home;
    int runs = 0;
    // Set it after the dry run and right before the run to be stopped, because the countdown is
    // shared by every run of the fixture.
    long interruptAfter = -1;  // calls of `interrupted` before it turns true; -1 never
    std::optional<engine::testing::FakeHomeEnv> env_;
};

// The stream with the temporary folder as $HOME and what the file system decides (free space,
// allocated sizes, the machine) replaced by fixed words.
std::string golden(const std::vector<json>& events, const fs::path& home) {
    // Each event is taken by value, so the caller's events keep their real sizes for later checks.
    // A key is replaced just when it is present, and the JSON type keeps the order of keys, so a
    // missing, added or moved field still shows up as a difference.
    std::string out;
    for (json e : events) {
        for (const char* key : {"freeBytes", "arch", "bytes"})
            if (e.contains(key))
                e[key] = key;
        out += std::regex_replace(e.dump(), std::regex(home.string()), "$HOME") + "\n";
    }
    return out;
}

// Pins the complete event stream of an installer dry run, with a progress event before each item.
// Of the fixture's files four qualify, with `disk.ISO` showing that the case of the extension does
// not matter. The one aged 2 days is listed unticked, while those aged 31, 40 and 90 days are
// ticked.
TEST_F(ItemHome, InstallerDryRunEventsAndPlan) {
    int status = -1;
    const auto events = dryRun("installer", status, {}, true);
    ASSERT_EQ(status, 0);
    // An id is derived from the absolute path, which differs with each temporary folder, so the
    // expected ids are computed and not written out.
    auto id = [&](const std::string& rel) { return itemId("installer_", (home / rel).string()); };
    const std::string expected =
        R"({"v":1,"type":"start","ts":"2026-12-17T00:00:00Z","run":"r_bbbb1","command":"installer","dryRun":true,"platform":"linux","engineVersion":"0.1.0","arch":"arch","freeBytes":"freeBytes"}
{"v":1,"type":"section","ts":"2026-12-17T00:00:00Z","run":"r_bbbb1","id":"installers","title":"Installers","needsAdmin":false,"group":"user"}
{"v":1,"type":"progress","ts":"2026-12-17T00:00:00Z","run":"r_bbbb1","section":"installers","done":1,"current":"$HOME/Downloads/new.deb"}
{"v":1,"type":"item","ts":"2026-12-17T00:00:00Z","run":"r_bbbb1","section":"installers","id":")" +
        id("Downloads/new.deb") +
        R"(","label":"new.deb","sizeKnown":true,"count":1,"selectedByDefault":false,"selectable":true,"provisional":false,"risk":"safe","path":"$HOME/Downloads/new.deb","bytes":"bytes","source":"downloads","ageDays":2}
{"v":1,"type":"progress","ts":"2026-12-17T00:00:00Z","run":"r_bbbb1","section":"installers","done":2,"current":"$HOME/Downloads/old/disk.ISO"}
{"v":1,"type":"item","ts":"2026-12-17T00:00:00Z","run":"r_bbbb1","section":"installers","id":")" +
        id("Downloads/old/disk.ISO") +
        R"(","label":"disk.ISO","sizeKnown":true,"count":1,"selectedByDefault":true,"selectable":true,"provisional":false,"risk":"safe","path":"$HOME/Downloads/old/disk.ISO","bytes":"bytes","source":"downloads","ageDays":90}
{"v":1,"type":"progress","ts":"2026-12-17T00:00:00Z","run":"r_bbbb1","section":"installers","done":3,"current":"$HOME/Desktop/tool.AppImage"}
{"v":1,"type":"item","ts":"2026-12-17T00:00:00Z","run":"r_bbbb1","section":"installers","id":")" +
        id("Desktop/tool.AppImage") +
        R"(","label":"tool.AppImage","sizeKnown":true,"count":1,"selectedByDefault":true,"selectable":true,"provisional":false,"risk":"safe","path":"$HOME/Desktop/tool.AppImage","bytes":"bytes","source":"desktop","ageDays":40}
{"v":1,"type":"progress","ts":"2026-12-17T00:00:00Z","run":"r_bbbb1","section":"installers","done":4,"current":"$HOME/setup.run"}
{"v":1,"type":"item","ts":"2026-12-17T00:00:00Z","run":"r_bbbb1","section":"installers","id":")" +
        id("setup.run") +
        R"(","label":"setup.run","sizeKnown":true,"count":1,"selectedByDefault":true,"selectable":true,"provisional":false,"risk":"safe","path":"$HOME/setup.run","bytes":"bytes","source":"home","ageDays":31}
{"v":1,"type":"section_end","ts":"2026-12-17T00:00:00Z","run":"r_bbbb1","id":"installers"}
{"v":1,"type":"summary","ts":"2026-12-17T00:00:00Z","run":"r_bbbb1","bytes":"bytes","items":4,"skipped":0,"failed":0,"partial":false,"cancelled":false,"planFile":")" +
        planFile("installer").string() + "\"}\n";
    // The plan path in the summary is compared literally: it lies outside the home, so `golden`
    // does not rewrite it.
    EXPECT_EQ(golden(events, home), expected);
    // Sizes are what the files take on disk.
    struct stat st {};
    ASSERT_EQ(::lstat((home / "Downloads/old/disk.ISO").c_str(), &st), 0);
    // Event 5 is `disk.ISO`: start and section are 0 and 1, then progress and item alternate,
    // which puts `new.deb` at 3 and this one at 5. On Linux `st_blocks` counts units of 512 bytes
    // whatever the block size of the file system.
    EXPECT_EQ(events[5]["bytes"], st.st_blocks * 512);

    // The plan holds the default selection, by path, for a person to apply as it stands.
    const Plan plan = decodePlan(base::readFile(planFile("installer")));
    EXPECT_EQ(plan.command, "installer");
    EXPECT_EQ(plan.run, "r_bbbb1");
    EXPECT_EQ(plan.createdAt, "2026-12-17T00:00:00Z");
    // Three of the four listed items: `new.deb` is left out because it was not ticked by default.
    // The order is by path and so differs from the order of the events, where the Downloads come
    // before the Desktop.
    EXPECT_EQ(plan.selected,
              (std::vector<PlanEntry>{
                  {"", id("Desktop/tool.AppImage"), (home / "Desktop/tool.AppImage").string()},
                  {"", id("Downloads/old/disk.ISO"), (home / "Downloads/old/disk.ISO").string()},
                  {"", id("setup.run"), (home / "setup.run").string()}}));
}

// Checks the items of a purge dry run field by field, then that the empty `.tox` turns up once
// empty folders are asked for.
TEST_F(ItemHome, PurgeDryRunEventsAndIncludeEmpty) {
    int status = -1;
    const auto events = dryRun("purge", status, {}, true);
    ASSERT_EQ(status, 0);
    std::string items;
    for (const json& e : events) {
        if (e["type"] != "item")
            continue;
        // The id and the fields that vary from run to run are taken out below, so the id is
        // checked here on its own against the path it is derived from.
        EXPECT_EQ(e["id"], itemId("project_", e["path"]));
        json f = e;
        for (const char* key : {"v", "ts", "run", "id", "bytes"})
            f.erase(key);
        items += std::regex_replace(f.dump(), std::regex(home.string()), "$HOME") + "\n";
    }
    // Projects in name order; a marker-less folder's build folder is not a project's; target
    // only beside Cargo.toml; dist for review; a project changed three days ago is recent.
    EXPECT_EQ(
        items,
        R"({"type":"item","section":"projects","label":"__pycache__","sizeKnown":true,"count":1,"selectedByDefault":true,"selectable":true,"provisional":false,"risk":"safe","path":"$HOME/dev/py/__pycache__","project":"~/dev/py","ageLabel":"1y","recent":false,"cloud":false}
{"type":"item","section":"projects","label":"target","sizeKnown":true,"count":1,"selectedByDefault":false,"selectable":true,"provisional":false,"risk":"safe","path":"$HOME/dev/rs/target","project":"~/dev/rs","ageLabel":"<4d","recent":true,"cloud":false}
{"type":"item","section":"projects","label":"dist","sizeKnown":true,"count":1,"selectedByDefault":false,"selectable":true,"provisional":false,"risk":"review","path":"$HOME/dev/web/dist","project":"~/dev/web","ageLabel":"3mo","recent":false,"cloud":false}
{"type":"item","section":"projects","label":"node_modules","sizeKnown":true,"count":1,"selectedByDefault":true,"selectable":true,"provisional":false,"risk":"safe","path":"$HOME/dev/web/node_modules","project":"~/dev/web","ageLabel":"3mo","recent":false,"cloud":false}
)");
    EXPECT_EQ(events.front()["command"], "purge");
    EXPECT_EQ(events.back()["type"], "summary");
    // The empty `dev/py/.tox` is not among these four.
    EXPECT_EQ(events.back()["items"], 4);

    // The same home scanned again with one more flag: the four items from before and `.tox` make
    // five.
    const auto withEmpty = dryRun("purge", status, {"--include-empty"}, true);
    ASSERT_EQ(status, 0);
    std::vector<std::string> paths;
    for (const json& e : withEmpty)
        if (e["type"] == "item")
            paths.push_back(e["path"]);
    EXPECT_NE(std::find(paths.begin(), paths.end(), (home / "dev/py/.tox").string()), paths.end());
    EXPECT_EQ(paths.size(), 5u);
}

// The build folder whose engine the `tovra` command runs (linked from a folder on PATH) is listed
// unticked and marked: deleting it would leave the command dangling. Other build folders are not.
TEST_F(ItemHome, PurgeMarksTheBuildFolderTheTovraCommandRunsFrom) {
    // Mimics a build tree with an installed engine inside. The command link will point to a script
    // several levels below `build`, so the marking has to recognise a target anywhere under the
    // listed folder and not just the folder itself.
    const fs::path engine = home / "dev/tovra/build/release/share/tovra/engine";
    put("dev/tovra/CMakeLists.txt", "x", 100);
    // The script's real text is copied in, so what the link leads to is the actual command and not
    // filler.
    put("dev/tovra/build/release/share/tovra/engine/tovra", base::readFile(TOVRA_ENGINE_SCRIPT),
        100);
    put("dev/tovra/build/release/share/tovra/engine/bin/tovra-engine", std::string(3000, 'x'), 100);
    // A second project of the same kind and age, differing in that no command leads into it. It
    // shows that the marking, and not the age or the name `build`, is what unticks the first one.
    put("dev/other/CMakeLists.txt", "x", 100);
    put("dev/other/build/out.o", std::string(3000, 'x'), 100);
    for (const char* folder :
         {"dev/tovra/build/release/share/tovra/engine/bin",
          "dev/tovra/build/release/share/tovra/engine", "dev/tovra/build/release/share/tovra",
          "dev/tovra/build/release/share", "dev/tovra/build/release", "dev/tovra/build",
          "dev/tovra", "dev/other/build", "dev/other"})
        age(folder, 100);
    const fs::path bin = dir.path() / "bin";
    fs::create_directories(bin);
    fs::create_symlink(engine / "tovra", bin / "tovra");
    const char* saved = std::getenv("PATH");
    // Copied into a string at once, since the pointer from `getenv` may no longer be valid after
    // `setenv` has changed the variable. PATH is put back before the first assertion on the
    // result, so a failed one cannot leave the changed value to later tests.
    const std::string path = saved ? saved : "";
    ::setenv("PATH", (bin.string() + ":/usr/bin:/bin").c_str(), 1);
    int status = -1;
    const auto events = dryRun("purge", status, {}, true);
    ::setenv("PATH", path.c_str(), 1);
    ASSERT_EQ(status, 0);
    std::map<std::string, json> items;
    for (const json& e : events)
        if (e["type"] == "item")
            items[e["path"]] = e;
    // Items are looked up by full path because both build folders carry the same label.
    const json linked = items[(home / "dev/tovra/build").string()];
    EXPECT_TRUE(linked.value("tovraCommand", false)) << linked;
    EXPECT_EQ(linked["selectedByDefault"], false);
    const json other = items[(home / "dev/other/build").string()];
    // For an ordinary folder the key must be absent, not merely false.
    EXPECT_FALSE(other.contains("tovraCommand")) << other;
    EXPECT_EQ(other["selectedByDefault"], true);
}

// A Python project is known by any of the files pip, setuptools and pipenv keep at its top,
// and its virtual environment is listed for review.
TEST_F(ItemHome, PurgeKnowsPythonProjectsByTheirUsualFiles) {
    // Each marker gets a project folder of its own with no other marker in it, so each has to be
    // enough by itself.
    const char* const markers[] = {"requirements.txt", "setup.py", "setup.cfg", "Pipfile"};
    for (const char* marker : markers) {
        const std::string project = std::string("dev/p-") + marker;
        put(project + "/" + marker, "x", 100);
        put(project + "/.venv/bin/python", std::string(3000, 'x'), 100);
        // From here the folders are dated again, after the files in them were made, or the project
        // would look freshly changed.
        age(project + "/.venv/bin", 100);
        age(project + "/.venv", 100);
        age(project, 100);
    }
    int status = -1;
    const auto events = dryRun("purge", status, {}, true);
    ASSERT_EQ(status, 0);
    for (const char* marker : markers) {
        const std::string venv = (home / "dev" / (std::string("p-") + marker) / ".venv").string();
        const auto it = std::find_if(events.begin(), events.end(), [&](const json& e) {
            return e["type"] == "item" && e["path"] == venv;
        });
        // Checked before the iterator is used; a marker that is not recognised ends the test here
        // with its name.
        ASSERT_NE(it, events.end()) << marker;
        EXPECT_EQ((*it)["risk"], "review") << marker;
        EXPECT_EQ((*it)["selectedByDefault"], false) << marker;
    }
}

// The scan folders come from purge-paths.list: the defaults while it holds no entry, its own
// entries otherwise; an entry with a control character refuses the run before any scan.
TEST_F(ItemHome, PurgeScanFoldersFromTheList) {
    // The same place the purge command reads its list from. Nothing creates it for the test, hence
    // the folder made next.
    const fs::path list = platform::appSupportDir() / "purge-paths.list";
    fs::create_directories(list.parent_path());
    fs::create_directories(home / "elsewhere/app/node_modules/x");
    put("elsewhere/app/package.json", "{}", 100);
    put("elsewhere/app/node_modules/x/i.js", "x", 100);
    age("elsewhere/app", 100);
    // `projects` has one entry per listed build folder, not per project: dev/web appears twice for
    // its `dist` and `node_modules`, and dev/py once because its `.tox` is empty.
    struct Case {
        const char* what;
        std::optional<std::string> content;
        int status;
        std::vector<std::string> projects;  // relative to the home
    };
    const Case cases[] = {
        {"no file: the defaults", std::nullopt, 0, {"dev/py", "dev/rs", "dev/web", "dev/web"}},
        {"header only: the defaults",
         "# Tovra scan folders for Projects (one per line, ~ allowed).\n# Delete all folders to "
         "use the defaults.\n",
         0,
         {"dev/py", "dev/rs", "dev/web", "dev/web"}},
        {"own entries, CR LF, blanks", "  ~/elsewhere \r\n\r\n# ~/dev\r\n", 0, {"elsewhere/app"}},
        {"control character", "~/elsewhere\n~/dev\x01/x\n", 2, {}},
    };
    for (const Case& c : cases) {
        // Every case starts without the file, so nothing of the previous case is left and the
        // first case really runs with no list. Removing a file that does not exist is not an
        // error.
        fs::remove(list);
        if (c.content)
            base::writeFile(list, *c.content);
        int status = -1;
        const auto events = dryRun("purge", status);
        EXPECT_EQ(status, c.status) << c.what;
        std::vector<std::string> projects;
        // The parent of a build folder is its project: `dev/web/dist` becomes `dev/web`.
        for (const json& e : events)
            if (e["type"] == "item")
                projects.push_back(fs::relative(fs::path(e["path"].get<std::string>()), home)
                                       .parent_path()
                                       .string());
        EXPECT_EQ(projects, c.projects) << c.what;
        if (c.status == 2) {
            ASSERT_EQ(events.size(), 1u) << c.what;
            EXPECT_EQ(events[0]["message"],
                      "purge-paths.list line 2 holds a control character; fix or reset it in "
                      "Settings");
        }
    }
}

// The defaults are where Linux developers keep their work, in either letter case; a default
// folder that is another's link (or the same folder on a file system that ignores case) gives
// its build folders once.
TEST_F(ItemHome, PurgeDefaultsLookInTheLinuxFoldersOnce) {
    // Lower-case folders; together with the fixture's `dev` they cover five of the default places.
    for (const char* project : {"src/tool", "git/site", "projects/app", "workspace/svc"}) {
        fs::create_directories(home / project / "node_modules/x");
        put(std::string(project) + "/package.json", "{}", 100);
        put(std::string(project) + "/node_modules/x/i.js", "x", 100);
    }
    // `Projects` and `projects` now lead to the same folder. Without the check for this,
    // `projects/app/node_modules` would be found by two names.
    fs::create_directory_symlink(home / "projects", home / "Projects");
    int status = -1;
    const auto events = dryRun("purge", status);
    ASSERT_EQ(status, 0);
    std::vector<std::string> found;
    // Filtering by label leaves out the fixture's other build folders, so the comparison is about
    // places and not kinds. The result is sorted since the scan order is not what is being tested.
    for (const json& e : events)
        if (e["type"] == "item" && e["label"] == "node_modules")
            found.push_back(fs::relative(fs::path(e["path"].get<std::string>()), home).string());
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{"dev/web/node_modules", "git/site/node_modules",
                                               "projects/app/node_modules", "src/tool/node_modules",
                                               "workspace/svc/node_modules"}));
}

// Feeds list texts straight to the parser with `/h` as the home. It expects either the folders in
// order of first appearance or, for a refused text, an error and no folders.
TEST(PurgeList, ReadsLinesAsTheAppDoes) {
    struct Case {
        const char* text;
        std::vector<std::string> folders;
        bool refused;
    };
    // In order: `~` alone is the home and a trailing slash is dropped; the Unicode line breaks
    // U+0085, U+2028 and U+2029 end a line just as CR, vertical tab and form feed do; blanks
    // around an entry are trimmed, a `#` counts as a comment just at the start, and a repeated
    // entry is kept once. Relative paths and `~other` are skipped without an error. A tab inside
    // an entry, an escape character and a byte that is not UTF-8 refuse the text.
    const Case cases[] = {
        {"~\n~/a\n/abs/b/\n", {"/h", "/h/a", "/abs/b"}, false},
        {"~/a\xC2\x85~/b\xE2\x80\xA8~/c\xE2\x80\xA9~/d\v~/e\f~/f\r~/g",
         {"/h/a", "/h/b", "/h/c", "/h/d", "/h/e", "/h/f", "/h/g"},
         false},
        {"\t~/a # not a comment \n  #~/b\n~/a # not a comment\n", {"/h/a # not a comment"}, false},
        {"relative\n~other/x\n~/kept\n", {"/h/kept"}, false},
        {"~/a\tb\n", {}, true},
        {"~/a\x1b[31m\n", {}, true},
        {"\xff\n", {}, true},
    };
    for (const Case& c : cases) {
        const ScanFolders s = parseScanFolders(std::string_view(c.text), "/h");
        EXPECT_EQ(s.folders, c.folders) << c.text;
        EXPECT_EQ(!s.error.empty(), c.refused) << c.text;
    }
    // No list at all is different from a refused one: it gives the built-in folders.
    EXPECT_EQ(parseScanFolders(std::nullopt, "/h").folders.size(),
              base::engine_lists::purgeDefaults.size());
}

// Fixes the steps of the label. Below 7 days it is an upper bound, whole days plus one, so 6 days
// give "<7d"; from 7 to 59 days it is the day count. From 60 days on it counts months of 30 days,
// so 364 / 30 gives "12mo", and from 365 days years, so 800 / 365 gives "2y". A time in the
// future, here -5 seconds, reads as the youngest.
TEST(PurgeList, AgeLabels) {
    const std::pair<std::int64_t, const char*> cases[] = {
        {-5, "<1d"},        {kDay - 1, "<1d"},  {kDay, "<2d"},      {6 * kDay, "<7d"},
        {7 * kDay, "7d"},   {59 * kDay, "59d"}, {60 * kDay, "2mo"}, {364 * kDay, "12mo"},
        {365 * kDay, "1y"}, {800 * kDay, "2y"},
    };
    for (const auto& [seconds, label] : cases)
        EXPECT_EQ(projectAgeLabel(seconds), label) << seconds;
}

// The apply removes exactly what the selected plan names and the dry run listed: nothing the
// plan alone names, nothing not selected.
TEST_F(ItemHome, ApplyRemovesExactlyTheSelectedIntersection) {
    // Looks like an installer by name and age but lies in a folder that the installer does not
    // search.
    put("Documents/precious.iso", "precious", 90);
    for (const std::string command : {"installer", "purge"}) {
        // The two commands run one after the other on the same home, so purge starts from what the
        // installer left.
        int status = -1;
        const auto events = dryRun(command, status);
        ASSERT_EQ(status, 0) << command;
        // Taken after the dry run, so the comparison later covers the apply alone.
        const auto before = homeSnapshot(home);
        const std::string precious = (home / "Documents/precious.iso").string();
        // Filled by the predicate below while `select` goes through the events. The endings fit
        // both commands: the installer's events match the first two, purge's the last two.
        std::vector<std::string> chosen;
        const fs::path plan = select(
            command, events,
            [&](const json& e) {
                const std::string path = e["path"];
                const bool take = path.ends_with("disk.ISO") || path.ends_with("setup.run") ||
                                  path.ends_with("node_modules") || path.ends_with("target");
                if (take)
                    chosen.push_back(path);
                return take;
            },
            {{"", itemId(command == "purge" ? "project_" : "installer_", precious), precious},
             {"", "made_up", (home / "Desktop/tool.AppImage").string()}});
        // Besides the chosen items the plan carries two foreign entries: an unlisted file under
        // the id its path would really have, and a path under an id that no scan gave. A
        // well-formed id must not be enough, nor a path to a file that exists.
        const auto result = apply(command, plan, status);
        ASSERT_EQ(status, 0) << command;
        // Removed: each chosen path and everything in it, and nothing else.
        auto expected = before;
        // Computes what the home must look like by taking the chosen trees out of the old
        // snapshot. The rest has to match down to the inode, so a file replaced by an equal one
        // would also fail.
        for (const std::string& path : chosen)
            std::erase_if(expected,
                          [&](const auto& kv) { return within((home / kv.first).string(), path); });
        EXPECT_EQ(homeSnapshot(home), expected) << command;
        std::vector<std::string> removed, notInPreview;
        for (const json& e : result) {
            if (e["type"] == "removed")
                removed.push_back(e["path"]);
            if (e["type"] == "skipped" && e["reason"] == "not_in_preview")
                notInPreview.push_back(e["path"]);
        }
        // The events are compared without being sorted themselves, so this also demands that the
        // removals follow the order of the plan, which is by path.
        std::sort(chosen.begin(), chosen.end());
        EXPECT_EQ(removed, chosen) << command;
        EXPECT_EQ(notInPreview.size(), 2u) << command;
        // The history lists the run, each removal a line.
        const HistoryResult h = history({"--json", "--run", result.back()["run"]},
                                        (dir.path() / "logs/operations.log").string());
        ASSERT_EQ(h.status, 0) << h.err;
        const json doc = json::parse(h.out);
        EXPECT_EQ(doc["command"], command);
        std::vector<std::string> logged;
        for (const json& e : doc["entries"])
            if (e["action"] == "REMOVED")
                logged.push_back(e["path"]);
        EXPECT_EQ(logged, chosen) << h.out;
        EXPECT_EQ(result.back()["type"], "summary");
        EXPECT_FALSE(result.back()["cancelled"].get<bool>());
    }
    EXPECT_EQ(base::readFile(home / "Documents/precious.iso"), "precious");
}

// The installer's record is believed only as far as its dry run could have written it: a file
// it never looks at (too deep, in a hidden folder, not an installer, below the top of the home)
// stays, whatever the record says.
// Once the disk analyzer keeps sizes (its folder exists), what an apply removed is noted for it,
// top by top, so that it measures those folders again.
TEST_F(ItemHome, RemovalsAreNotedForTheDiskAnalyzer) {
    base::ScopedEnv cacheDir("TOVRA_CACHE_DIR", std::nullopt);
    // Makes the folder but not the file in it: the folder's existence is what turns the noting on.
    fs::create_directories(removedPathsFile().parent_path());
    int status = -1;
    const auto events = dryRun("purge", status);
    ASSERT_EQ(status, 0);
    std::vector<std::string> chosen;
    const fs::path plan = select("purge", events, [&](const json& e) {
        const std::string path = e["path"];
        if (path.ends_with("node_modules") || path.ends_with("target"))
            chosen.push_back(path);
        return path.ends_with("node_modules") || path.ends_with("target");
    });
    // Guards the comparison at the end, which two empty lists would pass.
    ASSERT_EQ(chosen.size(), 2u);
    apply("purge", plan, status);
    ASSERT_EQ(status, 0);
    std::vector<std::string> noted = takeRemovedPaths();
    // Both sides are sorted, so the order of the notes does not matter. Equality also means one
    // note per removed folder and none for the files inside it.
    std::sort(noted.begin(), noted.end());
    std::sort(chosen.begin(), chosen.end());
    EXPECT_EQ(noted, chosen);
}

TEST_F(ItemHome, InstallerRecordNamingOtherFilesRemovesNothingThere) {
    // One path for each limit: a hidden folder with a file that is no installer, too many levels
    // under Downloads, a hidden folder under Downloads, a wrong kind on the Desktop, and an
    // archive that is not directly in the home.
    const std::string forged[] = {".ssh/id_ed25519", "Downloads/a/b/c/d/e/deep.iso",
                                  "Downloads/.hidden/tool.run", "Desktop/notes.txt",
                                  "Documents/thesis.zip"};
    for (const std::string& rel : forged)
        put(rel, "precious", 90);
    int status = -1;
    dryRun("installer", status);
    ASSERT_EQ(status, 0);
    Plan plan = decodePlan(base::readFile(planFile("installer")));
    // The record saved by the real dry run is extended below, so the plan's run id leads to a
    // record that loads normally.
    Record record = *loadRecord(plan.run, nullptr, "installer");
    plan.selected.clear();
    for (const std::string& rel : forged) {
        const fs::path path = home / rel;
        // Each from the place whose depth or kind would have to admit it.
        const fs::path base = rel.starts_with("Downloads") ? home / "Downloads"
                              : rel.starts_with("Desktop") ? home / "Desktop"
                                                           : home;
        // The entry is filled from the file's true state. Nothing in it disagrees with the disk,
        // so a refusal cannot come from the check for changed files and must come from where or
        // what the file is.
        struct stat st {};
        ASSERT_EQ(::lstat(path.c_str(), &st), 0);
        RecordGroup g;
        g.section = "installers";
        // The count of groups grows with each one added, which gives every forged group a
        // different id.
        g.id = "forged_" + std::to_string(record.groups.size());
        g.root = path.string();
        g.tops.push_back({base.string(), path.string(), st.st_mtime});
        g.entries.push_back(recordEntryOf(path.string(), st, 0));
        // The same id and path go into plan and record, so the entry gets past the comparison with
        // the preview and reaches the later check.
        plan.selected.push_back({"", g.id, path.string()});
        record.groups.push_back(std::move(g));
    }
    ASSERT_TRUE(saveRecord(plan.run, record, "installer"));
    const fs::path file = dir.path() / "plans/installer-selected.json";
    ASSERT_EQ(writePlan(file, plan), std::nullopt);
    const auto result = apply("installer", file, status);
    EXPECT_EQ(status, 0);
    for (const std::string& rel : forged)
        EXPECT_EQ(base::readFile(home / rel), "precious") << rel;
    int refused = 0;
    for (const json& e : result)
        refused += e["type"] == "skipped" && e["reason"] == "protected";
    // All five must be reported as protected. Together with the status of 0 this shows that a
    // refused entry is skipped and does not fail the run.
    EXPECT_EQ(refused, static_cast<int>(std::size(forged)));
}

// Plans refused before anything is removed: too old, dated ahead, for another command, of an
// unknown run, changed by someone else.
TEST_F(ItemHome, StaleFutureAndForeignPlansRemoveNothing) {
    int status = -1;
    const auto events = dryRun("installer", status);
    ASSERT_EQ(status, 0);
    // Selects everything listed, so a plan wrongly accepted would show up at once in the snapshot.
    const fs::path selected = select("installer", events, [](const json&) { return true; });
    const Plan good = decodePlan(base::readFile(selected));
    // Gives the good plan another creation time, counted from the real clock because `apply`
    // judges it by that. Negative seconds make the plan older.
    const auto shifted = [&](long long seconds) {
        Plan p = good;
        p.createdAt = planTime(std::chrono::system_clock::now() + std::chrono::seconds(seconds));
        return p;
    };
    struct Case {
        const char* what;
        Plan plan;
        std::string refusal;
    };
    // Each copy differs from the good plan in one field, so the refusal can be put down to that
    // field.
    Plan otherCommand = good, unknownRun = good, otherVersion = good;
    otherCommand.command = "purge";
    unknownRun.run = "r_0123";
    otherVersion.engineVersion = "0.0.9";
    // A plan 901 seconds old is refused. One 90 seconds ahead is refused too, while one 30 seconds
    // ahead is taken at the end of the test, so the lead that is tolerated lies between these. The
    // 90 shrinks by the time the earlier case takes.
    const Case cases[] = {
        {"too old", shifted(-901), "plan is older than allowed, scan again"},
        {"ahead of the clock", shifted(90), "plan is older than allowed, scan again"},
        {"another command", otherCommand, "plan is for another command"},
        {"unknown run", unknownRun, "no scan for this run; scan again"},
        {"another engine", otherVersion, "plan is from another engine version"},
    };
    const auto before = homeSnapshot(home);
    for (const Case& c : cases) {
        ASSERT_EQ(writePlan(selected, c.plan), std::nullopt);
        const auto result = apply("installer", selected, status);
        EXPECT_EQ(status, 2) << c.what;
        // The refusal is the sole event: the run stops before it announces a start.
        ASSERT_EQ(result.size(), 1u) << c.what;
        EXPECT_EQ(result[0]["message"], c.refusal) << c.what;
        EXPECT_EQ(homeSnapshot(home), before) << c.what;
    }
    // The content is the good plan again, so the one thing wrong is that other users may write to
    // the file.
    ASSERT_EQ(writePlan(selected, good), std::nullopt);
    fs::permissions(selected, fs::perms::others_write, fs::perm_options::add);
    apply("installer", selected, status);
    EXPECT_EQ(status, 2);
    EXPECT_EQ(homeSnapshot(home), before);
    // A plan a few seconds ahead (clocks of app and engine differ a little) is taken.
    ASSERT_EQ(writePlan(selected, shifted(30)), std::nullopt);
    // The path is the one that was writable by others a moment ago, so this also relies on
    // `writePlan` leaving a file with acceptable permissions.
    apply("installer", selected, status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(homeSnapshot(home), before);
}

// Files and folders swapped for links between the dry run and the apply: what the links lead to
// stays, and the swapped entries are reported changed.
TEST_F(ItemHome, SymlinkSwapsAreRefused) {
    // Lies beside the home, so a removal that followed a link would hit files the scan never saw.
    const fs::path outside = dir.path() / "outside";
    fs::create_directories(outside / "left-pad");
    base::writeFile(outside / "left-pad/index.js", "mine");
    base::writeFile(outside / "disk.ISO", "mine too");
    int status = -1;
    // Both dry runs come before the swaps, so the two records describe the tree as it was.
    const auto installers = dryRun("installer", status);
    const auto projects = dryRun("purge", status);
    // Three levels of swap: a listed file itself, a folder inside a listed build folder, and a
    // build folder as a whole. The real `target` is renamed and not deleted, so its content can be
    // checked afterwards too.
    fs::remove(home / "Downloads/old/disk.ISO");
    fs::create_symlink(outside / "disk.ISO", home / "Downloads/old/disk.ISO");
    fs::remove_all(home / "dev/web/node_modules/left-pad");
    fs::create_symlink(outside / "left-pad", home / "dev/web/node_modules/left-pad");
    fs::rename(home / "dev/rs/target", home / "dev/rs/target.real");
    fs::create_symlink(outside, home / "dev/rs/target");

    // Serves both commands; an ending that one of them does not list simply matches nothing there.
    auto pick = [](const json& e) {
        const std::string p = e["path"];
        return p.ends_with("disk.ISO") || p.ends_with("node_modules") || p.ends_with("target");
    };
    std::vector<json> results = apply("installer", select("installer", installers, pick), status);
    EXPECT_EQ(status, 0);
    const auto purged = apply("purge", select("purge", projects, pick), status);
    EXPECT_EQ(status, 0);
    results.insert(results.end(), purged.begin(), purged.end());
    EXPECT_EQ(base::readFile(outside / "left-pad/index.js"), "mine");
    EXPECT_EQ(base::readFile(outside / "disk.ISO"), "mine too");
    EXPECT_TRUE(fs::exists(home / "dev/rs/target.real/debug/rs"));
    std::set<std::string> changed;
    for (const json& e : results) {
        // Not even `node_modules` may count as removed, since the link inside it has to stay.
        EXPECT_NE(e["type"], "removed") << e.dump();
        // Strips the home and the slash after it, leaving a path relative to the home.
        if (e["type"] == "skipped" && e["reason"] == "changed")
            changed.insert(e["path"].get<std::string>().substr(home.string().size() + 1));
    }
    EXPECT_TRUE(changed.count("Downloads/old/disk.ISO"));
    // The changed entry is reported by the path the scan had listed, a file that now would be
    // reached through the link.
    EXPECT_TRUE(changed.count("dev/web/node_modules/left-pad/index.js"));
    EXPECT_TRUE(changed.count("dev/rs/target"));
}

// A stop mid-apply ends with 130, a cancelled summary, and every chosen entry not yet handled
// reported not reached; what was removed stays counted.
TEST_F(ItemHome, StoppedApplyReportsWhatItDidNotReach) {
    // Five more packages, selected below by `/pkg`, so the fixture's own installers stay out of
    // the count.
    for (int i = 0; i < 5; ++i)
        put("Downloads/pkg" + std::to_string(i) + ".deb", "x", 60);
    int status = -1;
    const auto events = dryRun("installer", status);
    const fs::path plan = select("installer", events, [](const json& e) {
        return e["path"].get<std::string>().find("/pkg") != std::string::npos;
    });
    // Set after the dry run, which would otherwise use up the calls. Three checks pass and the
    // fourth asks for the stop.
    interruptAfter = 3;
    const auto result = apply("installer", plan, status);
    EXPECT_EQ(status, 130);
    std::vector<std::string> removed, notReached;
    for (const json& e : result) {
        if (e["type"] == "removed")
            removed.push_back(fs::path(e["path"].get<std::string>()).filename());
        if (e["type"] == "skipped" && e["reason"] == "not_reached")
            notReached.push_back(fs::path(e["path"].get<std::string>()).filename());
    }
    // The number of files removed before the stop is left open; what counts is that there is at
    // least one and that removed and not reached together make up the five chosen.
    EXPECT_FALSE(removed.empty());
    EXPECT_EQ(removed.size() + notReached.size(), 5u);
    for (const std::string& name : notReached)
        EXPECT_TRUE(fs::exists(home / "Downloads" / name)) << name;
    // The reports are held against the disk in both directions: a reported removal has happened,
    // and an entry reported as not reached is still there.
    for (const std::string& name : removed)
        EXPECT_FALSE(fs::exists(home / "Downloads" / name)) << name;
    const json& summary = result.back();
    EXPECT_EQ(summary["type"], "summary");
    EXPECT_TRUE(summary["cancelled"].get<bool>());
    // The summary counts just what was really removed, although the run ended early.
    EXPECT_EQ(summary["items"], removed.size());
    EXPECT_EQ(summary["skipped"], notReached.size());
}

}  // namespace
}  // namespace tovra::engine

namespace tovra::engine {
namespace {

// An apply acts only below the scan folders in force: a folder dropped from the list after the
// dry run is no longer a place purge may remove from.
TEST_F(ItemHome, PurgeApplyStaysInsideTheScanFoldersInForce) {
    int status = -1;
    const auto events = dryRun("purge", status);
    ASSERT_EQ(status, 0);
    // A selection that was valid at the time of the scan: `dev` is among the default folders.
    const fs::path plan = select("purge", events, [](const json& e) {
        return e["path"].get<std::string>().ends_with("node_modules");
    });
    const fs::path list = platform::appSupportDir() / "purge-paths.list";
    fs::create_directories(list.parent_path());
    // Replaces the defaults with one folder that does not contain `dev`. It has to come after the
    // dry run, or the item would not have been listed.
    base::writeFile(list, "~/Projects\n");
    const auto before = homeSnapshot(home);
    const auto result = apply("purge", plan, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(homeSnapshot(home), before);
    std::set<std::string> reasons;
    for (const json& e : result)
        if (e["type"] == "skipped")
            reasons.insert(e["reason"]);
    // Comparing the whole set shows that the skip is put down to the place and not, for example,
    // to a changed file.
    EXPECT_EQ(reasons, std::set<std::string>{"protected"});
}

}  // namespace
}  // namespace tovra::engine

namespace tovra::engine {
namespace {

// Collects the paths skipped as mount points and checks that each carries the reason "protected".
// Skips with another detail, or none, are passed over.
std::set<std::string> mountSkips(const std::vector<json>& events) {
    std::set<std::string> out;
    for (const json& e : events)
        if (e["type"] == "skipped" && e.value("detail", "") == "mount point") {
            EXPECT_EQ(e["reason"], "protected");
            out.insert(e["path"].get<std::string>());
        }
    return out;
}

// A folder of the user's bind-mounted into a build folder, or in place of one, lies on the same
// device: only its mount tells it apart, and it is listed as skipped, never emptied.
TEST_F(ItemHome, PurgeLeavesBindMountsInsideAndInPlaceOfBuildFolders) {
    // The files at stake lie in Documents and are reachable under a second path once mounted.
    put("Documents/keep/precious.txt", "mine", 1);
    put("Documents/keep2/also.txt", "mine too", 1);
    put("dev/app/package.json", "{}", 100);
    // Mount points have to exist first: one is a new folder inside a listed build folder, the
    // other is itself named like a build folder of a project.
    fs::create_directories(home / "dev/web/node_modules/linked");
    fs::create_directories(home / "dev/app/node_modules");
    testing::BindMount inside(home / "Documents/keep", home / "dev/web/node_modules/linked");
    // Where bind mounts cannot be made the test is skipped. Once the first has worked, a failure
    // of the second is an error, hence the assertion below. Both mounts are locals and so are
    // destroyed before the fixture's folder.
    if (!inside.mounted())
        GTEST_SKIP() << inside.skipReason();
    testing::BindMount inPlace(home / "Documents/keep2", home / "dev/app/node_modules");
    ASSERT_TRUE(inPlace.mounted()) << inPlace.skipReason();

    int status = -1;
    const auto events = dryRun("purge", status);
    ASSERT_EQ(status, 0);
    // The dry run already reports both, the user learns of them before choosing anything.
    EXPECT_EQ(mountSkips(events),
              (std::set<std::string>{(home / "dev/web/node_modules/linked").string(),
                                     (home / "dev/app/node_modules").string()}));
    const fs::path plan = select("purge", events, [](const json& e) {
        return e["path"].get<std::string>().ends_with("node_modules");
    });
    apply("purge", plan, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(base::readFile(home / "Documents/keep/precious.txt"), "mine");
    EXPECT_EQ(base::readFile(home / "Documents/keep2/also.txt"), "mine too");
    // The mount protects itself and not its surroundings: the ordinary content next to it is still
    // removed.
    EXPECT_FALSE(fs::exists(home / "dev/web/node_modules/left-pad"));
}

// What the dry run listed may be moved away and mounted back by the time of the apply: the same
// files, seen through a mount, are not the ones the user chose to remove.
TEST_F(ItemHome, PurgeApplyDoesNotRemoveThroughAMountMadeAfterTheScan) {
    int status = -1;
    const auto events = dryRun("purge", status);
    ASSERT_EQ(status, 0);
    // The selection is made before the folder moves, so the record names the files under their old
    // place.
    const fs::path plan = select("purge", events, [](const json& e) {
        return e["path"].get<std::string>().ends_with("web/node_modules");
    });
    fs::create_directories(home / "Documents");
    // A rename keeps the inode and the modification time. Mounted back at the old path, the files
    // match the record in every detail that `lstat` gives, and a check of identity alone would let
    // them be removed.
    fs::rename(home / "dev/web/node_modules/left-pad", home / "Documents/left-pad");
    fs::create_directory(home / "dev/web/node_modules/left-pad");
    testing::BindMount mount(home / "Documents/left-pad", home / "dev/web/node_modules/left-pad");
    if (!mount.mounted())
        GTEST_SKIP() << mount.skipReason();
    const auto result = apply("purge", plan, status);
    EXPECT_EQ(status, 0);
    // Removing through the mount would have deleted the file here, in the place it was moved to.
    EXPECT_TRUE(fs::exists(home / "Documents/left-pad/index.js"));
    EXPECT_EQ(mountSkips(result),
              std::set<std::string>{(home / "dev/web/node_modules/left-pad").string()});
}

// A file with another name outside the build folder frees nothing when the folder goes; one
// whose names are all inside frees its space once.
TEST_F(ItemHome, PurgeCountsALinkedFileOnceAndOnlyWhenAllItsNamesGo) {
    // 1048576 bytes, far more than the other content of the folder, so the total shows whether the
    // file was counted not at all, once or twice.
    constexpr std::int64_t kBig = 1 << 20;
    put("dev/web/node_modules/big.bin", std::string(kBig, 'b'), 100);
    struct Case {
        const char* otherName;
        bool counted;
    };
    // The first other name lies outside the build folder and keeps the data alive; the second lies
    // inside and goes with it.
    for (const Case& c :
         {Case{"Documents/big-copy.bin", false}, Case{"dev/web/node_modules/big-copy.bin", true}}) {
        fs::create_directories((home / c.otherName).parent_path());
        // Gives the same inode a second name, so its link count is 2 in both cases and the place
        // of the names has to make the difference.
        fs::create_hard_link(home / "dev/web/node_modules/big.bin", home / c.otherName);
        int status = -1;
        const auto events = dryRun("purge", status);
        ASSERT_EQ(status, 0);
        std::int64_t bytes = -1;
        for (const json& e : events)
            if (e["type"] == "item" && e["path"] == (home / "dev/web/node_modules").string())
                bytes = e["bytes"];
        // The rest of the folder is a few small files and folders.
        if (c.counted) {
            // The lower bound shows that the file is counted; the upper one, 2097152, would be
            // reached if both of its names were.
            EXPECT_GE(bytes, kBig) << c.otherName;
            EXPECT_LT(bytes, 2 * kBig) << c.otherName;
        } else {
            EXPECT_LT(bytes, kBig) << c.otherName;
        }
        // Back to a single name, so the next case does not start with a third.
        fs::remove(home / c.otherName);
    }
}

// The log that `history` reads and the crash test searches. It lies in the temporary folder,
// beside the home.
std::string operationsLog(const base::TempDir& dir) {
    return (dir.path() / "logs/operations.log").string();
}

// A run killed mid-apply: its record names the top it had begun on, and the next apply finishes
// the removal of a file it had set aside when the dry run listed it as it is, and puts back one
// that changed.
TEST_F(ItemHome, ACrashMidPurgeIsOnRecordAndSettledByTheNextApply) {
    // Leaves `pkg` as the one folder with files, so the order of checks in the child can be told
    // in advance.
    fs::remove_all(home / "dev/web/node_modules/left-pad");
    for (const char* name : {"one.js", "two.js", "three.js"})
        put(std::string("dev/web/node_modules/pkg/") + name, std::string(3000, name[1]), 100);
    int status = -1;
    const auto events = dryRun("purge", status);
    ASSERT_EQ(status, 0);
    const std::string top = (home / "dev/web/node_modules").string();
    const fs::path plan = select("purge", events, [&](const json& e) { return e["path"] == top; });

    // The crash is played in a child process, so that the run can end without any cleanup while
    // the test goes on in the parent.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group's first check, then one per entry: the crash comes after the first file.
        int checks = 0;
        CommandContext ctx;
        ctx.out = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        ctx.run = "r_crash";
        ctx.engineVersion = "0.1.0";
        ctx.interrupted = [&checks] {
            // The first check is for the group, the second for the first file; at the third, one
            // file is gone and two are left. `_exit` runs no destructors, so the child does not
            // clean up the temporary folder that the parent still uses.
            if (++checks == 3)
                ::_exit(0);
            return false;
        };
        runPurge({"--apply-plan", plan.string()}, ctx);
        ::_exit(1);
    }
    int waited = 0;
    ASSERT_EQ(::waitpid(child, &waited, 0), child);
    // Status 0 means the child ended at the planned check. Status 1 would mean that `runPurge`
    // came back before a third check.
    ASSERT_TRUE(WIFEXITED(waited) && WEXITSTATUS(waited) == 0);

    // The limit of 1 asks for the latest session, which is the one that broke off.
    const HistoryResult h = history({"--json", "--limit", "1"}, operationsLog(dir));
    ASSERT_EQ(h.status, 0) << h.err;
    const json session = json::parse(h.out)["sessions"][0];
    EXPECT_EQ(session["run_id"], "r_crash");
    EXPECT_EQ(session["status"], "interrupted");
    EXPECT_EQ(session.value("partly_removed", json()), json::array({top}));

    // The crash came between two files; one more caught between its move aside and its unlink,
    // and another that changed after its move, stand for the moments a kill can also land on.
    std::vector<fs::path> asides, left;
    // Sorts what the child left behind: the folder files are moved into before they are unlinked,
    // and the files not yet touched.
    for (const auto& e : fs::directory_iterator(home / "dev/web/node_modules/pkg"))
        (e.path().filename().string().starts_with(".tovra-removing-") ? asides : left)
            .push_back(e.path());
    ASSERT_EQ(asides.size(), 1u);
    ASSERT_EQ(left.size(), 2u);
    // Which of the two names falls to which role depends on the directory order, and that does not
    // matter because both files have the same size and age.
    const fs::path listed = left[0], changed = left[1];
    // A rename changes neither content, inode nor modification time, so this file still matches
    // the record of the dry run and its removal may be completed.
    fs::rename(listed, asides[0] / listed.filename());
    fs::rename(changed, asides[0] / changed.filename());
    // The new text is 16 bytes where the record has 3000, so this file no longer matches and must
    // be put back.
    base::writeFile(asides[0] / changed.filename(), "edited meanwhile");

    // The next apply settles it, whatever it removes itself (here: nothing).
    const auto again = dryRun("purge", status);
    ASSERT_EQ(status, 0);
    // An empty selection: whatever is removed or restored now comes from settling the earlier run
    // and not from this plan.
    apply("purge", select("purge", again, [](const json&) { return false; }), status);
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(fs::exists(asides[0]));
    EXPECT_FALSE(fs::exists(listed));
    // Back under its old name and with the edited text, so the change made in between is kept.
    EXPECT_EQ(base::readFile(changed), "edited meanwhile");
    const std::string log = base::readFile(operationsLog(dir));
    // Both outcomes are logged under the original paths and not under the folder the files were
    // set aside in.
    EXPECT_NE(log.find("REMOVED " + listed.string()), std::string::npos) << log;
    EXPECT_NE(log.find("RESTORED " + changed.string()), std::string::npos) << log;
}

}  // namespace
}  // namespace tovra::engine
