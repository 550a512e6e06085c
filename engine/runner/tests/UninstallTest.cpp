#include "engine/runner/uninstall/Uninstall.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <thread>

#include "base/JsonText.h"
#include "base/Process.h"
#include "base/tests/ScopedEnv.h"
#include "base/tests/TempDir.h"
#include "engine/runner/HistoryCommand.h"
#include "engine/runner/PlanFile.h"
#include "engine/runner/apply/ApplyCore.h"
#include "engine/runner/apply/RunRecord.h"
#include "engine/runner/tests/BindMount.h"
#include "engine/runner/tests/FakeHomeEnv.h"
#include "platform/tests/StandInPrograms.h"

namespace tovra::engine {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

// Every path under `dir` with its identity, links not followed; the Trash left out.
std::map<std::string, std::string> homeOutsideTrash(const fs::path& dir) {
    std::map<std::string, std::string> out;
    for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator();
         ++it) {
        const std::string rel = fs::relative(it->path(), dir).string();
        // A starts-with test: rfind limited to position 0 can match only there. The Trash folder
        // and all below it are left out of the result, though the iterator still walks through
        // them.
        if (rel.rfind(".local/share/Trash", 0) == 0)
            continue;
        // Zeroed first, so an lstat that fails leaves 0:0:0 as the identity instead of stack
        // garbage.
        struct stat st {};
        ::lstat(it->path().c_str(), &st);
        // Mode, inode and size together show a file swapped for another of the same name, or a
        // folder turned into a link. A rewrite in place at the same length does not show, so tests
        // that care about content read the file as well.
        out[rel] = std::to_string(st.st_mode) + ":" + std::to_string(st.st_ino) + ":" +
                   std::to_string(st.st_size);
    }
    return out;
}

class Uninstall : public ::testing::Test {
  protected:
    // Lays out one app of each source plus bait that must survive. The bin folder comes first
    // because tool() writes into it without creating it.
    void SetUp() override {
        fs::create_directories(bin());
        // Stand-ins that record their arguments, one line each.
        tool("flatpak", "if [ \"$1\" = ps ]; then cat '" + (dir.path() / "flatpak-ps").string() +
                            "' 2>/dev/null; exit 0; fi\n");
        // With -s it plays apt's simulation, where the package is the third argument. For editor
        // it prints one Remv line; for bigpkg a second one for libbig, which is what makes that
        // package entangled. The explicit exit 0 is needed because the bracket test fails for
        // every other package. A real remove only leaves its line in the log.
        tool("apt-get",
             "if [ \"$1\" = -s ]; then echo \"Remv $3 [1.0]\"; [ \"$3\" = bigpkg ] && echo "
             "\"Remv libbig [1.0]\"; exit 0; fi\n");
        // Drops its own options up to the double dash and then becomes the command behind it. One
        // privileged removal therefore leaves two log lines, one from sudo and one from apt-get,
        // and a test can check each.
        tool("sudo", "while [ \"$1\" != -- ]; do shift; done; shift; exec \"$@\"\n");
        tool("askpass", "echo secret\n");
        tool("dpkg-query",
             "shift 4; for p in \"$@\"; do case $p in\n"
             "  basepkg) printf 'basepkg\\timportant\\tno\\t10\\n';;\n"
             "  *) printf '%s\\toptional\\tno\\t2048\\n' \"$p\";;\n"
             "esac; done\n");
        // The user's own app, with what it left around.
        put("Applications/Notes/notes-app", "#!/bin/sh\n");
        fs::permissions(home / "Applications/Notes/notes-app", fs::perms::owner_all);
        // The entry is called notes and the label Notes, while the folders it left are called
        // notes-app like the program in Exec. Matching the entry name or the label exactly would
        // miss them.
        put(".local/share/applications/notes.desktop",
            "[Desktop Entry]\nType=Application\nName=Notes\nExec=" +
                (home / "Applications/Notes/notes-app").string() + " %f\n");
        put(".config/notes-app/settings.ini", "a=1");
        put(".cache/notes-app/blob", std::string(5000, 'c'));
        put(".local/share/notes-app/notes.db", "mine");
        put(".config/autostart/notes.desktop", "[Desktop Entry]\nExec=notes-app\n");
        // Bait that belongs to no app. Tests aim a selected entry at .ssh, and link or mount
        // precious into an app's folder, then check that nothing of it went.
        put("precious/keep.txt", "keep");
        put(".ssh/id", "key");
        fs::create_directories(root() / "etc/notes-app");
        // An AppImage and the launcher made for it.
        put("Applications/Tool.AppImage", std::string(3000, 'a'));
        // Its Exec names the AppImage, which ties the two together: the list shows one app, under
        // the path of the AppImage, and removing that app takes this launcher along.
        put(".local/share/applications/appimagekit-tool.desktop",
            "[Desktop Entry]\nType=Application\nName=Tool\nExec=" +
                (home / "Applications/Tool.AppImage").string() + "\n");
        // Flatpak apps of the user and of the system.
        fs::create_directories(home / ".local/share/flatpak/app/org.example.Paint/current/active");
        put(".local/share/flatpak/exports/share/applications/org.example.Paint.desktop",
            "[Desktop Entry]\nType=Application\nName=Paint\nExec=flatpak run org.example.Paint\n");
        put(".var/app/org.example.Paint/data/picture", "art");
        // This one has no exported launcher, so the list names it by its folder,
        // app/org.example.Sys, whereas Paint above is named by its .desktop file.
        fs::create_directories(root() / "var/lib/flatpak/app/org.example.Sys/current/active");
        // A Steam game with its launcher.
        put(".local/share/Steam/steamapps/appmanifest_42.acf",
            "\"AppState\"\n{\n\t\"appid\"\t\t\"42\"\n\t\"name\"\t\t\"Some "
            "Game\"\n\t\"installdir\"\t\t"
            "\"SomeGame\"\n\t\"SizeOnDisk\"\t\t\"1000\"\n\t\"LastPlayed\"\t\t\"1700000000\"\n}\n");
        put(".local/share/Steam/steamapps/common/SomeGame/game.bin", std::string(1000, 'g'));
        // The 42 in the steam link leads to appmanifest_42.acf, and the installdir there leads to
        // common/SomeGame. All three must go when the game is removed. The manifest's LastPlayed,
        // 1700000000, is also where the listed last use comes from.
        put(".local/share/applications/Some Game.desktop",
            "[Desktop Entry]\nType=Application\nName=Some Game\nExec=steam steam://rungameid/42\n");
        // Packages: one by hand, one too entangled, one of the desktop, one the system needs,
        // one pulled in automatically.
        for (const char* name : {"editor", "big", "nautilus", "base", "auto"})
            systemFile("usr/share/applications/" + std::string(name) + ".desktop",
                       "[Desktop Entry]\nType=Application\nName=" + std::string(name) +
                           "\nExec=" + name + "\n");
        // dpkg's file lists: most are named like their entry, the others are found by a search.
        const std::pair<const char*, const char*> owners[] = {{"editor", "editor"},
                                                              {"nautilus", "nautilus"},
                                                              {"autopkg", "auto"},
                                                              {"bigpkg", "big"},
                                                              {"basepkg", "base"}};
        for (const auto& [pkg, entry] : owners)
            systemFile("var/lib/dpkg/info/" + std::string(pkg) + ".list",
                       "/.\n/usr\n/usr/share/applications/" + std::string(entry) + ".desktop\n");
        // apt notes here which packages came in as dependencies. This stanza is why auto.desktop
        // is missing from the sources the list test expects.
        systemFile("var/lib/apt/extended_states",
                   "Package: autopkg\nArchitecture: amd64\nAuto-Installed: 1\n");
    }
    fs::path root() const { return dir.path() / "root"; }
    fs::path bin() const { return dir.path() / "bin"; }
    fs::path log() const { return dir.path() / "argv.log"; }
    // Writes an executable script that logs its name and arguments before it runs the body, so a
    // call is on record even if the body exits early. The arguments are joined by spaces, which
    // means the log cannot show where one with spaces in it ends.
    void tool(const std::string& name, const std::string& body) {
        base::writeFile(bin() / name,
                        "#!/bin/sh\necho \"" + name + " $*\" >> '" + log().string() + "'\n" + body);
        fs::permissions(bin() / name, fs::perms::owner_all);
    }
    void put(const std::string& rel, const std::string& text) {
        fs::create_directories((home / rel).parent_path());
        base::writeFile(home / rel, text);
    }
    void systemFile(const std::string& rel, const std::string& text) {
        fs::create_directories((root() / rel).parent_path());
        base::writeFile(root() / rel, text);
    }
    // Built anew for each run, so changes a test makes to answersIn, stopAfter or checks take
    // effect at the next run. The lambdas hold this, and the context must not outlive the fixture.
    UninstallContext context(int out) {
        UninstallContext ctx;
        ctx.out = out;
        ctx.in = answersIn;
        // Counted up before use: the first run is r_1001, the second r_1002. Records are loaded by
        // the run id that a plan carries, so two dry runs in one test must not share an id.
        ctx.run = "r_" + std::to_string(1000 + ++runs);
        ctx.engineVersion = "0.1.0";
        // Filled by position, so the order has to follow the fields of the struct. The last one,
        // root(), takes the place of the real file system root, which is why system paths in the
        // tests start with it.
        ctx.folders = {
            home,  home / ".local/share", home / ".config", home / ".cache", dir.path() / "state",
            root()};
        ctx.admin = [this](const std::string& prompt) {
            return sudoAdminCommands((bin() / "sudo").string(), prompt);
        };
        ctx.aptGet = (bin() / "apt-get").string();
        // With stopAfter at -1 the first half is false and nothing is counted. With stopAfter at
        // 2, the calls that see checks at 0 and 1 go on, and the one that sees 2 stops the run, as
        // does each call after it.
        ctx.interrupted = [this] { return stopAfter >= 0 && checks++ >= stopAfter; };
        // An answer comes when the test has seen the question: only a run that never asks
        // waits this long.
        ctx.answerTimeoutSeconds = 120;
        return ctx;
    }
    // Runs the uninstaller inside the test process, sends its events to a file and parses that
    // file line by line. The exit code lands in status and stays there until the next run. A line
    // that is not valid JSON makes parse throw, which fails the test.
    std::vector<json> run(const std::vector<std::string>& args) {
        // Named before context() raises the counter, so the run with id r_1001 writes
        // events-0.jsonl. The open-app test works out the same name in advance to watch a run
        // while it goes on.
        const fs::path out = dir.path() / ("events-" + std::to_string(runs) + ".jsonl");
        const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        status = runUninstall(args, context(fd));
        ::close(fd);
        std::vector<json> events;
        std::istringstream in(base::readFile(out));
        for (std::string line; std::getline(in, line);)
            events.push_back(json::parse(line));
        return events;
    }
    // Keeps the order of the events and returns copies. Reading a missing key of a const JSON
    // object is undefined in this library, so this relies on every event having a type.
    static std::vector<json> ofType(const std::vector<json>& events, const std::string& type) {
        std::vector<json> out;
        for (const json& e : events)
            if (e["type"] == type)
                out.push_back(e);
        return out;
    }
    std::string p(const std::string& rel) const { return (home / rel).string(); }
    fs::path planFile() const { return dir.path() / "plans/uninstall-1a2b3c4d.json"; }
    // The apps are named by the paths the list shows, such as that of a .desktop file. The plan
    // goes to one fixed file, so a second dry run replaces the plan of the first.
    std::vector<json> dryRun(const std::vector<std::string>& apps) {
        std::vector<std::string> args = {"--dry-run", "--plan-out", planFile().string()};
        args.insert(args.end(), apps.begin(), apps.end());
        return run(args);
    }
    // The selected plan the app writes: the dry run's header with these entries.
    fs::path selected(const std::vector<PlanEntry>& entries) {
        // Starting from the dry run's own plan keeps its run id, time and command, which the apply
        // checks before it touches anything. The result also goes to one fixed file, so a path
        // returned earlier points to the newest selection.
        Plan plan = decodePlan(base::readFile(planFile()));
        plan.selected = entries;
        const fs::path file = dir.path() / "plans/uninstall-selected.json";
        EXPECT_EQ(writePlan(file, plan), std::nullopt);
        return file;
    }
    // The rows that are the app itself, as the app's store always selects them.
    static std::vector<PlanEntry> appRows(const std::vector<json>& events,
                                          const std::string& section) {
        // One app can have several such rows: Notes has its launcher and the folder
        // Applications/Notes, and leaving one out would select half an app.
        std::vector<PlanEntry> out;
        for (const json& e : ofType(events, "item"))
            if (e["section"] == section && e["kind"] == "app")
                out.push_back({section, e["id"], e["path"]});
        return out;
    }
    // The section id the dry run gave the app at `path`, and its items by id.
    static std::string sectionOf(const std::vector<json>& events, const std::string& path) {
        // Gives an empty string when no section has this path. Tests that would otherwise pass on
        // an empty match assert on the result first.
        for (const json& e : ofType(events, "section"))
            if (e["path"] == path)
                return e["id"];
        return "";
    }

    // The order of these members matters, since they are built from top to bottom: env and the
    // others take paths below dir, and home copies env.home. They are destroyed in reverse, so the
    // directory goes after everything that points into it.
    base::TempDir dir;
    testing::FakeHomeEnv env{dir.path()};
    fs::path home = env.home;
    platform::testing::StandInPrograms standIns{dir.path() / "bin"};
    base::ScopedEnv askpass{"SUDO_ASKPASS", (dir.path() / "bin/askpass").string()};
    // Reading from /dev/null gives end of file at once, so by default no answer to a question ever
    // comes. The open-app test puts the read end of a pipe here instead.
    int answersIn = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    // Both -1 values are markers: status before the first run, and stopAfter when no run is to be
    // stopped. checks counts calls only while stopAfter is set.
    int runs = 0, status = -1, stopAfter = -1, checks = 0;
};

TEST_F(Uninstall, ListHasEverySourceAndProtectsWhatTheSystemNeeds) {
    const auto items = run({"--list"});
    EXPECT_EQ(status, 0);
    std::map<std::string, json> byPath;
    for (const json& e : items) {
        EXPECT_EQ(e["type"], "item");
        EXPECT_EQ(e["section"], "apps");
        byPath[e["path"]] = e;
    }
    const std::string apps = (root() / "usr/share/applications/").string();
    // The path that stands for an app depends on its source: the launcher for most, the file
    // itself for an AppImage, the installation folder for a Flatpak without an exported launcher.
    // These paths are what a dry run is given later.
    const std::map<std::string, std::string> sources = {
        {p(".local/share/applications/notes.desktop"), "app"},
        {p("Applications/Tool.AppImage"), "appimage"},
        {p(".local/share/flatpak/exports/share/applications/org.example.Paint.desktop"), "flatpak"},
        {(root() / "var/lib/flatpak/app/org.example.Sys").string(), "flatpak"},
        {p(".local/share/applications/Some Game.desktop"), "steam"},
        {apps + "editor.desktop", "deb"},
        {apps + "big.desktop", "deb"},
        {apps + "nautilus.desktop", "deb"},
        {apps + "base.desktop", "deb"}};
    for (const auto& [path, source] : sources) {
        SCOPED_TRACE(path);
        ASSERT_EQ(byPath.count(path), 1u);
        EXPECT_EQ(byPath[path]["source"], source);
    }
    // The AppImage's launcher and the package pulled in automatically are not apps of their own.
    EXPECT_EQ(byPath.size(), sources.size());
    // The two are held back for different reasons. For nautilus dpkg-query reports an ordinary
    // optional package, so it has to be known as part of the desktop, while basepkg is marked
    // important. Both stay in the list, with a note that tells the user why they cannot be chosen.
    for (const char* prot : {"nautilus.desktop", "base.desktop"}) {
        const json& e = byPath[apps + prot];
        EXPECT_EQ(e["protected"], true);
        EXPECT_EQ(e["selectable"], false);
        EXPECT_FALSE(e["note"].get<std::string>().empty());
    }
    EXPECT_EQ(byPath[apps + "editor.desktop"]["bytes"], 2048 * 1024);
    // This is the LastPlayed of the Steam manifest, 1700000000 seconds since 1970, written as UTC.
    EXPECT_EQ(byPath[p(".local/share/applications/Some Game.desktop")]["lastUsed"],
              "2023-11-14T22:13:20Z");
    EXPECT_EQ(byPath[p("Applications/Tool.AppImage")]["label"], "Tool");
}

TEST_F(Uninstall, DryRunShowsKindsAndRisksAndTheApplyRemovesExactlyTheSelection) {
    const std::string notes = p(".local/share/applications/notes.desktop");
    const std::string paint =
        p(".local/share/flatpak/exports/share/applications/org.example.Paint.desktop");
    const std::string game = p(".local/share/applications/Some Game.desktop");
    const std::string editor = (root() / "usr/share/applications/editor.desktop").string();
    const std::string tool = p("Applications/Tool.AppImage");
    const auto events = dryRun({notes, paint, game, editor, tool});
    ASSERT_EQ(status, 0);
    for (const json& s : ofType(events, "section"))
        EXPECT_EQ(s["group"], "app");
    const std::string ns = sectionOf(events, notes);
    std::map<std::string, json> notesItems;
    for (const json& e : ofType(events, "item"))
        if (e["section"] == ns)
            notesItems[e["path"]] = e;
    // The two flags are independent. Rows of the app itself cannot be unticked but are selected;
    // personal data can be ticked but is not at first; the folder under etc is neither and is
    // there for information only.
    struct Want {
        std::string path, kind, risk;
        bool selectable, byDefault;
    } wants[] = {
        {notes, "app", "safe", false, true},
        {p("Applications/Notes"), "app", "safe", false, true},
        {p(".config/notes-app"), "config", "safe", true, true},
        {p(".cache/notes-app"), "cache", "safe", true, true},
        {p(".local/share/notes-app"), "data", "personal", true, false},
        {p(".config/autostart/notes.desktop"), "autostart", "safe", true, true},
        {(root() / "etc/notes-app").string(), "config", "review", false, false},
    };
    for (const Want& w : wants) {
        SCOPED_TRACE(w.path);
        ASSERT_EQ(notesItems.count(w.path), 1u);
        const json& e = notesItems[w.path];
        EXPECT_EQ(e["kind"], w.kind);
        EXPECT_EQ(e["risk"], w.risk);
        EXPECT_EQ(e["selectable"], w.selectable);
        EXPECT_EQ(e["selectedByDefault"], w.byDefault);
    }
    EXPECT_EQ(notesItems[p(".local/share/notes-app")]["withData"], true);
    // As each wanted path was found above, an equal count means that there is no eighth row, for
    // example one for precious or .ssh.
    EXPECT_EQ(notesItems.size(), std::size(wants));
    // The dry run changed nothing but wrote its plan.
    const Plan plan = decodePlan(base::readFile(planFile()));
    EXPECT_EQ(plan.command, "uninstall");
    // Simulations with -s may well be in the log by now. Only a real removal is called with remove
    // -y, so that text tells the two apart.
    EXPECT_TRUE(base::readFile(log()).find("remove -y") == std::string::npos);

    // The app's choice: notes with its data but not its cache, the others as apps only, and
    // an entry the dry run never listed.
    const std::string ps = sectionOf(events, paint), gs = sectionOf(events, game),
                      es = sectionOf(events, editor), ts = sectionOf(events, tool);
    std::string configId, dataId;
    for (const auto& [path, e] : notesItems) {
        if (path == p(".config/notes-app"))
            configId = e["id"];
        if (path == p(".local/share/notes-app"))
            dataId = e["id"];
    }
    std::vector<PlanEntry> choice = appRows(events, ns);
    for (const std::string& s : {ps, gs, es, ts})
        for (const PlanEntry& e : appRows(events, s))
            choice.push_back(e);
    choice.push_back({ns, configId, p(".config/notes-app")});
    choice.push_back({ns, dataId, p(".local/share/notes-app")});
    // Section and id are genuine and belong to the settings row; only the path is foreign. An
    // apply that looked up the id and trusted the path would take .ssh, so all three have to match
    // what the dry run listed.
    choice.push_back({ns, configId, p(".ssh")});
    const fs::path sel = selected(choice);
    // Taken after the dry run, so whatever that run wrote into the home does not count as a change
    // of the apply.
    auto before = homeOutsideTrash(home);
    const auto applied = run({"--apply-plan", sel.string()});
    ASSERT_EQ(status, 0);
    auto after = homeOutsideTrash(home);
    std::vector<std::string> gone;
    for (const auto& [rel, id] : before)
        if (!after.count(rel))
            gone.push_back(rel);
    EXPECT_EQ(gone, (std::vector<std::string>{
                        ".config/notes-app", ".config/notes-app/settings.ini",
                        ".local/share/Steam/steamapps/appmanifest_42.acf",
                        ".local/share/Steam/steamapps/common/SomeGame",
                        ".local/share/Steam/steamapps/common/SomeGame/game.bin",
                        ".local/share/applications/Some Game.desktop",
                        ".local/share/applications/appimagekit-tool.desktop",
                        ".local/share/applications/notes.desktop", ".local/share/notes-app",
                        ".local/share/notes-app/notes.db", "Applications/Notes",
                        "Applications/Notes/notes-app", "Applications/Tool.AppImage"}));
    EXPECT_TRUE(fs::exists(home / ".local/share/Trash/files/notes.db") ||
                fs::exists(home / ".local/share/Trash/files/notes-app"));
    const std::string argv = base::readFile(log());
    EXPECT_NE(argv.find("flatpak uninstall --noninteractive --user org.example.Paint\n"),
              std::string::npos)
        << argv;
    EXPECT_NE(argv.find("apt-get remove -y editor\n"), std::string::npos) << argv;
    // The -A option makes sudo ask through the program in SUDO_ASKPASS instead of a terminal, and
    // the prompt has to say which app the password is for. The log line stops being fixed after
    // the double dash, where the path of apt-get follows.
    EXPECT_NE(argv.find("sudo -A -p Tovra needs your password to remove editor. -- "),
              std::string::npos)
        << argv;
    // Each of the five apps ends properly, Notes included, although one of the entries in its
    // section was refused. A skipped entry does not keep its section from finishing.
    std::set<std::string> ended;
    for (const json& e : ofType(applied, "section_end"))
        ended.insert(e["id"]);
    EXPECT_EQ(ended, (std::set<std::string>{ns, ps, gs, es, ts}));
    const auto skipped = ofType(applied, "skipped");
    ASSERT_EQ(skipped.size(), 1u);
    EXPECT_EQ(skipped[0]["path"], p(".ssh"));
    EXPECT_EQ(skipped[0]["reason"], "not_in_preview");
    EXPECT_EQ(applied.back()["type"], "summary");
    EXPECT_EQ(applied.back()["cancelled"], false);
    const std::string oplog = base::readFile(dir.path() / "logs/operations.log");
    EXPECT_NE(oplog.find("] TRASHED " + p(".config/notes-app")), std::string::npos) << oplog;
    EXPECT_NE(oplog.find("] UNINSTALLED editor (deb)"), std::string::npos) << oplog;
}

// An app is named by bytes: an entry whose name is not UTF-8 is listed, previewed and removed
// with its leftovers by their exact names, and a folder whose name holds a real U+FFFD, shown
// the same way, is not its leftover.
TEST_F(Uninstall, AnAppWhoseNameIsNotTextIsRemovedByItsExactBytes) {
    // The lone byte E9 is a Latin-1 letter and no valid UTF-8. Shown as text it becomes U+FFFD,
    // whose own bytes are EF BF BD, so both names look the same in the events though they are
    // different files on disk.
    const std::string bad = "caf\xe9", lookalike = "caf\xef\xbf\xbd";
    put(".local/share/applications/" + bad + ".desktop",
        "[Desktop Entry]\nType=Application\nName=Cafe\nExec=/bin/true\n");
    put(".config/" + bad + "/settings.ini", "a=1");
    put(".cache/" + bad + "/blob", "b");
    put(".config/" + lookalike + "/keep.ini", "k");
    const std::string entry = p(".local/share/applications/" + bad + ".desktop");
    // Takes the real bytes of a path out of an event, where the plain path field may hold replaced
    // characters. The fallback is a text that equals no path, so an event without one just does
    // not match.
    const auto exact = [](const json& e) {
        return base::exactText(nlohmann::json(e), "path").value_or("<no exact path>");
    };
    bool listed = false;
    for (const json& e : ofType(run({"--list"}), "item"))
        listed = listed || exact(e) == entry;
    EXPECT_TRUE(listed) << "the list names the entry by its bytes";

    const auto events = dryRun({entry});
    ASSERT_EQ(status, 0);
    std::string section;
    for (const json& s : ofType(events, "section"))
        if (exact(s) == entry)
            section = s["id"];
    ASSERT_FALSE(section.empty()) << "the app is previewed";
    std::map<std::string, std::string> ids;  // exact path → id
    for (const json& e : ofType(events, "item"))
        if (e["section"] == section)
            ids[exact(e)] = e["id"];
    // The entry, its settings and its cache. A fourth row would mean that the look-alike folder
    // was matched by its displayed name.
    EXPECT_EQ(ids.size(), 3u);
    ASSERT_EQ(ids.count(p(".config/" + bad)), 1u);
    ASSERT_EQ(ids.count(p(".cache/" + bad)), 1u);
    EXPECT_EQ(ids.count(p(".config/" + lookalike)), 0u);

    // The user keeps the cache: the app and its settings go.
    const fs::path sel = selected(
        {{section, ids[entry], entry}, {section, ids[p(".config/" + bad)], p(".config/" + bad)}});
    // The selection carries the raw bytes, so this step also shows that a path that is not UTF-8
    // survives being written to a plan and read back.
    run({"--apply-plan", sel.string()});
    ASSERT_EQ(status, 0);
    EXPECT_FALSE(fs::exists(entry));
    EXPECT_FALSE(fs::exists(home / ".config" / bad));
    EXPECT_TRUE(fs::exists(home / ".local/share/Trash/files" / bad / "settings.ini"));
    EXPECT_TRUE(fs::exists(home / ".cache" / bad / "blob")) << "the unticked leftover stays";
    EXPECT_TRUE(fs::exists(home / ".config" / lookalike / "keep.ini"));
}

// An app whose program one of the user's processes runs is in use now, whatever the desktop
// records (some record nothing).
TEST_F(Uninstall, AnAppRunningNowWasUsedNow) {
    fs::create_directories(home / "opt/Sleeper");
    // It has to be a real binary: for a script, /proc shows the interpreter as the running
    // program, not the script's own path.
    fs::copy_file("/bin/sleep", home / "opt/Sleeper/sleeper");
    fs::permissions(home / "opt/Sleeper/sleeper", fs::perms::owner_all);
    put(".local/share/applications/sleeper.desktop",
        "[Desktop Entry]\nType=Application\nName=Sleeper\nExec=" + p("opt/Sleeper/sleeper") + "\n");
    const std::string program = p("opt/Sleeper/sleeper");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child does nothing but exec. Should that fail, _exit leaves without running the exit
    // handlers or flushing the buffers it inherited from the test process.
    if (child == 0) {
        ::execl(program.c_str(), "sleeper", "60", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Running once /proc shows the program as the child's.
    for (int i = 0; i < 500; ++i) {
        // Until the exec is done, the link still names the test program, and a list started then
        // would miss the app. The wait is at most 500 rounds of 10 ms, about five seconds; a link
        // that cannot be read counts as not ready yet.
        std::error_code ec;
        if (fs::read_symlink("/proc/" + std::to_string(child) + "/exe", ec) == program)
            break;
        ::usleep(10'000);
    }
    const std::time_t before = std::time(nullptr);
    std::map<std::string, json> byPath;
    for (const json& e : run({"--list"}))
        byPath[e["path"]] = e;
    const std::time_t after = std::time(nullptr);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // Looked at only after the child was killed and reaped. A failing ASSERT returns at once,
    // which would otherwise leave the sleeper running.
    const json& sleeper = byPath.at(p(".local/share/applications/sleeper.desktop"));
    ASSERT_TRUE(sleeper.contains("lastUsed")) << sleeper;
    std::tm tm{};
    ASSERT_NE(::strptime(sleeper["lastUsed"].get<std::string>().c_str(), "%Y-%m-%dT%H:%M:%SZ", &tm),
              nullptr);
    const std::time_t used = ::timegm(&tm);
    // The time in the event has whole seconds, so it can lie just below the clock value taken
    // before the run. One second of slack at both ends allows for that.
    EXPECT_GE(used, before - 1);
    EXPECT_LE(used, after + 1);
}

// Tovra's own entry is sized by all that its install put in the user's folders, not by the
// launcher alone, and stays protected.
TEST_F(Uninstall, TovraIsListedAtTheSizeOfItsInstall) {
    put(".local/bin/tovra-app", std::string(40000, 'x'));
    fs::permissions(home / ".local/bin/tovra-app", fs::perms::owner_all);
    put(".local/share/tovra/engine/tovra-engine", std::string(200000, 'e'));
    put(".local/share/tovra/plans/kept.json", std::string(90000, 'p'));  // the user's, not install
    put(".local/share/applications/tovra.desktop",
        "[Desktop Entry]\nType=Application\nName=Tovra\nExec=" +
            (home / ".local/bin/tovra-app").string() + " %u\n");
    const auto items = run({"--list"});
    ASSERT_EQ(status, 0);
    const auto it = std::find_if(items.begin(), items.end(), [&](const json& e) {
        return e["path"] == p(".local/share/applications/tovra.desktop");
    });
    ASSERT_NE(it, items.end());
    EXPECT_EQ((*it)["protected"], true);
    const std::int64_t bytes = (*it)["bytes"];
    // The program's 40000 and the engine's 200000 bytes are the least it can be, and the small
    // launcher may add a little. Counting the user's plan of 90000 bytes as well would reach
    // 330000 and break the upper bound.
    EXPECT_GE(bytes, 240000);
    EXPECT_LT(bytes, 240000 + 90000);
}

// History tells an uninstall as it went: a package apt removed is an item of the run, and an app
// left in place is a skip, never "nothing changed".
TEST_F(Uninstall, HistoryCountsWhatThePackageManagerRemovedAndWhatStayed) {
    const std::string editor = (root() / "usr/share/applications/editor.desktop").string();
    const std::string big = (root() / "usr/share/applications/big.desktop").string();
    std::vector<std::string> runIds;
    for (const std::string& app : {editor, big}) {
        const auto events = dryRun({app});
        ASSERT_EQ(status, 0);
        // This is the id of the dry run, here r_1001 and then r_1003, under which history files
        // the apply, not the id of the applying run itself. It has to be read now because the next
        // dry run overwrites the plan.
        runIds.push_back(decodePlan(base::readFile(planFile())).run);
        run({"--apply-plan", selected(appRows(events, sectionOf(events, app))).string()});
        ASSERT_EQ(status, 0);
    }
    const HistoryResult h =
        history({"--json", "--limit", "20"}, (dir.path() / "logs/operations.log").string());
    ASSERT_EQ(h.status, 0) << h.err;
    const json report = json::parse(h.out);
    std::map<std::string, json> sessions;
    for (const json& s : report["sessions"])
        sessions[s["run_id"]] = s;
    ASSERT_EQ(sessions.count(runIds[0]), 1u) << h.out;
    EXPECT_EQ(sessions[runIds[0]]["items"], 1) << sessions[runIds[0]].dump();
    ASSERT_EQ(sessions.count(runIds[1]), 1u) << h.out;
    EXPECT_EQ(sessions[runIds[1]]["items"], 0);
    // bigpkg stays because its simulated removal would take libbig too. Whether that counts as
    // skipped or as failed is left open; what matters is that the run reports exactly one entry
    // that stayed.
    EXPECT_EQ(sessions[runIds[1]]["actions"]["skipped"].get<int>() +
                  sessions[runIds[1]]["actions"]["failed"].get<int>(),
              1)
        << sessions[runIds[1]].dump();
}

TEST_F(Uninstall, PermanentDeletesAndEntangledPackagesStay) {
    const std::string notes = p(".local/share/applications/notes.desktop");
    const std::string big = (root() / "usr/share/applications/big.desktop").string();
    const auto events = dryRun({notes, big});
    // The launcher's row has the plain id app, so the test can write it out without searching the
    // events. Only that row is selected, not the program folder of Notes.
    const fs::path sel =
        selected({{sectionOf(events, notes), "app", notes}, {sectionOf(events, big), "app", big}});
    const auto applied = run({"--apply-plan", sel.string(), "--permanent"});
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(fs::exists(notes));
    EXPECT_FALSE(fs::exists(home / ".local/share/Trash/files/notes.desktop"));
    // A simulated call for bigpkg may be logged, but the real one must never follow, since the
    // user saw one app and apt would have removed two packages.
    EXPECT_EQ(base::readFile(log()).find("remove -y bigpkg"), std::string::npos);
    const auto skipped = ofType(applied, "skipped");
    ASSERT_EQ(skipped.size(), 1u) << skipped[0].dump() << skipped.back().dump();
    EXPECT_EQ(skipped[0]["path"], big);
    // Only Notes finishes a section. The package held back yields a skipped event and no
    // section_end.
    EXPECT_EQ(ofType(applied, "section_end").size(), 1u);
}

// A folder of the user's bind-mounted into an app's leftover folder is not part of the leftovers:
// listed as skipped, and still whole after a permanent uninstall.
TEST_F(Uninstall, PermanentRemovalLeavesBindMountsInLeftovers) {
    fs::create_directories(home / ".cache/notes-app/mnt");
    testing::BindMount mount(home / "precious", home / ".cache/notes-app/mnt");
    // Mounting needs rights that a build machine or container often does not give, so the test is
    // skipped there instead of failing.
    if (!mount.mounted())
        GTEST_SKIP() << mount.skipReason();
    const std::string notes = p(".local/share/applications/notes.desktop");
    const auto events = dryRun({notes});
    const std::string section = sectionOf(events, notes);
    std::vector<PlanEntry> all;
    for (const json& item : ofType(events, "item"))
        if (item["section"] == section && item["selectable"] != false)
            all.push_back({section, item["id"], item["path"]});
    // The loop above takes only rows that can be unticked, and the launcher is not one of them, so
    // it is added by hand.
    all.push_back({section, "app", notes});
    std::vector<std::string> skipped;
    for (const json& e : ofType(events, "skipped"))
        skipped.push_back(e["path"].get<std::string>() + " " + e["reason"].get<std::string>() +
                          " " + e.value("detail", ""));
    // Path, reason and detail are joined by spaces, so the reason here is protected and the detail
    // is mount point. Comparing the whole vector also rules out any second skip.
    EXPECT_EQ(skipped,
              std::vector<std::string>{p(".cache/notes-app/mnt") + " protected mount point"});
    run({"--apply-plan", selected(all).string(), "--permanent"});
    EXPECT_EQ(status, 0);
    // The mount inside does not save the rest of the cache folder: the file beside it goes as
    // selected. Only what lies below the mount point is left alone, since deleting there would
    // destroy the user's own files in precious.
    EXPECT_FALSE(fs::exists(home / ".cache/notes-app/blob"));
    EXPECT_EQ(base::readFile(home / "precious/keep.txt"), "keep");
}

TEST_F(Uninstall, RefusedPlansAndSwappedFoldersRemoveNothing) {
    const std::string notes = p(".local/share/applications/notes.desktop");
    const auto events = dryRun({notes});
    const std::string ns = sectionOf(events, notes);
    std::string configId;
    for (const json& e : ofType(events, "item"))
        if (e["path"] == p(".config/notes-app"))
            configId = e["id"];
    const auto before = homeOutsideTrash(home);
    // Stale, from the future, for another command, and from an unknown run.
    struct Case {
        const char* name;
        std::function<void(Plan&)> change;
    } cases[] = {
        {"stale", [](Plan& pl) { pl.createdAt = "2020-01-01T00:00:00Z"; }},
        {"future",
         [](Plan& pl) {
             pl.createdAt = planTime(std::chrono::system_clock::now() + std::chrono::hours(1));
         }},
        {"other command", [](Plan& pl) { pl.command = "clean"; }},
        {"unknown run", [](Plan& pl) { pl.run = "r_ffff"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts again from the good plan, so exactly one field is wrong in it and the
        // refusal can have no other cause.
        Plan plan = decodePlan(base::readFile(planFile()));
        plan.selected = {{ns, "app", notes}};
        c.change(plan);
        const fs::path file = dir.path() / "plans/refused.json";
        ASSERT_EQ(writePlan(file, plan), std::nullopt);
        const auto out = run({"--apply-plan", file.string()});
        // Exit code 2 stands for a plan refused as a whole, before any entry is looked at. It
        // differs from the swapped folder below, where the plan is good, one entry is skipped and
        // the run still ends with 0.
        EXPECT_EQ(status, 2);
        EXPECT_EQ(homeOutsideTrash(home), before);
        EXPECT_TRUE(ofType(out, "removed").empty());
    }
    // The folder swapped for a link to something precious after the dry run.
    fs::rename(home / ".config/notes-app", home / "moved-away");
    fs::create_directory_symlink(home / "precious", home / ".config/notes-app");
    // The plan is the unchanged one of the dry run, so the only thing wrong is what now lies at
    // the path. Permanent mode makes a mistake visible: following the link would delete keep.txt
    // for good, not move it to the Trash.
    const auto out =
        run({"--apply-plan", selected({{ns, configId, p(".config/notes-app")}}).string(),
             "--permanent"});
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(fs::exists(home / "precious/keep.txt"));
    EXPECT_TRUE(fs::is_symlink(home / ".config/notes-app"));
    ASSERT_EQ(ofType(out, "skipped").size(), 1u);
    EXPECT_EQ(ofType(out, "skipped")[0]["reason"], "changed");
}

TEST_F(Uninstall, StopReportsEveryEntryNotReached) {
    const std::string notes = p(".local/share/applications/notes.desktop");
    const std::string tool = p("Applications/Tool.AppImage");
    const auto events = dryRun({notes, tool});
    const std::string ns = sectionOf(events, notes), ts = sectionOf(events, tool);
    std::string configId;
    for (const json& e : ofType(events, "item"))
        if (e["path"] == p(".config/notes-app"))
            configId = e["id"];
    const fs::path sel =
        selected({{ns, "app", notes}, {ns, configId, p(".config/notes-app")}, {ts, "app", tool}});
    // Stopped once the first app's own files are gone.
    checks = 0;
    // The first two checks let the run go on and the third stops it. The 2 thus depends on how
    // often the uninstaller checks; adding or dropping a check there moves the point of the stop,
    // and this number has to follow.
    stopAfter = 2;
    const auto out = run({"--apply-plan", sel.string()});
    stopAfter = -1;
    // The shell's convention for a program ended by Ctrl-C: 128 plus 2, the number of SIGINT.
    EXPECT_EQ(status, 130);
    EXPECT_FALSE(fs::exists(notes));
    EXPECT_TRUE(fs::exists(home / ".config/notes-app"));
    EXPECT_TRUE(fs::exists(tool));
    std::set<std::string> notReached;
    for (const json& s : ofType(out, "skipped"))
        if (s["reason"] == "not_reached")
            notReached.insert(s["path"]);
    // Both kinds of unfinished work are reported: the rest of the app that was already begun, and
    // the app whose turn never came. No section_end may follow, as not even the first app was
    // completed.
    EXPECT_EQ(notReached, (std::set<std::string>{p(".config/notes-app"), tool}));
    EXPECT_TRUE(ofType(out, "section_end").empty());
    EXPECT_EQ(out.back()["type"], "summary");
    EXPECT_EQ(out.back()["cancelled"], true);
}

// An open app is asked about by the program file it runs from, never by its name.
TEST_F(Uninstall, OpenAppIsAskedAboutAndLeftOrRemovedAsAnswered) {
    const std::string notes = p(".local/share/applications/notes.desktop");
    // The app's program is a real binary now, running; a same-named copy elsewhere runs too.
    fs::copy_file("/bin/sleep", home / "Applications/Notes/notes-app",
                  fs::copy_options::overwrite_existing);
    fs::create_directories(dir.path() / "other");
    fs::copy_file("/bin/sleep", dir.path() / "other/notes-app");
    auto spawn = [](const fs::path& program) {
        base::SpawnOptions o;
        o.argv = {program.string(), "60"};
        o.out = o.err = base::Stdio::null;
        return base::Child::spawn(o);
    };
    auto lookalike = spawn(dir.path() / "other/notes-app");
    ASSERT_TRUE(lookalike.hasValue());
    auto events = dryRun({notes});
    // At this point only the copy in the other folder runs. It has the same file name, so a check
    // by name would already report the app as running.
    EXPECT_EQ(ofType(events, "section")[0]["running"], false);
    auto app = spawn(home / "Applications/Notes/notes-app");
    ASSERT_TRUE(app.hasValue());
    // The dry run is repeated so that the section reflects the process just started, and the
    // selection below is made from its ids.
    events = dryRun({notes});
    const std::string ns = sectionOf(events, notes);
    EXPECT_EQ(ofType(events, "section")[0]["running"], true);
    const fs::path sel = selected(appRows(events, ns));

    int answers[2];
    ASSERT_EQ(::pipe(answers), 0);
    answersIn = answers[0];
    const std::string skip = "{\"answer\":\"skip\",\"id\":\"" + ns + "\"}\n";
    // The answer is put into the pipe before the run has asked anything and waits there until it
    // is read. That works because the question carries the section id, which is known from the dry
    // run.
    ASSERT_EQ(::write(answers[1], skip.data(), skip.size()), static_cast<ssize_t>(skip.size()));
    auto out = run({"--apply-plan", sel.string()});
    EXPECT_TRUE(fs::exists(notes));
    ASSERT_EQ(ofType(out, "need").size(), 1u);
    EXPECT_EQ(ofType(out, "need")[0]["kind"], "close_app");
    EXPECT_EQ(ofType(out, "need")[0]["id"], ns);
    EXPECT_EQ(ofType(out, "need")[0]["detail"], "Notes");
    // One skip for each row of the app, its launcher and the folder Applications/Notes. Leaving an
    // open app alone has to cover both, or half of it would be gone.
    ASSERT_EQ(ofType(out, "skipped").size(), 2u);
    for (const json& skipped : ofType(out, "skipped"))
        EXPECT_EQ(skipped["reason"], "busy:Notes");

    // "retry" after the user quit it: the app goes, the look-alike was never touched.
    events = dryRun({notes});
    const std::string ns2 = sectionOf(events, notes);
    const fs::path sel2 = selected(appRows(events, ns2));
    // The run writes to the file named by the count of runs before it.
    const fs::path file = dir.path() / ("events-" + std::to_string(runs) + ".jsonl");
    // Plays the user while the main thread is inside the run: waits for the question to show up in
    // the event file, quits the app, then answers. The file name is settled beforehand, so the
    // thread does not read the run counter while the run changes it.
    std::thread quitter([&] {
        // Only a run that never asks waits the whole limit.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        // Looks for the bare text instead of parsing, because the last line of the file may be
        // only half written at this moment.
        while (base::readFile(file).find("\"need\"") == std::string::npos &&
               std::chrono::steady_clock::now() < giveUp)
            ::usleep(20 * 1000);
        // The app is ended and reaped before the answer is sent. Answering first would let the
        // uninstaller look again while the process is still there.
        app.value().signal(SIGTERM);
        (void)app.value().wait();
        const std::string retry = "{\"answer\":\"retry\",\"id\":\"" + ns2 + "\"}\n";
        (void)!::write(answers[1], retry.data(), retry.size());
    });
    out = run({"--apply-plan", sel2.string()});
    quitter.join();
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(fs::exists(notes));
    EXPECT_EQ(ofType(out, "section_end").size(), 1u);
    // No exit status yet means that the look-alike is still running, so quitting and removing
    // Notes did not touch it.
    EXPECT_FALSE(lookalike.value().tryWait().has_value());
    lookalike.value().signal(SIGKILL);
    (void)lookalike.value().wait();
    ::close(answers[0]);
    ::close(answers[1]);
}

// The items of one app's dry run by path.
std::map<std::string, json> itemsOf(const std::vector<json>& events, const std::string& section) {
    std::map<std::string, json> out;
    for (const json& e : events)
        if (e["type"] == "item" && e["section"] == section)
            out[e["path"]] = e;
    return out;
}

// A folder is offered as a leftover only when no other installed app or program may use it.
TEST_F(Uninstall, FoldersOtherAppsMayUseAreNeverTicked) {
    auto launcher = [&](const std::string& rel, const std::string& name, const std::string& exec) {
        put(".local/share/applications/" + rel,
            "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + exec + "\n");
        return p(".local/share/applications/" + rel);
    };
    // Makes both halves of an installed Flatpak app, the folder with the active version and the
    // exported launcher, and returns the launcher's path, by which the app is listed.
    auto flatpak = [&](const std::string& id, const std::string& name) {
        fs::create_directories(home / ".local/share/flatpak/app" / id / "current/active");
        put(".local/share/flatpak/exports/share/applications/" + id + ".desktop",
            "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=flatpak run " + id + "\n");
        return p(".local/share/flatpak/exports/share/applications/" + id + ".desktop");
    };
    // The distribution's LibreOffice and Thunderbird keep their files where a Flatpak's
    // namesakes never write; a Syncthing launcher opens the web page of a program that stays;
    // two launchers run one editor; a Windows program runs in the shared Wine prefix.
    const std::string office = flatpak("org.libreoffice.LibreOffice", "LibreOffice");
    const std::string mail = flatpak("org.mozilla.Thunderbird", "Thunderbird");
    put(".var/app/org.mozilla.Thunderbird/mail", "sandboxed");
    put(".config/libreoffice/registrymodifications.xcu", "distro");
    put(".thunderbird/profile/Inbox", "mail");
    systemFile("usr/bin/syncthing", "");
    put(".config/syncthing/key.pem", "device key");
    const std::string ui =
        launcher("syncthing-ui.desktop", "Syncthing Web UI", "syncthing serve --browser-only");
    const std::string nvim = launcher("nvim.desktop", "Neovim", "nvim %F");
    const std::string nvimTerm = launcher("nvim-term.desktop", "Neovim (terminal)", "nvim");
    put(".config/nvim/init.lua", "config");
    const std::string game =
        launcher("wine/Programs/Game/Game.desktop", "Game",
                 "env WINEPREFIX=\"" + p(".wine") + "\" wine C:\\\\game\\\\game.exe");
    put(".wine/system.reg", "prefix");

    const auto events = dryRun({office, mail, ui, nvim, nvimTerm, game});
    ASSERT_EQ(status, 0);
    struct Case {
        std::string app, folder;
        bool shown;  // as kept, naming who else uses it
        std::string usedBy;
    } cases[] = {
        {office, p(".config/libreoffice"), false, ""},
        {mail, p(".thunderbird"), false, ""},
        {ui, p(".config/syncthing"), false, ""},
        {nvim, p(".config/nvim"), true, "Neovim (terminal)"},
        {nvimTerm, p(".config/nvim"), false, ""},
        {game, p(".wine"), false, ""},
    };
    // A folder marked as shown has to be there as a locked row with risk review and the other
    // user's name in its note; the rest must have no row at all. For .config/nvim the second
    // launcher counts as another user although it is part of the same dry run, so removing both
    // together still leaves the folder.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.app + " " + c.folder);
        const std::string section = sectionOf(events, c.app);
        ASSERT_FALSE(section.empty());
        const auto items = itemsOf(events, section);
        ASSERT_EQ(items.count(c.folder), c.shown ? 1u : 0u);
        if (c.shown) {
            const json& e = items.at(c.folder);
            EXPECT_EQ(e["selectable"], false);
            EXPECT_EQ(e["selectedByDefault"], false);
            EXPECT_EQ(e["risk"], "review");
            EXPECT_NE(e.value("note", "").find(c.usedBy), std::string::npos) << e["note"];
        }
    }
    // The Flatpak's own data is still offered, as data.
    const auto mailItems = itemsOf(events, sectionOf(events, mail));
    ASSERT_EQ(mailItems.count(p(".var/app/org.mozilla.Thunderbird")), 1u);
    EXPECT_EQ(mailItems.at(p(".var/app/org.mozilla.Thunderbird"))["risk"], "personal");
    // And nothing outside the rows went: the plan the dry run wrote removes none of them.
    const auto before = homeOutsideTrash(home);
    // Applied just as the dry run wrote it, without selected(), so this shows what goes when the
    // user changes nothing.
    run({"--apply-plan", planFile().string()});
    EXPECT_EQ(status, 0);
    for (const char* kept :
         {".config/libreoffice/registrymodifications.xcu", ".thunderbird/profile/Inbox",
          ".config/syncthing/key.pem", ".config/nvim/init.lua", ".wine/system.reg"}) {
        SCOPED_TRACE(kept);
        EXPECT_TRUE(fs::exists(home / kept));
    }
    EXPECT_NE(homeOutsideTrash(home), before);  // the launchers themselves did go
}

// Names too general to be one app's: whatever an app is called, these folders are never offered.
TEST_F(Uninstall, SharedFoldersAreNeverLeftovers) {
    const std::vector<std::string> shared = {"ssh", "java",  "mozilla", "wine",  "gnupg",
                                             "pki", "local", "steam",   "docker"};
    std::vector<std::string> apps;
    for (const std::string& name : shared) {
        put("." + name + "/precious", "keep");
        put(".config/" + name + "/precious", "keep");
        // The program is /bin/true, so nothing but the entry's name and label could link these
        // launchers to the folders of the same name.
        put(".local/share/applications/" + name + ".desktop",
            "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=/bin/true\n");
        apps.push_back(p(".local/share/applications/" + name + ".desktop"));
    }
    const auto events = dryRun(apps);
    ASSERT_EQ(status, 0);
    for (const std::string& name : shared) {
        SCOPED_TRACE(name);
        const auto items =
            itemsOf(events, sectionOf(events, p(".local/share/applications/" + name + ".desktop")));
        EXPECT_EQ(items.count(p("." + name)), 0u);
        EXPECT_EQ(items.count(p(".config/" + name)), 0u);
    }
}

// A launcher's program goes with it only from the app's own install place; whatever can go is
// a row of the dry run.
TEST_F(Uninstall, LaunchersProgramGoesOnlyFromTheAppsOwnPlace) {
    // Creates the program as well as the entry that starts it, and returns the entry's path. It
    // runs inside the table of cases below, so the files are in place by the time the dry run
    // starts.
    auto launcher = [&](const std::string& id, const std::string& name, const std::string& program,
                        const std::string& args = "") {
        put(program, "#!/bin/sh\n");
        fs::permissions(home / program, fs::perms::owner_all);
        put(".local/share/applications/" + id + ".desktop",
            "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + p(program) + args +
                "\n");
        return p(".local/share/applications/" + id + ".desktop");
    };
    put("opt/miniconda3/lib/site.py", "library");
    // Being below opt is not enough for a program to go: miniconda3 and Studio both keep theirs in
    // a bin folder there, yet only Studio is taken, with its whole folder. Likewise an AppImage
    // goes from AppImages but not from Downloads.
    struct Case {
        std::string app, program, goes;  // `goes`: the row that takes the program, or ""
    } cases[] = {
        {launcher("miniconda3", "Miniconda3", "opt/miniconda3/bin/python3.11", " -m notebook"),
         "opt/miniconda3/bin/python3.11", ""},
        {launcher("backup", "Backup", "Documents/scripts/backup.sh"), "Documents/scripts/backup.sh",
         ""},
        {launcher("tool", "Tool", ".local/bin/tool"), ".local/bin/tool", ""},
        {launcher("viewer", "Viewer", "Downloads/Viewer.AppImage"), "Downloads/Viewer.AppImage",
         ""},
        {launcher("studio", "Studio", "opt/Studio/bin/studio"), "opt/Studio/bin/studio",
         p("opt/Studio")},
        {launcher("player", "Player", "AppImages/Player.AppImage"), "AppImages/Player.AppImage",
         p("AppImages/Player.AppImage")},
    };
    std::vector<std::string> apps;
    for (const Case& c : cases)
        apps.push_back(c.app);
    const auto events = dryRun(apps);
    ASSERT_EQ(status, 0);
    std::vector<PlanEntry> rows;
    std::set<std::string> listed;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.app);
        const std::string section = sectionOf(events, c.app);
        std::set<std::string> appPaths;
        for (const PlanEntry& e : appRows(events, section)) {
            rows.push_back(e);
            appPaths.insert(e.path);
        }
        // The launcher always goes; the program's row joins it only where the case names one.
        // Comparing whole sets also catches a row too many.
        std::set<std::string> want = {c.app};
        if (!c.goes.empty())
            want.insert(c.goes);
        EXPECT_EQ(appPaths, want);
        for (const auto& [path, item] : itemsOf(events, section))
            listed.insert(path);
    }
    const auto before = homeOutsideTrash(home);
    run({"--apply-plan", selected(rows).string(), "--permanent"});
    EXPECT_EQ(status, 0);
    const auto after = homeOutsideTrash(home);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        // The program must still exist exactly when the case names no row for it, so both a wrong
        // removal and a forgotten one fail here.
        EXPECT_EQ(fs::exists(home / c.program), c.goes.empty());
    }
    EXPECT_TRUE(fs::exists(home / "opt/miniconda3/lib/site.py"));
    // Every path that went lies in a row the dry run showed.
    for (const auto& [rel, identity] : before) {
        if (after.count(rel))
            continue;
        const std::string gone = p(rel);
        // A path is covered by its own row or by a row for a folder above it:
        // opt/Studio/bin/studio is covered by opt/Studio. The added slash keeps that row from
        // covering a neighbour such as opt/Studio2.
        EXPECT_TRUE(std::any_of(listed.begin(), listed.end(), [&](const std::string& row) {
            return gone == row || gone.rfind(row + "/", 0) == 0;
        })) << gone;
    }
}

// "Last used" comes from what the desktop records of the app, never from an access time: any
// reader moves it (an indexer, a backup, a duplicate scan), and the listing moves none.
TEST_F(Uninstall, LastUsedComesFromTheDesktopsRecords) {
    // Programs that are not installed: no access time of theirs to go by.
    auto launcher = [&](const std::string& rel, const std::string& name) {
        // The program name is built from the first word of the label: Shell Seen gives
        // not-installed-Shell. For a label without a space, find returns npos and substr takes all
        // of it.
        put(".local/share/applications/" + rel, "[Desktop Entry]\nType=Application\nName=" + name +
                                                    "\nExec=not-installed-" +
                                                    name.substr(0, name.find(' ')) + " %u\n");
        return p(".local/share/applications/" + rel);
    };
    const std::string shell = launcher("org.example.Shell.desktop", "Shell Seen");
    const std::string recent = launcher("writer.desktop", "Writer");
    const std::string never = launcher("never.desktop", "Never");
    const std::string wine = launcher("wine/Programs/Paint Shop/Paint Shop.desktop", "Paint Shop");
    // The records are keyed by desktop id. For a launcher in subfolders that is the relative path
    // with dashes for slashes, so wine/Programs/Paint Shop/Paint Shop.desktop is looked up as
    // wine-Programs-Paint Shop-Paint Shop.desktop.
    put(".local/share/gnome-shell/application_state",
        "<?xml version=\"1.0\"?>\n<application-state>\n  <context id=\"\">\n"
        "    <application id=\"org.example.Shell.desktop\" open-window-count=\"0\" "
        "score=\"3\" last-seen=\"1700000000\"/>\n"
        "    <application id=\"wine-Programs-Paint Shop-Paint Shop.desktop\" "
        "open-window-count=\"0\" score=\"1\" last-seen=\"1600000000\"/>\n"
        "  </context>\n</application-state>\n");
    // Two times compete here. The bookmark was last touched on 1 January, but the application's
    // own entry says 3 February, and that one is expected for Writer, cut to whole seconds.
    put(".local/share/recently-used.xbel",
        "<?xml version=\"1.0\"?>\n<xbel version=\"1.0\" "
        "xmlns:bookmark=\"http://www.freedesktop.org/standards/desktop-bookmarks\">\n"
        "  <bookmark href=\"file:///tmp/a.txt\" added=\"2024-01-01T00:00:00Z\" "
        "modified=\"2024-01-01T00:00:00Z\" visited=\"2024-01-01T00:00:00Z\">\n"
        "    <info><metadata owner=\"http://freedesktop.org\"><bookmark:applications>\n"
        "      <bookmark:application name=\"Writer\" exec=\"&apos;writer %u&apos;\" "
        "modified=\"2024-02-03T04:05:06.123456Z\" count=\"2\"/>\n"
        "    </bookmark:applications></metadata></info>\n  </bookmark>\n</xbel>\n");
    // A program read after it was written, by whatever reads files: not thereby used.
    put("opt/Runner/runner", "#!/bin/sh\n");
    fs::permissions(home / "opt/Runner/runner", fs::perms::owner_all);
    put(".local/share/applications/runner.desktop",
        "[Desktop Entry]\nType=Application\nName=Runner\nExec=" + p("opt/Runner/runner") + "\n");
    const std::string runnerEntry = p(".local/share/applications/runner.desktop");
    // The first element sets the access time, and UTIME_OMIT in the second keeps the modification
    // time. 1900000000 lies in the year 2030, well after the file was written, so a lookup that
    // went by access times would have to report the runner as used.
    const struct timespec started[2] = {{1900000000, 0}, {0, UTIME_OMIT}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p("opt/Runner/runner").c_str(), started, 0), 0);
    // Launchers last read long ago keep that time through the listing.
    const struct timespec longAgo[2] = {{1500000000, 0}, {0, UTIME_OMIT}};
    // The access time is now far older than the modification time. Under the usual relatime mount
    // option that is just when a plain read updates it, so a listing that took no care would show
    // up below.
    for (const std::string& f : {shell, recent, never, wine})
        ASSERT_EQ(::utimensat(AT_FDCWD, f.c_str(), longAgo, 0), 0);
    std::map<std::string, json> byPath;
    for (const json& e : run({"--list"}))
        byPath[e["path"]] = e;
    EXPECT_EQ(byPath.at(shell)["lastUsed"], "2023-11-14T22:13:20Z");
    EXPECT_EQ(byPath.at(recent)["lastUsed"], "2024-02-03T04:05:06Z");
    EXPECT_FALSE(byPath.at(never).contains("lastUsed")) << byPath.at(never);
    EXPECT_FALSE(byPath.at(runnerEntry).contains("lastUsed")) << byPath.at(runnerEntry);
    for (const std::string& f : {shell, recent, never, wine}) {
        struct stat st {};
        ASSERT_EQ(::stat(f.c_str(), &st), 0);
        EXPECT_EQ(st.st_atim.tv_sec, 1500000000) << f << ": the listing moved its access time";
    }
    // Wine's launchers live in subfolders, under the desktop id of their relative path.
    ASSERT_EQ(byPath.count(wine), 1u);
    EXPECT_EQ(byPath.at(wine)["bundleId"], "wine-Programs-Paint Shop-Paint Shop");
    EXPECT_EQ(byPath.at(wine)["lastUsed"], "2020-09-13T12:26:40Z");
}

// A folder exchanged with another under its name while the Trash move runs: whatever reaches the
// Trash is what the dry run saw, never the folder swapped in.
TEST_F(Uninstall, TrashMoveRacingAnExchangeNeverTakesTheOtherFolder) {
    put(".local/share/applications/gizmo.desktop",
        "[Desktop Entry]\nType=Application\nName=Gizmo\nExec=gizmo\n");
    const std::string gizmo = p(".local/share/applications/gizmo.desktop");
    put("Documents/thesis", "years of work");
    const fs::path config = home / ".config/gizmo", documents = home / "Documents";
    // Rounds 0-14 race an exchange; the last one runs alone and must reach the Trash, so a
    // check that refused every move could not pass.
    for (int round = 0; round <= 15; ++round) {
        SCOPED_TRACE(round);
        const bool racing = round < 15;
        put(".config/gizmo/settings", "gizmo");
        // The dry run sees the right folder, because the swapping has not begun. The identity it
        // records is what the apply has to compare with later.
        const auto events = dryRun({gizmo});
        const std::string section = sectionOf(events, gizmo);
        std::vector<PlanEntry> rows;
        for (const auto& [path, item] : itemsOf(events, section))
            if (path == config.string())
                rows.push_back({section, item["id"], path});
        ASSERT_EQ(rows.size(), 1u);
        const fs::path sel = selected(rows);
        // Already true in the last round, so the thread leaves its loop at once and the move runs
        // undisturbed.
        std::atomic<bool> stop{!racing};
        // RENAME_EXCHANGE swaps both names in one step, so while both folders exist neither name
        // is ever missing and each holds one or the other. Once gizmo's folder is in the Trash the
        // call merely fails, and the loop goes on until it is stopped.
        std::thread swapper([&] {
            while (!stop)
                ::renameat2(AT_FDCWD, config.c_str(), AT_FDCWD, documents.c_str(), RENAME_EXCHANGE);
        });
        // The exit status is not checked: in a raced round the move may be refused or may succeed,
        // and both are fine as long as the thesis is not what was moved.
        run({"--apply-plan", sel.string()});
        stop = true;
        swapper.join();
        std::error_code none;
        // With the error code passed in, a missing Trash gives an end iterator instead of an
        // exception. That is the normal case after a round in which the move was refused.
        for (auto it = fs::recursive_directory_iterator(home / ".local/share/Trash/files", none);
             it != fs::recursive_directory_iterator(); ++it)
            ASSERT_NE(it->path().filename(), "thesis") << it->path();
        // The thesis is where one of the names left it; put everything back for the next round.
        if (fs::exists(config / "thesis"))
            ASSERT_EQ(
                ::renameat2(AT_FDCWD, config.c_str(), AT_FDCWD, documents.c_str(), RENAME_EXCHANGE),
                0);
        ASSERT_EQ(base::readFile(documents / "thesis"), "years of work");
        if (!racing)
            EXPECT_FALSE(fs::exists(config)) << "an unraced move did not reach the Trash";
        // Both are cleared so that the next round starts with a fresh settings folder and finds
        // only its own items in the Trash.
        fs::remove_all(config);
        fs::remove_all(home / ".local/share/Trash");
    }
}

// A label of the user's names the package: the package manager is handed only what the system
// says owns the entry the user chose, and only while the dry run's protections hold.
TEST_F(Uninstall, PackagesComeFromTheSystemNotFromTheRecord) {
    const std::string editor = (root() / "usr/share/applications/editor.desktop").string();
    // This local string shares its name with the namespace. Calls such as base::readFile below
    // still work, because a name before a double colon is looked up among namespaces and types
    // only.
    const std::string base = (root() / "usr/share/applications/base.desktop").string();
    const std::string paint =
        p(".local/share/flatpak/exports/share/applications/org.example.Paint.desktop");
    struct Case {
        const char* what;
        std::string entry;  // the app the dry run listed
        std::function<void(nlohmann::ordered_json&, RecordGroup&)> change;
        std::string reason, never;  // never: a line the package manager must not have been given
    };
    const Case cases[] = {
        {"another package", editor, [](auto& meta, auto&) { meta["package"] = "strace"; },
         "changed", "remove -y strace"},
        {"a package the system needs", editor,
         [](auto& meta, auto&) { meta["package"] = "basepkg"; }, "changed", "remove -y basepkg"},
        {"the entry of a package the system needs", editor,
         [&](auto& meta, RecordGroup& g) {
             // Package, root and top path are changed together, so the record is consistent in
             // itself and basepkg really owns the entry. Only the protection is left to stop it,
             // hence the reason protected. The cases that change the label alone fail earlier, as
             // the system names another owner.
             meta["package"] = "basepkg";
             g.root = base;
             g.tops.at(0).path = base;
         },
         "protected", "remove -y basepkg"},
        {"the system's installation of another app", paint,
         [](auto& meta, auto&) {
             meta["package"] = "org.example.Sys";
             meta["installation"] = "system";
         },
         "changed", "uninstall --noninteractive --system"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Calls of the case before would still be in the log otherwise. Removing a file that does
        // not exist is no error, so the first case needs no check.
        fs::remove(log());
        const auto events = dryRun({c.entry});
        const std::string section = sectionOf(events, c.entry);
        const Plan plan = decodePlan(base::readFile(planFile()));
        // Loaded and saved under the run id in the plan, which is how the apply finds it. The
        // uninstaller therefore reads the altered record as if its own dry run had written it.
        Record record = *loadRecord(plan.run, nullptr, "uninstall");
        std::vector<PlanEntry> chosen;
        for (RecordGroup& g : record.groups)
            if (g.section == section && g.id == "app") {
                // The label is JSON kept as text, so it is parsed, changed and written back as
                // text.
                auto meta = nlohmann::ordered_json::parse(g.label);
                c.change(meta, g);
                g.label = meta.dump();
                // The root is read after the change, so the selected path agrees with the altered
                // record and the entry is not dropped for a mere mismatch of the two.
                chosen.push_back({section, g.id, g.root});
            }
        ASSERT_EQ(chosen.size(), 1u);
        ASSERT_TRUE(saveRecord(plan.run, record, "uninstall"));
        const auto applied = run({"--apply-plan", selected(chosen).string()});
        EXPECT_EQ(status, 0);
        const std::string argv = fs::exists(log()) ? base::readFile(log()) : "";
        EXPECT_EQ(argv.find(c.never), std::string::npos) << argv;
        EXPECT_EQ(argv.find("remove -y"), std::string::npos) << argv;
        EXPECT_EQ(argv.find("flatpak uninstall"), std::string::npos) << argv;
        EXPECT_TRUE(ofType(applied, "removed").empty());
        const auto skipped = ofType(applied, "skipped");
        ASSERT_EQ(skipped.size(), 1u);
        EXPECT_EQ(skipped[0]["reason"], c.reason);
    }
}

// The uninstaller's record is believed only as far as its dry run could have written it: a
// document, a folder of the home that is not an app's, a file below the top of a project stay.
TEST_F(Uninstall, RecordsNamingOtherPlacesRemoveNothingThere) {
    const std::string forged[] = {"Documents/thesis.odt", "projects/code.c", "notes.txt",
                                  ".local/bin/tool"};
    for (const std::string& rel : forged)
        put(rel, "precious");
    const std::string notes = p(".local/share/applications/notes.desktop");
    const auto events = dryRun({notes});
    const std::string ns = sectionOf(events, notes);
    Plan plan = decodePlan(base::readFile(planFile()));
    Record record = *loadRecord(plan.run, nullptr, "uninstall");
    std::vector<PlanEntry> entries;
    for (const std::string& rel : forged) {
        const fs::path path = home / rel;
        struct stat st {};
        // The forged entries carry the real times and identities of the files, so they match the
        // disk in every respect. What remains to refuse them is that an uninstall has no business
        // in these places.
        ASSERT_EQ(::lstat(path.c_str(), &st), 0);
        RecordGroup g;
        g.section = ns;
        // The list grows by one in each round, which gives config_90, config_91 and so on, one id
        // for each forged group. The same id goes into the selection, so that the lookup succeeds.
        g.id = "config_" + std::to_string(90 + entries.size());
        g.root = path.string();
        g.tops.push_back({path.parent_path().string(), path.string(), st.st_mtime});
        g.entries.push_back(recordEntryOf(path.string(), st, 0));
        entries.push_back({ns, g.id, path.string()});
        record.groups.push_back(std::move(g));
    }
    ASSERT_TRUE(saveRecord(plan.run, record, "uninstall"));
    // Both modes can use the same plan and record, as the first is expected to remove nothing.
    // Content is compared as well, since a file that still exists might have been emptied.
    for (const bool permanent : {false, true}) {
        SCOPED_TRACE(permanent);
        std::vector<std::string> args = {"--apply-plan", selected(entries).string()};
        if (permanent)
            args.push_back("--permanent");
        const auto out = run(args);
        EXPECT_EQ(status, 0);
        for (const std::string& rel : forged)
            EXPECT_EQ(base::readFile(home / rel), "precious") << rel;
        std::set<std::string> refused;
        for (const json& e : ofType(out, "skipped"))
            if (e["reason"] == "protected")
                refused.insert(e["path"]);
        // Being a set, it counts distinct paths: each of the four files has to be refused as
        // protected, not one of them several times.
        EXPECT_EQ(refused.size(), std::size(forged));
    }
}

}  // namespace
}  // namespace tovra::engine
