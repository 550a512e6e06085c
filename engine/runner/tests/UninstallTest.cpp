#include "engine/runner/uninstall/Uninstall.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <thread>

#include "base/Process.h"
#include "base/tests/ScopedEnv.h"
#include "base/tests/TempDir.h"
#include "engine/runner/PlanFile.h"
#include "engine/runner/tests/FakeHomeEnv.h"

namespace tovra::engine {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

// Every path under `dir` with its identity, links not followed; the Trash left out.
std::map<std::string, std::string> homeSnapshot(const fs::path& dir) {
    std::map<std::string, std::string> out;
    for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator();
         ++it) {
        const std::string rel = fs::relative(it->path(), dir).string();
        if (rel.rfind(".local/share/Trash", 0) == 0)
            continue;
        struct stat st {};
        ::lstat(it->path().c_str(), &st);
        out[rel] = std::to_string(st.st_mode) + ":" + std::to_string(st.st_ino) + ":" +
                   std::to_string(st.st_size);
    }
    return out;
}

class Uninstall : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(bin());
        // Stand-ins that record their arguments, one line each.
        tool("flatpak", "if [ \"$1\" = ps ]; then cat '" + (dir.path() / "flatpak-ps").string() +
                            "' 2>/dev/null; exit 0; fi\n");
        tool("apt-get",
             "if [ \"$1\" = -s ]; then echo \"Remv $3 [1.0]\"; [ \"$3\" = bigpkg ] && echo "
             "\"Remv libbig [1.0]\"; exit 0; fi\n");
        tool("sudo", "while [ \"$1\" != -- ]; do shift; done; shift; exec \"$@\"\n");
        tool("askpass", "echo secret\n");
        tool("dpkg-query",
             "shift 4; for p in \"$@\"; do case $p in\n"
             "  basepkg) printf 'basepkg\\timportant\\tno\\t10\\n';;\n"
             "  *) printf '%s\\toptional\\tno\\t2048\\n' \"$p\";;\n"
             "esac; done\n");
        // The user's own app, with what it left around.
        put(".local/bin/notes-app", "#!/bin/sh\n");
        fs::permissions(home / ".local/bin/notes-app", fs::perms::owner_all);
        put(".local/share/applications/notes.desktop",
            "[Desktop Entry]\nType=Application\nName=Notes\nExec=" +
                (home / ".local/bin/notes-app").string() + " %f\n");
        put(".config/notes-app/settings.ini", "a=1");
        put(".cache/notes-app/blob", std::string(5000, 'c'));
        put(".local/share/notes-app/notes.db", "mine");
        put(".config/autostart/notes.desktop", "[Desktop Entry]\nExec=notes-app\n");
        put("precious/keep.txt", "keep");
        put(".ssh/id", "key");
        fs::create_directories(root() / "etc/notes-app");
        // An AppImage and the launcher made for it.
        put("Applications/Tool.AppImage", std::string(3000, 'a'));
        put(".local/share/applications/appimagekit-tool.desktop",
            "[Desktop Entry]\nType=Application\nName=Tool\nExec=" +
                (home / "Applications/Tool.AppImage").string() + "\n");
        // Flatpak apps of the user and of the system.
        fs::create_directories(home / ".local/share/flatpak/app/org.example.Paint/current/active");
        put(".local/share/flatpak/exports/share/applications/org.example.Paint.desktop",
            "[Desktop Entry]\nType=Application\nName=Paint\nExec=flatpak run org.example.Paint\n");
        put(".var/app/org.example.Paint/data/picture", "art");
        fs::create_directories(root() / "var/lib/flatpak/app/org.example.Sys/current/active");
        // A Steam game with its launcher.
        put(".local/share/Steam/steamapps/appmanifest_42.acf",
            "\"AppState\"\n{\n\t\"appid\"\t\t\"42\"\n\t\"name\"\t\t\"Some "
            "Game\"\n\t\"installdir\"\t\t"
            "\"SomeGame\"\n\t\"SizeOnDisk\"\t\t\"1000\"\n\t\"LastPlayed\"\t\t\"1700000000\"\n}\n");
        put(".local/share/Steam/steamapps/common/SomeGame/game.bin", std::string(1000, 'g'));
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
        systemFile("var/lib/apt/extended_states",
                   "Package: autopkg\nArchitecture: amd64\nAuto-Installed: 1\n");
    }
    fs::path root() const { return dir.path() / "root"; }
    fs::path bin() const { return dir.path() / "bin"; }
    fs::path log() const { return dir.path() / "argv.log"; }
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
    UninstallContext context(int out) {
        UninstallContext ctx;
        ctx.out = out;
        ctx.in = answersIn;
        ctx.run = "r_" + std::to_string(1000 + ++runs);
        ctx.engineVersion = "0.1.0";
        ctx.folders = {
            home,  home / ".local/share", home / ".config", home / ".cache", dir.path() / "state",
            root()};
        ctx.admin = [this](const std::string& prompt) {
            return sudoAdminCommands((bin() / "sudo").string(), prompt);
        };
        ctx.interrupted = [this] { return stopAfter >= 0 && checks++ >= stopAfter; };
        // An answer comes when the test has seen the question: only a run that never asks
        // waits this long.
        ctx.answerTimeoutSeconds = 120;
        return ctx;
    }
    std::vector<json> run(const std::vector<std::string>& args) {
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
    static std::vector<json> ofType(const std::vector<json>& events, const std::string& type) {
        std::vector<json> out;
        for (const json& e : events)
            if (e["type"] == type)
                out.push_back(e);
        return out;
    }
    std::string p(const std::string& rel) const { return (home / rel).string(); }
    fs::path planFile() const { return dir.path() / "plans/uninstall-1a2b3c4d.json"; }
    std::vector<json> dryRun(const std::vector<std::string>& apps) {
        std::vector<std::string> args = {"--dry-run", "--plan-out", planFile().string()};
        args.insert(args.end(), apps.begin(), apps.end());
        return run(args);
    }
    // The selected plan the app writes: the dry run's header with these entries.
    fs::path selected(const std::vector<PlanEntry>& entries) {
        Plan plan = decodePlan(base::readFile(planFile()));
        plan.selected = entries;
        const fs::path file = dir.path() / "plans/uninstall-selected.json";
        EXPECT_EQ(writePlan(file, plan), std::nullopt);
        return file;
    }
    // The section id the dry run gave the app at `path`, and its items by id.
    static std::string sectionOf(const std::vector<json>& events, const std::string& path) {
        for (const json& e : ofType(events, "section"))
            if (e["path"] == path)
                return e["id"];
        return "";
    }

    base::TempDir dir;
    testing::FakeHomeEnv env{dir.path()};
    fs::path home = env.home;
    base::ScopedEnv path{"PATH", (dir.path() / "bin").string() + ":/usr/bin:/bin"};
    base::ScopedEnv askpass{"SUDO_ASKPASS", (dir.path() / "bin/askpass").string()};
    int answersIn = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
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
    for (const char* prot : {"nautilus.desktop", "base.desktop"}) {
        const json& e = byPath[apps + prot];
        EXPECT_EQ(e["protected"], true);
        EXPECT_EQ(e["selectable"], false);
        EXPECT_FALSE(e["note"].get<std::string>().empty());
    }
    EXPECT_EQ(byPath[apps + "editor.desktop"]["bytes"], 2048 * 1024);
    EXPECT_EQ(byPath[p(".local/share/applications/Some Game.desktop")]["lastUsed"],
              "2023-11-14T22:13:20Z");
    EXPECT_EQ(byPath[p("Applications/Tool.AppImage")]["label"], "Tool");
    EXPECT_TRUE(std::regex_match(
        byPath[p(".local/share/applications/notes.desktop")]["lastUsed"].get<std::string>(),
        std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")));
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
    struct Want {
        std::string path, kind, risk;
        bool selectable, byDefault;
    } wants[] = {
        {notes, "app", "safe", false, true},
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
    EXPECT_EQ(notesItems.size(), std::size(wants));
    // The dry run changed nothing but wrote its plan.
    const Plan plan = decodePlan(base::readFile(planFile()));
    EXPECT_EQ(plan.command, "uninstall");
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
    const fs::path sel = selected({{ns, "app", notes},
                                   {ns, configId, p(".config/notes-app")},
                                   {ns, dataId, p(".local/share/notes-app")},
                                   {ns, configId, p(".ssh")},
                                   {ps, "app", paint},
                                   {gs, "app", game},
                                   {es, "app", editor},
                                   {ts, "app", tool}});
    auto before = homeSnapshot(home);
    const auto applied = run({"--apply-plan", sel.string()});
    ASSERT_EQ(status, 0);
    auto after = homeSnapshot(home);
    std::vector<std::string> gone;
    for (const auto& [rel, id] : before)
        if (!after.count(rel))
            gone.push_back(rel);
    EXPECT_EQ(gone, (std::vector<std::string>{
                        ".config/notes-app", ".config/notes-app/settings.ini",
                        ".local/bin/notes-app", ".local/share/Steam/steamapps/appmanifest_42.acf",
                        ".local/share/Steam/steamapps/common/SomeGame",
                        ".local/share/Steam/steamapps/common/SomeGame/game.bin",
                        ".local/share/applications/Some Game.desktop",
                        ".local/share/applications/appimagekit-tool.desktop",
                        ".local/share/applications/notes.desktop", ".local/share/notes-app",
                        ".local/share/notes-app/notes.db", "Applications/Tool.AppImage"}));
    EXPECT_TRUE(fs::exists(home / ".local/share/Trash/files/notes.db") ||
                fs::exists(home / ".local/share/Trash/files/notes-app"));
    const std::string argv = base::readFile(log());
    EXPECT_NE(argv.find("flatpak uninstall --noninteractive --user org.example.Paint\n"),
              std::string::npos)
        << argv;
    EXPECT_NE(argv.find("apt-get remove -y editor\n"), std::string::npos) << argv;
    EXPECT_NE(argv.find("sudo -A -p Tovra needs your password to remove editor. -- "),
              std::string::npos)
        << argv;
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

TEST_F(Uninstall, PermanentDeletesAndEntangledPackagesStay) {
    const std::string notes = p(".local/share/applications/notes.desktop");
    const std::string big = (root() / "usr/share/applications/big.desktop").string();
    const auto events = dryRun({notes, big});
    const fs::path sel =
        selected({{sectionOf(events, notes), "app", notes}, {sectionOf(events, big), "app", big}});
    const auto applied = run({"--apply-plan", sel.string(), "--permanent"});
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(fs::exists(notes));
    EXPECT_FALSE(fs::exists(home / ".local/share/Trash/files/notes.desktop"));
    EXPECT_EQ(base::readFile(log()).find("remove -y bigpkg"), std::string::npos);
    const auto skipped = ofType(applied, "skipped");
    ASSERT_EQ(skipped.size(), 1u) << skipped[0].dump() << skipped.back().dump();
    EXPECT_EQ(skipped[0]["path"], big);
    EXPECT_EQ(ofType(applied, "section_end").size(), 1u);
}

TEST_F(Uninstall, RefusedPlansAndSwappedFoldersRemoveNothing) {
    const std::string notes = p(".local/share/applications/notes.desktop");
    const auto events = dryRun({notes});
    const std::string ns = sectionOf(events, notes);
    std::string configId;
    for (const json& e : ofType(events, "item"))
        if (e["path"] == p(".config/notes-app"))
            configId = e["id"];
    const auto before = homeSnapshot(home);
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
        Plan plan = decodePlan(base::readFile(planFile()));
        plan.selected = {{ns, "app", notes}};
        c.change(plan);
        const fs::path file = dir.path() / "plans/refused.json";
        ASSERT_EQ(writePlan(file, plan), std::nullopt);
        const auto out = run({"--apply-plan", file.string()});
        EXPECT_EQ(status, 2);
        EXPECT_EQ(homeSnapshot(home), before);
        EXPECT_TRUE(ofType(out, "removed").empty());
    }
    // The folder swapped for a link to something precious after the dry run.
    fs::rename(home / ".config/notes-app", home / "moved-away");
    fs::create_directory_symlink(home / "precious", home / ".config/notes-app");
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
    stopAfter = 3;
    const auto out = run({"--apply-plan", sel.string()});
    stopAfter = -1;
    EXPECT_EQ(status, 130);
    EXPECT_FALSE(fs::exists(notes));
    EXPECT_TRUE(fs::exists(home / ".config/notes-app"));
    EXPECT_TRUE(fs::exists(tool));
    std::set<std::string> notReached;
    for (const json& s : ofType(out, "skipped"))
        if (s["reason"] == "not_reached")
            notReached.insert(s["path"]);
    EXPECT_EQ(notReached, (std::set<std::string>{p(".config/notes-app"), tool}));
    EXPECT_TRUE(ofType(out, "section_end").empty());
    EXPECT_EQ(out.back()["type"], "summary");
    EXPECT_EQ(out.back()["cancelled"], true);
}

// An open app is asked about by the program file it runs from, never by its name.
TEST_F(Uninstall, OpenAppIsAskedAboutAndLeftOrRemovedAsAnswered) {
    const std::string notes = p(".local/share/applications/notes.desktop");
    // The app's program is a real binary now, running; a same-named copy elsewhere runs too.
    fs::copy_file("/bin/sleep", home / ".local/bin/notes-app",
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
    EXPECT_EQ(ofType(events, "section")[0]["running"], false);
    auto app = spawn(home / ".local/bin/notes-app");
    ASSERT_TRUE(app.hasValue());
    events = dryRun({notes});
    const std::string ns = sectionOf(events, notes);
    EXPECT_EQ(ofType(events, "section")[0]["running"], true);
    const fs::path sel = selected({{ns, "app", notes}});

    int answers[2];
    ASSERT_EQ(::pipe(answers), 0);
    answersIn = answers[0];
    const std::string skip = "{\"answer\":\"skip\",\"id\":\"" + ns + "\"}\n";
    ASSERT_EQ(::write(answers[1], skip.data(), skip.size()), static_cast<ssize_t>(skip.size()));
    auto out = run({"--apply-plan", sel.string()});
    EXPECT_TRUE(fs::exists(notes));
    ASSERT_EQ(ofType(out, "need").size(), 1u);
    EXPECT_EQ(ofType(out, "need")[0]["kind"], "close_app");
    EXPECT_EQ(ofType(out, "need")[0]["id"], ns);
    EXPECT_EQ(ofType(out, "need")[0]["detail"], "Notes");
    ASSERT_EQ(ofType(out, "skipped").size(), 1u);
    EXPECT_EQ(ofType(out, "skipped")[0]["reason"], "busy:Notes");

    // "retry" after the user quit it: the app goes, the look-alike was never touched.
    events = dryRun({notes});
    const std::string ns2 = sectionOf(events, notes);
    const fs::path sel2 = selected({{ns2, "app", notes}});
    // The run writes to the file named by the count of runs before it.
    const fs::path file = dir.path() / ("events-" + std::to_string(runs) + ".jsonl");
    std::thread quitter([&] {
        // Only a run that never asks waits the whole limit.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (base::readFile(file).find("\"need\"") == std::string::npos &&
               std::chrono::steady_clock::now() < giveUp)
            ::usleep(20 * 1000);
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
    EXPECT_FALSE(lookalike.value().tryWait().has_value());
    lookalike.value().signal(SIGKILL);
    (void)lookalike.value().wait();
    ::close(answers[0]);
    ::close(answers[1]);
}

}  // namespace
}  // namespace tovra::engine
