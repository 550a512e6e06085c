/*
 * Runs the optimize command in-process against a throwaway home and checks its events, its exit
 * status and the files it leaves. The fixture plants stale entries beside valid ones; run() builds
 * a context from the fixture's members, calls runOptimize and reads the events back as JSON, and
 * tasks() then looks them up by id. A test changes the home, the protect list or the admin
 * callback before it calls run(), because the context is built afresh from them at that moment.
 * The status member holds the result of the latest run only.
 */
#include "engine/runner/optimize/Optimize.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sqlite3.h>

#include <map>
#include <nlohmann/json.hpp>

#include "base/Process.h"
#include "base/tests/ScopedEnv.h"
#include "base/tests/TempDir.h"
#include "engine/runner/system/SystemPrograms.h"
#include "engine/runner/tests/BindMount.h"
#include "engine/runner/tests/FakeHomeEnv.h"
#include "engine/runner/tests/TestAdmin.h"

namespace tovra::engine {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

// Gives each test its own home in which the launcher, recent-file, bookmark and search-folder
// repairs all have something to do, so a task that reports nothing done is a failure of the task
// and not of the setup.
class Optimize : public ::testing::Test {
  protected:
    void SetUp() override {
        // The program is an absolute path that does not exist, so this launcher is the broken one.
        // The %U after it is a placeholder for the opened addresses, not part of the program's
        // name.
        put(".local/share/applications/gone.desktop",
            "[Desktop Entry]\nName=Gone\nExec=/nonexistent/gone-program %U\n");
        // A bare program name has to be looked up on PATH, so this launcher is valid although no
        // file called sh lies beside it.
        put(".local/share/applications/fine.desktop",
            "[Desktop Entry]\nName=Fine\nExec=sh -c true\n");
        // Must exist, since both the recent files and the bookmarks below refer to it as their
        // valid entry.
        put("kept.txt", "x");
        // The address of the missing file has its space written as %20, as file addresses require,
        // and the cleanup must drop that bookmark while leaving its neighbour.
        put(".local/share/recently-used.xbel",
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xbel version=\"1.0\">\n"
            "  <bookmark href=\"file://" +
                (home / "kept.txt").string() +
                "\" added=\"x\"/>\n"
                "  <bookmark href=\"file://" +
                (home / "gone%20file.txt").string() +
                "\" added=\"x\"/>\n"
                "</xbel>\n");
        // In this format a label may follow the address after a space. One line has a label and
        // the other has none, so the kept line also shows that labels survive the rewrite.
        put(".config/gtk-3.0/bookmarks", "file://" + (home / "kept.txt").string() +
                                             " Kept\nfile://" + (home / "gone-folder").string() +
                                             "\n");
        fs::create_directories(home / "Music");
        // The [$e] suffix is KDE's mark for values in which variables are expanded, so $HOME has
        // to be resolved before a folder can be tested for existence. Only Music is there; Gone
        // and Old are not.
        put(".config/baloofilerc",
            "[General]\nfolders[$e]=$HOME/Music/,$HOME/Gone/\nexclude folders[$e]=$HOME/Old/\n");
    }
    // Creates missing parent folders first. The path is joined to the home as it stands, so a
    // leading ".." leads to a sibling of the home, which the administrator test uses.
    void put(const std::string& rel, const std::string& text) {
        fs::create_directories((home / rel).parent_path());
        base::writeFile(home / rel, text);
    }
    // Leaves the exit status in the status member and returns the events. With the default
    // stopAfter of -1 the run is never interrupted.
    std::vector<json> run(const std::vector<std::string>& args, int stopAfter = -1) {
        const fs::path out = dir.path() / "events.jsonl";
        OptimizeContext ctx;
        // Truncating matters because several tests call run() more than once on the same file;
        // otherwise a later call would also return the earlier events.
        ctx.out = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        // Fixed, so that tests can match whole lines of the operations log, which carry this id.
        ctx.run = "r_0971";
        ctx.env.home = home;
        ctx.env.dataHome = home / ".local/share";
        ctx.env.configHome = home / ".config";
        ctx.env.cacheHome = home / ".cache";
        ctx.env.cleanerFolders = {
            (fs::path(TOVRA_ENGINE_SCRIPT).parent_path() / "privacy/cleaners").string()};
        // Points the tasks at a system root inside the temporary folder; a test that needs system
        // files creates them there.
        ctx.env.root = dir.path() / "root";
        ctx.env.admin = admin;
        int checks = 0;
        // Answers false for the first stopAfter polls and true from then on. With 1, the first
        // poll compares 0 >= 1 and lets the work go on, and the second compares 1 >= 1 and stops
        // it.
        ctx.env.interrupted = [&] { return stopAfter >= 0 && checks++ >= stopAfter; };
        ctx.protectFile = protectFile;
        // A fixed finding, so the hint event does not depend on how long the test machine has been
        // up.
        ctx.diagnose = [](const OptimizeEnv&) {
            return std::vector<Diagnosis>{{"diag_uptime_long", "Running for 40 days"}};
        };
        status = runOptimize(args, ctx);
        ::close(ctx.out);
        std::vector<json> events;
        std::istringstream in(base::readFile(out));
        // Each line has to be a complete JSON document; parse throws on anything else, which fails
        // the test.
        for (std::string line; std::getline(in, line);)
            events.push_back(json::parse(line));
        return events;
    }
    // Picks out the task events by id. A second event for the same id would replace the first, so
    // order has to be checked on the event list itself.
    static std::map<std::string, json> tasks(const std::vector<json>& events) {
        std::map<std::string, json> out;
        for (const json& e : events)
            if (e["type"] == "task")
                out[e["id"]] = e;
        return out;
    }

    // Declared first because the members below take their paths from it, and members are
    // initialised in order of declaration. It is also destroyed last, after everything that uses
    // the folder.
    base::TempDir dir;
    testing::FakeHomeEnv env{dir.path()};
    fs::path home = env.home;
    fs::path protectFile = dir.path() / "optimize.list";
    // By default no administrator rights can be had. Tests that need them replace this callback,
    // which also lets them act at the moment a task asks for rights.
    std::function<AdminCommands*()> admin = [] { return nullptr; };
    int status = -1;
};

TEST_F(Optimize, CheckReportsEveryTaskAndHintsAndHonoursTheProtectList) {
    // The header line must be passed over as a comment, leaving a single protected id.
    base::writeFile(protectFile,
                    "# Tovra Optimization Whitelist - These checks will be skipped "
                    "during optimization\nfix_broken_configs\n");
    const auto events = run({"--dry-run"});
    EXPECT_EQ(status, 0);
    const auto t = tasks(events);
    // The counts have to agree before the loop compares ids, because i walks the catalog in step
    // with the task events.
    ASSERT_EQ(t.size(), optimizeTasks().size());
    // In catalog order, each with the four fields.
    std::size_t i = 0;
    for (const json& e : events)
        if (e["type"] == "task") {
            EXPECT_EQ(e["id"], optimizeTasks()[i++].id);
            EXPECT_TRUE(e["title"].is_string() && e["state"].is_string() &&
                        e["detail"].is_string());
        }
    // A protected task is still reported, so the list of tasks stays complete whatever the user
    // protects.
    EXPECT_EQ(t.at("fix_broken_configs")["state"], "skipped");
    EXPECT_EQ(t.at("fix_broken_configs")["detail"], "protected");
    // In a dry run "applied" means the task has something to do, not that it did it; the last
    // checks of this test show the files untouched.
    EXPECT_EQ(t.at("shared_file_list_repair")["state"], "applied");
    EXPECT_EQ(t.at("spotlight_orphan_rules_cleanup")["state"], "applied");
    EXPECT_EQ(t.at("saved_state_cleanup")["state"], "unavailable");
    // macOS's own chores have nothing to act on here and are not offered.
    for (const char* mac : {"prevent_network_dsstore", "legacy_overrides_audit",
                            "network_stack_optimize", "quarantine_cleanup", "notification_cleanup"})
        EXPECT_EQ(t.count(mac), 0u) << mac;
    // The hint comes after the tasks and directly before the closing summary, hence the second
    // event from the end.
    const json hint = events[events.size() - 2];
    EXPECT_EQ(hint["type"], "hint");
    EXPECT_EQ(hint["section"], "optimize");
    // The id of the diagnosis that the fixture supplies is passed on as the hint's action.
    EXPECT_EQ(hint["action"], "diag_uptime_long");
    EXPECT_EQ(events.back()["type"], "summary");
    // A check changes nothing.
    EXPECT_TRUE(fs::exists(home / ".local/share/applications/gone.desktop"));
    EXPECT_NE(base::readFile(home / ".config/baloofilerc").find("Gone"), std::string::npos);
}

TEST_F(Optimize, OnlyRunsTheNamedUnprotectedTasks) {
    // The blanks and the carriage return around the id must be trimmed, or the task would run
    // unprotected.
    base::writeFile(protectFile, "  fix_broken_configs  \r\n");
    // Mixes a protected task, two ordinary ones, one that needs an administrator and a name the
    // catalog does not have.
    const auto t = tasks(run({"--only",
                              "fix_broken_configs,shared_file_list_repair,"
                              "spotlight_orphan_rules_cleanup,network_optimization,no_such_task"}));
    EXPECT_EQ(status, 0);
    // Naming a task in --only does not override its protection.
    EXPECT_EQ(t.at("fix_broken_configs")["detail"], "protected");
    EXPECT_TRUE(fs::exists(home / ".local/share/applications/gone.desktop"));
    EXPECT_EQ(t.at("shared_file_list_repair")["state"], "applied");
    const std::string recent = base::readFile(home / ".local/share/recently-used.xbel");
    EXPECT_NE(recent.find("kept.txt"), std::string::npos);
    EXPECT_EQ(recent.find("gone%20file"), std::string::npos) << recent;
    // Comparing the whole file shows that nothing but the line of the missing folder went, label
    // and final newline included.
    EXPECT_EQ(base::readFile(home / ".config/gtk-3.0/bookmarks"),
              "file://" + (home / "kept.txt").string() + " Kept\n");
    // The surviving folder keeps its $HOME unexpanded, though it had to be resolved for the check.
    // The exclude list loses its only folder, and its key stays with an empty value.
    EXPECT_EQ(base::readFile(home / ".config/baloofilerc"),
              "[General]\nfolders[$e]=$HOME/Music/\nexclude folders[$e]=\n");
    // No rights to be had: the administrator task is skipped, never failed.
    if (t.at("network_optimization")["state"] != "unavailable")
        EXPECT_EQ(t.at("network_optimization")["detail"], "needs administrator");
    // An unknown name yields a skipped task while the run as a whole still ends with status 0.
    EXPECT_EQ(t.at("no_such_task")["state"], "skipped");
    EXPECT_EQ(t.count("cache_refresh"), 0u);
    // The run is a session of the history.
    const std::string oplog = base::readFile(dir.path() / "logs/operations.log");
    // Matched up to the opening bracket only, because the detail after it is not what this test
    // fixes.
    EXPECT_NE(oplog.find("[optimize run=r_0971 source=cli] REBUILT shared_file_list_repair ("),
              std::string::npos)
        << oplog;
    EXPECT_NE(oplog.find("[optimize run=r_0971 source=cli] SKIPPED fix_broken_configs (protected)"),
              std::string::npos);
    // Done once, nothing left to do.
    const auto again = tasks(run({"--dry-run"}));
    // A second look must find nothing more to do; a repair that left its file in a state it would
    // repair again would show "applied" here.
    EXPECT_EQ(again.at("shared_file_list_repair")["state"], "unchanged");
    EXPECT_EQ(again.at("spotlight_orphan_rules_cleanup")["state"], "unchanged");
}

// Without arguments the command acts at once on whatever a check would report as "applied",
// leaving out the protected tasks.
TEST_F(Optimize, BareRunDoesWhatTheCheckRecommendsExceptProtected) {
    base::writeFile(protectFile, "shared_file_list_repair\n");
    const auto t = tasks(run({}));
    EXPECT_EQ(status, 0);
    EXPECT_EQ(t.at("fix_broken_configs")["state"], "applied");
    EXPECT_FALSE(fs::exists(home / ".local/share/applications/gone.desktop"));
    // The launcher is moved to the Trash under its own name rather than deleted, so the user can
    // restore it.
    EXPECT_TRUE(fs::exists(home / ".local/share/Trash/files/gone.desktop"));
    EXPECT_TRUE(fs::exists(home / ".local/share/applications/fine.desktop"));
    EXPECT_EQ(t.at("shared_file_list_repair")["detail"], "protected");
    // The stale bookmark is still there because the task that would drop it is protected.
    EXPECT_NE(base::readFile(home / ".config/gtk-3.0/bookmarks").find("gone-folder"),
              std::string::npos);
}

// The real programs on a fake home: the launcher index is built where the user's launchers are.
TEST_F(Optimize, CacheRefreshRunsTheSystemsIndexers) {
    if (systemProgram("update-desktop-database").empty())
        GTEST_SKIP() << "update-desktop-database is not installed";
    // Declares a made-up address scheme, so the index must gain the line
    // x-scheme-handler/tovratest=handler.desktop, which no installed program would supply.
    put(".local/share/applications/handler.desktop",
        "[Desktop Entry]\nType=Application\nName=Handler\nExec=sh\nMimeType=x-scheme-handler/"
        "tovratest;\n");
    fs::create_directories(home / ".local/share/fonts");
    // No index exists in the fresh home yet, so the check must offer the refresh.
    EXPECT_EQ(tasks(run({"--dry-run"})).at("cache_refresh")["state"], "applied");
    const auto t = tasks(run({"--only", "cache_refresh"}));
    EXPECT_EQ(t.at("cache_refresh")["state"], "applied") << t.at("cache_refresh").dump();
    EXPECT_NE(base::readFile(home / ".local/share/applications/mimeinfo.cache")
                  .find("x-scheme-handler/tovratest=handler.desktop"),
              std::string::npos);
    // Once the index is built the same check has to come back as "unchanged", or the refresh would
    // be offered forever.
    EXPECT_EQ(tasks(run({"--dry-run"})).at("cache_refresh")["state"], "unchanged");
}

// With stopAfter at 1 the poll before the first task lets it run, and the next one ends the run
// before the second task starts.
TEST_F(Optimize, StopEndsBetweenTasksWithACancelledSummary) {
    const auto events =
        run({"--only", "shared_file_list_repair,spotlight_orphan_rules_cleanup"}, 1);
    // The shell convention for a program ended by Ctrl+C: 128 plus 2, the number of SIGINT.
    EXPECT_EQ(status, 130);
    const auto t = tasks(events);
    EXPECT_EQ(t.count("shared_file_list_repair"), 1u);
    EXPECT_EQ(t.count("spotlight_orphan_rules_cleanup"), 0u);
    // A stopped run still closes its stream with a summary, so a reader can tell a cancelled run
    // from one that broke off.
    EXPECT_EQ(events.back()["type"], "summary");
    EXPECT_EQ(events.back()["cancelled"], true);
    EXPECT_NE(base::readFile(home / ".config/baloofilerc").find("Gone"), std::string::npos);
}

// A launcher is gone only when the session could not start its program either: the program is
// looked for past `env` and its options, with the entry's quoting and escapes, on the login PATH
// and in ~/.local/bin. Each entry moved is in the operations log by its path.
TEST_F(Optimize, LaunchersTheSessionCanStartAreKeptAndEachMovedOneIsLogged) {
    // Lies in ~/.local/bin, which the PATH set below leaves out, so it can only be found by
    // looking in that folder as well.
    put(".local/bin/my-tool", "#!/bin/sh\n");
    put("My Apps/tool", "#!/bin/sh\n");
    fs::permissions(home / ".local/bin/my-tool", fs::perms::owner_all);
    fs::permissions(home / "My Apps/tool", fs::perms::owner_all);
    base::ScopedEnv path{"PATH", "/usr/bin:/bin"};
    const std::string quoted = (home / "My Apps/tool").string();
    std::string escaped = quoted;
    // In a desktop entry \s is the escape for a space, so "My Apps" becomes "My\sApps" and must be
    // unescaped before the file is looked for.
    escaped.replace(escaped.find(' '), 1, "\\s");
    // In "env -u LANG -C /tmp GDK_BACKEND=x11 my-tool", -u and -C each take the next word and the
    // assignment is passed over, which leaves my-tool as the program. With -S the program is the
    // first word inside the quoted string. The unclosed quote names no program that can be read
    // with certainty, so that entry is kept.
    const std::map<std::string, std::string> kept = {
        {"local-bin", "my-tool %U"},
        {"env-options", "env -u LANG -C /tmp GDK_BACKEND=x11 my-tool %F"},
        {"env-long", "/usr/bin/env --unset=LANG --chdir /tmp -- my-tool"},
        {"env-split", "env -S \"my-tool --new-window\" %u"},
        {"quoted", "\"" + quoted + "\" %f"},
        {"escaped", "\"" + escaped + "\" %f"},
        {"broken-quoting", "\"/nonexistent/never"},
    };
    for (const auto& [name, exec] : kept)
        put(".local/share/applications/" + name + ".desktop",
            "[Desktop Entry]\nName=" + name + "\nExec=" + exec + "\n");
    // X is the argument of -u, so the program is the last word, which exists nowhere. The entry
    // also shows that the autostart folder is searched.
    put(".config/autostart/gone-too.desktop",
        "[Desktop Entry]\nName=Gone too\nExec=env -u X no-such-program-here\n");

    const auto t = tasks(run({"--only", "fix_broken_configs"}));
    // The two are this autostart entry and the gone.desktop that SetUp plants.
    EXPECT_EQ(t.at("fix_broken_configs")["detail"], "moved 2 entries to the Trash");
    for (const auto& [name, exec] : kept)
        EXPECT_TRUE(fs::exists(home / ".local/share/applications" / (name + ".desktop"))) << exec;
    EXPECT_FALSE(fs::exists(home / ".local/share/applications/gone.desktop"));
    EXPECT_FALSE(fs::exists(home / ".config/autostart/gone-too.desktop"));
    const std::string oplog = base::readFile(dir.path() / "logs/operations.log");
    for (const char* moved :
         {".local/share/applications/gone.desktop", ".config/autostart/gone-too.desktop"})
        EXPECT_NE(oplog.find("TRASHED " + (home / moved).string()), std::string::npos) << oplog;
}

// What root runs comes from the system's folders, never from PATH, even when PATH offers a
// program of every name first.
TEST_F(Optimize, AdministratorTasksRunOnlySystemProgramsWhateverPathHolds) {
    const fs::path bin = dir.path() / "bin";
    // The home lies directly inside the temporary folder, so "../bin/" reaches the folder put
    // first on PATH below.
    for (const char* name :
         {"resolvectl", "updatedb", "systemd-tmpfiles", "logrotate", "fstrim", "chown"})
        put("../bin/" + std::string(name), "#!/bin/sh\n");
    for (const auto& e : fs::directory_iterator(bin))
        fs::permissions(e.path(), fs::perms::owner_all);
    base::ScopedEnv path{"PATH", bin.string() + ":/usr/bin:/bin"};
    const fs::path root = dir.path() / "root";
    // A small systemd-like layout under the same root that run() passes on, so the tasks see these
    // files instead of depending on the host's.
    fs::create_directories(root / "run/systemd/resolve");
    fs::create_directories(root / "lib/systemd/system");
    base::writeFile(root / "etc/logrotate.conf", "");
    base::writeFile(root / "lib/systemd/system/fstrim.timer", "");
    testing::TestAdmin rights;
    rights.execute = false;
    admin = [&] { return &rights; };
    // The events are dropped on purpose: this test looks only at the commands gathered in
    // rights.ran.
    run({"--only", "network_optimization,spotlight_index_optimize,periodic_maintenance"});
    // On a machine with neither program there may be no command to record, so a non-empty list is
    // asked for only when at least one is installed.
    if (!systemProgram("systemd-tmpfiles").empty() || !systemProgram("fstrim").empty())
        EXPECT_FALSE(rights.ran.empty());
    for (const auto& argv : rights.ran) {
        // rfind with position 0 can match only at the start, so this says the program does not lie
        // in the decoy folder.
        EXPECT_NE(argv[0].rfind(bin.string(), 0), 0u) << argv[0];
        EXPECT_TRUE(rootOnlyPath(argv[0])) << argv[0];
    }
}

// Root's files in the home go back to the user by descriptor: a folder on the way swapped for
// a link while sudo waits for the password, or a file with a second name elsewhere, never
// leads root to a file outside the home.
TEST_F(Optimize, RootsFilesGoBackByDescriptorNeverThroughASwappedFolder) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to make files of root's in a home of another user";
    // The home has to belong to someone other than root, or there would be no owner to give the
    // files back to.
    const uid_t user = 65534;
    const fs::path system = dir.path() / "system";
    fs::create_directories(system);
    base::writeFile(system / "settings", "root's");
    base::writeFile(system / "linked", "root's");
    // The test runs as root, so the files it writes belong to root, just like those a command run
    // with sudo leaves in a home.
    put(".config/app/settings", "left by sudo");
    put("mine/kept", "left by sudo");
    // Both names lead to one inode, so changing the owner through the name in the home would
    // change the file in the system folder too.
    fs::create_hard_link(system / "linked", home / "mine/linked");
    // Everything but the three files under test goes to the user. lchown is used so that a link
    // would be changed itself and not its target.
    for (const auto& e : fs::recursive_directory_iterator(home))
        if (e.path().filename() != "settings" && e.path().filename() != "kept" &&
            e.path().filename() != "linked")
            ASSERT_EQ(::lchown(e.path().c_str(), user, user), 0);
    // The recursive walk does not visit the folder it starts from, so the home itself is handed
    // over separately.
    ASSERT_EQ(::chown(home.c_str(), user, user), 0);
    testing::TestAdmin rights;
    // While the password is asked for, the folder holding one of the files becomes a link to
    // a folder of root's with a file of the same name.
    admin = [&] {
        // By now the task has its list of files and is asking for rights. After the swap the
        // listed path .config/app/settings leads to system/settings, so anything that opened it
        // again by name would reach root's file.
        fs::rename(home / ".config/app", home / ".config/app-moved");
        fs::create_directory_symlink(system, home / ".config/app");
        (void)::lchown((home / ".config/app").c_str(), user, user);
        return &rights;
    };
    const auto t = tasks(run({"--only", "disk_permissions_repair"}));
    // Returns an id that matches neither root nor the user when the file cannot be read, so a
    // vanished file fails the checks.
    auto owner = [](const fs::path& p) {
        struct stat st {};
        return ::lstat(p.c_str(), &st) == 0 ? st.st_uid : uid_t(-1);
    };
    EXPECT_EQ(owner(system / "settings"), 0u);
    EXPECT_EQ(owner(system / "linked"), 0u);
    // The ordinary file must still go back, which shows that the suspicious entries are passed
    // over one by one and do not stop the repair.
    EXPECT_EQ(owner(home / "mine/kept"), user) << t.at("disk_permissions_repair").dump();
    EXPECT_EQ(t.at("disk_permissions_repair")["state"], "applied");
    // No path of the home appears as the target of the command: it works on the file already open
    // as its standard input, which a renamed folder cannot redirect.
    for (const auto& argv : rights.ran)
        EXPECT_EQ(argv.back(), "/dev/stdin");
}

// A system folder bind-mounted into the home is another mount: neither one there before the
// walk nor one put over a listed folder while sudo waits leads root to give its files away.
TEST_F(Optimize, RootsFilesBehindABindMountStayRoots) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to make files of root's and bind mounts";
    const uid_t user = 65534;
    const fs::path system = dir.path() / "system";
    fs::create_directories(system);
    base::writeFile(system / "settings", "root's");
    // Only there to create the folder that serves as a mount point.
    put("mounted/.keep", "");
    // This file is listed by the walk as root's own; once the mount covers the folder, the same
    // path leads to system/settings instead.
    put("later/settings", "left by sudo");
    put("mine/kept", "left by sudo");
    for (const auto& e : fs::recursive_directory_iterator(home))
        if (e.path().filename() != "settings" && e.path().filename() != "kept")
            ASSERT_EQ(::lchown(e.path().c_str(), user, user), 0);
    ASSERT_EQ(::chown(home.c_str(), user, user), 0);
    testing::BindMount before(system, home / "mounted");
    // Being root is not always enough to mount, for instance inside a container, so the test gives
    // way there.
    if (!before.mounted())
        GTEST_SKIP() << before.skipReason();
    // Declared outside the callback so that the mount lasts beyond it, through the part of the run
    // that uses the rights.
    std::unique_ptr<testing::BindMount> during;
    testing::TestAdmin rights;
    admin = [&] {
        during = std::make_unique<testing::BindMount>(system, home / "later");
        return &rights;
    };
    const auto t = tasks(run({"--only", "disk_permissions_repair"}));
    ASSERT_TRUE(during && during->mounted()) << during->skipReason();
    struct stat st {};
    // Both mounts show this same inode, so one look at it covers the mount made before the walk
    // and the one made during it.
    ASSERT_EQ(::lstat((system / "settings").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u) << t.at("disk_permissions_repair").dump();
    ASSERT_EQ(::lstat((home / "mine/kept").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, user) << t.at("disk_permissions_repair").dump();
}

TEST_F(Optimize, BrowserDatabasesAreFoundWherePrivacyFindsTheProfiles) {
    // A database with a freed page or two, so that compacting has something to give back.
    const auto database = [&](const std::string& rel) {
        fs::create_directories((home / rel).parent_path());
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((home / rel).c_str(), &db), SQLITE_OK);
        // A blob of 20000 bytes does not fit in one page of the default 4096 bytes and spills into
        // further pages. Deleting the row puts them on the free list without shrinking the file,
        // which is the space a vacuum returns.
        ASSERT_EQ(sqlite3_exec(db,
                               "CREATE TABLE t(x); INSERT INTO t VALUES(zeroblob(20000));"
                               "DELETE FROM t;",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    };
    // With no browser profile in the home the task is reported as unavailable rather than
    // unchanged.
    EXPECT_EQ(tasks(run({"--dry-run"})).at("sqlite_vacuum")["state"], "unavailable");
    // Firefox under $XDG_CONFIG_HOME (as newer releases keep it), Chromium's first profile and
    // a Flatpak Chrome's; the crash reports folder beside the profiles is no profile.
    database(".config/mozilla/firefox/ab12.default-release/places.sqlite");
    database(".config/mozilla/firefox/ab12.default-release/cookies.sqlite");
    database(".config/mozilla/firefox/Crash Reports/places.sqlite");
    database(".config/chromium/Default/History");
    database(".var/app/com.google.Chrome/config/google-chrome/Profile 1/Cookies");
    auto t = tasks(run({"--dry-run"}));
    EXPECT_EQ(t.at("sqlite_vacuum")["state"], "applied");
    // Two from Firefox, one from Chromium and one from the Flatpak Chrome; the fifth file, under
    // Crash Reports, is not counted.
    EXPECT_EQ(t.at("sqlite_vacuum")["detail"], "4 databases can be compacted");
    t = tasks(run({"--only", "sqlite_vacuum"}));
    EXPECT_EQ(t.at("sqlite_vacuum")["state"], "applied");
    // Only the start is compared, since the rest of the detail is not fixed here.
    EXPECT_EQ(t.at("sqlite_vacuum")["detail"].get<std::string>().rfind("compacted 4 databases", 0),
              0u)
        << t.at("sqlite_vacuum")["detail"];
}

TEST(OptimizeProtectList, ReadLikeTheAppReadsIt) {
    base::TempDir dir;
    const fs::path f = dir.path() / "optimize.list";
    // The bytes e2 80 a8 are the UTF-8 form of the line separator U+2028 and 0b is a vertical tab;
    // both end a line here, as a newline does. The literal is split after \xa8 because the c of
    // the next word would otherwise be read as another hex digit.
    base::writeFile(f,
                    "# header\r\n\r\n  cache_refresh\t\n#sqlite_vacuum\n"
                    "disk_verify\xe2\x80\xa8"
                    "coreduet_cleanup\x0b"
                    "x y\n");
    // Blanks are trimmed only at the ends, so "x y" stays one entry, while the commented id and
    // the empty line leave none.
    EXPECT_EQ(readOptimizeProtectList(f), (std::vector<std::string>{"cache_refresh", "disk_verify",
                                                                    "coreduet_cleanup", "x y"}));
    // A list that does not exist protects nothing and is no error.
    EXPECT_TRUE(readOptimizeProtectList(dir.path() / "missing").empty());
}

}  // namespace
}  // namespace tovra::engine
