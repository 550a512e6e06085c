#include "engine/runner/clean/Clean.h"
#include "engine/runner/tests/BindMount.h"
#include "engine/runner/tests/FakeHomeEnv.h"
#include "engine/runner/tests/WithoutReadOverride.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>

#include "base/JsonText.h"
#include "base/Process.h"
#include "base/Utf8.h"
#include "base/tests/ScopedEnv.h"
#include "base/tests/TempDir.h"
#include "engine/common/IsoTime.h"
#include "engine/runner/HistoryCommand.h"
#include "engine/runner/OpLog.h"
#include "engine/runner/PlanFile.h"
#include "engine/runner/apply/ApplyCore.h"
#include "engine/runner/clean/CleanCatalogue.h"
#include "engine/runner/clean/CleanRecord.h"
#include "engine/runner/system/AdminCommands.h"
#include "engine/runner/system/SystemPrograms.h"

namespace tovra::engine {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

// Every path under the home with what identifies its content, links not followed.
std::map<std::string, std::string> snapshot(const fs::path& home) {
    std::map<std::string, std::string> out;
    for (auto it = fs::recursive_directory_iterator(home); it != fs::recursive_directory_iterator();
         ++it) {
        struct stat st {};
        ::lstat(it->path().c_str(), &st);
        out[fs::relative(it->path(), home).string()] =
            std::to_string(st.st_mode) + ":" + std::to_string(st.st_ino) + ":" +
            (S_ISDIR(st.st_mode)
                 ? ""
                 : std::to_string(st.st_size) + ":" + std::to_string(st.st_mtim.tv_nsec));
    }
    return out;
}

std::vector<json> readEvents(const fs::path& file) {
    std::vector<json> events;
    std::string text = base::readFile(file);
    std::size_t start = 0;
    for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
        events.push_back(json::parse(text.substr(start, nl - start)));
    return events;
}

class FakeAdmin : public AdminCommands {
  public:
    bool granted = false;
    std::vector<std::vector<std::string>> ran;
    std::function<void()> beforeRun = [] {};
    bool cached() override { return false; }
    bool obtain() override { return granted; }
    // Runs what it is given as the user: the tests hand it only their own fixture files.
    bool run(const std::vector<std::string>& argv, std::string&) override {
        beforeRun();
        ran.push_back(argv);
        base::RunOptions o;
        o.spawn.argv = argv;
        auto r = base::runProcess(o);
        return r.hasValue() && r.value().status.success();
    }
};

// A temporary home with XDG folders inside it; the engine's own state and logs lie beside it,
// so a snapshot of the home shows every change `clean` made there.
class FakeHome : public ::testing::Test {
  protected:
    void SetUp() override {
        env_.emplace(dir.path());
        home = env_->home;
        for (const auto& [path, bytes] : files)
            put(path, std::string(bytes, 'x'));
    }
    void TearDown() override { env_.reset(); }
    void put(const std::string& rel, const std::string& content) {
        fs::create_directories((home / rel).parent_path());
        base::writeFile(home / rel, content);
    }
    // Runs the command in this process; its events go to a file.
    std::vector<json> run(const std::vector<std::string>& args, int& status,
                          bool requestAdmin = false) {
        const fs::path out = dir.path() / ("events-" + std::to_string(++runs) + ".jsonl");
        const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        CleanContext ctx;
        ctx.out = fd;
        ctx.run = "r_" + std::string(4, 'a') + std::to_string(runs);
        ctx.engineVersion = "0.1.0";
        ctx.admin = &admin;
        ctx.requestAdmin = requestAdmin;
        ctx.systemRoot = (dir.path() / "root").string();
        ctx.volumeParents = volumeParents;
        ctx.interrupted = [this] { return interruptAfter-- == 0; };
        status = runClean(args, ctx);
        ::close(fd);
        return readEvents(out);
    }
    std::vector<json> dryRun(int& status, bool requestAdmin = false) {
        return run({"--dry-run", "--plan-out", plan().string()}, status, requestAdmin);
    }
    fs::path plan() const { return dir.path() / "plans/clean.json"; }
    Plan readPlan() { return decodePlan(base::readFile(plan())); }
    fs::path writeSelected(const Plan& p) {
        const fs::path file = dir.path() / "plans/clean-selected.json";
        EXPECT_EQ(writePlan(file, p), std::nullopt);
        return file;
    }

    base::TempDir dir;
    fs::path home;
    FakeAdmin admin;
    int runs = 0;
    std::vector<std::string> volumeParents = {"/nonexistent"};
    long interruptAfter = -1;  // calls of `interrupted` before it turns true; -1 never
    std::optional<engine::testing::FakeHomeEnv> env_;
    // The fixture: what the catalogue takes and what lies next to it.
    std::vector<std::pair<std::string, std::size_t>> files = {
        {".cache/app1/a", 100},
        {".cache/app1/sub/b", 9000},
        {".cache/tovra/own", 10},
        {".cache/loose.txt", 10},
        {".cache/thumbnails/large/t1.png", 5000},
        {".cache/pip/http/p1", 7000},
        {".cache/ccache/ccache.conf", 20},
        {".cache/ccache/0/obj", 4000},
        {".local/share/Trash/files/old.txt", 300},
        {".local/share/Trash/info/old.txt.trashinfo", 60},
        {".xsession-errors", 50},
        {".config/Code/Cache/data_1", 2000},
        {".config/Code/settings.json", 30},
        {".config/google-chrome/Default/GPUCache/data_0", 300},
        {".config/google-chrome/Default/Service Worker/CacheStorage/abc/0", 300},
        {".config/google-chrome/Profile 1/Code Cache/js/index", 300},
        {".config/google-chrome/Default/Bookmarks", 30},
        {".var/app/org.gone.App/data/x", 40},
        {".ssh/id_ed25519", 400},
        {"Documents/important.txt", 20},
    };
};

std::string normalise(json e) {
    e["ts"] = "TS";
    e["run"] = "RUN";
    for (const char* k : {"freeBytes", "arch", "bytes", "planFile", "engineVersion"})
        if (e.contains(k))
            e[k] = k[0] == 'b' ? json(0) : json("X");
    return e.dump();
}

std::int64_t diskBytes(const fs::path& p) {
    struct stat st {};
    ::lstat(p.c_str(), &st);
    return static_cast<std::int64_t>(st.st_blocks) * 512;
}

TEST_F(FakeHome, DryRunEventsPlanAndDetail) {
    int status = -1;
    auto events = dryRun(status);
    ASSERT_EQ(status, 0);
    std::vector<std::string> lines;
    for (const json& e : events)
        lines.push_back(normalise(e));
    auto item = [](const char* section, const char* id, const char* label, int count, bool selected,
                   const char* risk, bool provisional) {
        return json{{"v", 1},
                    {"type", "item"},
                    {"ts", "TS"},
                    {"run", "RUN"},
                    {"section", section},
                    {"id", id},
                    {"label", label},
                    {"sizeKnown", true},
                    {"count", count},
                    {"selectedByDefault", selected},
                    {"selectable", true},
                    {"provisional", provisional},
                    {"risk", risk},
                    {"bytes", 0}}
            .dump();
    };
    auto section = [](const char* id, const char* title) {
        return json{{"v", 1},   {"type", "section"}, {"ts", "TS"},          {"run", "RUN"},
                    {"id", id}, {"title", title},    {"needsAdmin", false}, {"group", "clean"}}
            .dump();
    };
    auto both = [&](const char* s, const char* id, const char* label, int count,
                    bool selected = true, const char* risk = "safe") {
        return std::vector<std::string>{item(s, id, label, count, selected, risk, true),
                                        item(s, id, label, count, selected, risk, false)};
    };
    std::vector<std::string> golden = {
        R"({"v":1,"type":"start","ts":"TS","run":"RUN","command":"clean","dryRun":true,"platform":"linux","engineVersion":"X","arch":"X","freeBytes":"X"})",
        // Without a sudo on the machine (a Debian installed with a root password) the scan says so.
        std::string(R"({"v":1,"type":"env","ts":"TS","run":"RUN","admin":")") +
            (sudoMissing().empty() ? "none" : "no_sudo") + R"(","whitelistCount":2})",
        section("user_caches", "User caches")};
    auto add = [&](std::vector<std::string> more) {
        golden.insert(golden.end(), more.begin(), more.end());
    };
    add(both("user_caches", "g_cache_app1", "app1", 2));
    add(both("user_caches", "thumbnails", "Thumbnails", 1));
    add(both("user_caches", "g_browser_google_chrome", "Google Chrome", 3));
    golden.push_back(section("trash", "Trash"));
    add(both("trash", "trash_home", "Trash", 1));
    golden.push_back(section("logs", "Logs"));
    add(both("logs", "xsession_log", "X session errors", 1));
    golden.push_back(section("app_support", "App caches"));
    add(both("app_support", "g_app_cache_code", "Code", 1));
    golden.push_back(section("app_leftovers", "Leftovers of removed apps"));
    add(both("app_leftovers", "g_flatpak_org_gone_app", "org.gone.App", 1, false, "review"));
    golden.push_back(section("dev_tools", "Developer tool caches"));
    // Offered, not ticked: in the Clean screen, in Smart Scan and in the plan a person applies.
    add(both("dev_tools", "pip", "pip", 1, false));
    add(both("dev_tools", "ccache", "ccache", 1, false));
    golden.push_back(
        R"({"v":1,"type":"summary","ts":"TS","run":"RUN","bytes":0,"items":9,"skipped":0,"failed":0,"partial":false,"cancelled":false,"planFile":"X"})");
    EXPECT_EQ(lines, golden);

    // Sizes are what the files take on disk, as du counts them.
    std::map<std::string, std::int64_t> sizes;
    for (const json& e : events)
        if (e["type"] == "item" && !e["provisional"].get<bool>())
            sizes[e["id"]] = e["bytes"];
    EXPECT_EQ(sizes["g_cache_app1"], diskBytes(home / ".cache/app1/a") +
                                         diskBytes(home / ".cache/app1/sub/b") +
                                         diskBytes(home / ".cache/app1/sub"));
    EXPECT_EQ(sizes["ccache"],
              diskBytes(home / ".cache/ccache/0/obj") + diskBytes(home / ".cache/ccache/0"));

    // The plan names every group the apply may act on, with its path when it has one.
    Plan p = readPlan();
    EXPECT_EQ(p.command, "clean");
    EXPECT_EQ(p.run, "r_aaaa1");
    ASSERT_EQ(p.selected.size(), 9u);
    EXPECT_EQ(p.selected[0],
              (PlanEntry{"user_caches", "g_cache_app1", (home / ".cache/app1").string()}));
    EXPECT_EQ(p.selected[3], (PlanEntry{"trash", "trash_home", ""}));

    // Detail: the entries a user may exclude, with sizes and covering paths.
    auto detail = run({"--detail-group", "g_cache_app1", "--run", p.run}, status);
    ASSERT_EQ(status, 0);
    std::vector<std::pair<std::string, std::int64_t>> paths;
    for (const json& e : detail)
        if (e["type"] == "item") {
            paths.emplace_back(e["path"], e["bytes"]);
            EXPECT_TRUE(e.contains("modified"));
            EXPECT_FALSE(e.contains("coveredBy"));
        }
    EXPECT_EQ(paths,
              (std::vector<std::pair<std::string, std::int64_t>>{
                  {(home / ".cache/app1/a").string(), diskBytes(home / ".cache/app1/a")},
                  {(home / ".cache/app1/sub").string(),
                   diskBytes(home / ".cache/app1/sub/b") + diskBytes(home / ".cache/app1/sub")}}));
    detail = run({"--detail-group", "g_cache_app1", "--run", "r_0123"}, status);
    EXPECT_EQ(status, 2);

    // The run's record is private to the user.
    struct stat st {};
    ASSERT_EQ(::stat((dir.path() / "state/tovra/runs/r_aaaa1").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat((dir.path() / "state/tovra/runs/r_aaaa1/clean.rec").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// What the user switched off is not walked: no section, no group, nothing in the plan.
TEST_F(FakeHome, SkippedSectionsAreNeitherScannedNorOffered) {
    int status = -1;
    auto events = run({"--dry-run", "--plan-out", plan().string(), "--skip-section", "dev_tools",
                       "--skip-section", "trash", "--skip-section", "no_such_section"},
                      status);
    ASSERT_EQ(status, 0);
    std::set<std::string> sections;
    for (const json& e : events)
        if (e["type"] == "section" || e["type"] == "item")
            sections.insert(e["type"] == "section" ? e["id"] : e["section"]);
    EXPECT_EQ(sections,
              (std::set<std::string>{"user_caches", "logs", "app_support", "app_leftovers"}));
    for (const PlanEntry& entry : readPlan().selected)
        EXPECT_TRUE(entry.section != "dev_tools" && entry.section != "trash") << entry.id;
    run({"--dry-run", "--skip-section"}, status);
    EXPECT_EQ(status, 2) << "bad usage";
}

TEST_F(FakeHome, ApplyRemovesExactlyTheSelectedRecordedPaths) {
    put(".cache/app2/dir/f", "cache");
    put(".cache/app3/grow", "12345");
    put(".var/app/org.gone.App/data/y", "a second file under one top");
    put("outside/f", "outside");
    int status = -1;
    dryRun(status);
    ASSERT_EQ(status, 0);

    // After the scan: a folder swapped for a link to somewhere else, a file that grew, a file
    // that is new, a protect-list entry and a path the user excluded.
    fs::rename(home / ".cache/app2/dir", home / "moved");
    fs::create_directory_symlink(home / "outside", home / ".cache/app2/dir");
    put(".cache/app3/grow", "1234567890");
    put(".cache/app1/new-after-scan", "n");
    put(".local/share/tovra/protect/clean.list", "# kept\n~/.cache/thumbnails\n");
    Plan p = readPlan();
    std::erase_if(p.selected, [](const PlanEntry& e) { return e.section == "dev_tools"; });
    p.excludedPaths = {(home / ".cache/app1/sub").string() + "/"};
    const fs::path selected = writeSelected(p);

    const auto before = snapshot(home);
    auto events = run({"--apply-plan", selected.string()}, status);
    ASSERT_EQ(status, 0);
    const auto after = snapshot(home);

    // Exactly these paths went; everything else in the home is as it was.
    std::set<std::string> gone;
    for (const auto& [path, _] : before)
        if (!after.count(path))
            gone.insert(path);
    for (const auto& [path, id] : after)
        EXPECT_EQ(before.count(path) ? before.at(path) : "", id) << path;
    EXPECT_EQ(gone,
              (std::set<std::string>{".cache/app1/a", ".local/share/Trash/files/old.txt",
                                     ".local/share/Trash/info/old.txt.trashinfo",
                                     ".xsession-errors", ".config/Code/Cache/data_1",
                                     ".var/app/org.gone.App", ".var/app/org.gone.App/data",
                                     ".var/app/org.gone.App/data/x", ".var/app/org.gone.App/data/y",
                                     ".config/google-chrome/Default/GPUCache/data_0",
                                     ".config/google-chrome/Default/Service "
                                     "Worker/CacheStorage/abc",
                                     ".config/google-chrome/Default/Service "
                                     "Worker/CacheStorage/abc/0",
                                     ".config/google-chrome/Profile 1/Code Cache/js",
                                     ".config/google-chrome/Profile 1/Code Cache/js/index"}));

    std::map<std::string, std::string> skipped;
    std::int64_t removedBytes = 0;
    std::vector<std::string> sectionEnds;
    json summary;
    for (const json& e : events) {
        if (e["type"] == "skipped")
            skipped[e["path"].get<std::string>().substr(home.string().size() + 1)] = e["reason"];
        if (e["type"] == "removed")
            removedBytes += e["bytes"].get<std::int64_t>();
        if (e["type"] == "section_end")
            sectionEnds.push_back(e["id"]);
        if (e["type"] == "summary")
            summary = e;
    }
    EXPECT_EQ(skipped, (std::map<std::string, std::string>{
                           {".cache/app2/dir/f", "changed"},
                           {".cache/app3/grow", "changed"},
                           {".cache/thumbnails/large/t1.png", "whitelist"}}));
    EXPECT_EQ(sectionEnds, (std::vector<std::string>{"user_caches", "trash", "logs", "app_support",
                                                     "app_leftovers"}));
    EXPECT_EQ(events.back()["type"], "summary");
    EXPECT_EQ(summary["bytes"], removedBytes);
    // The regular files among `gone`, the Trash item and its info counted once.
    EXPECT_EQ(summary["items"], 9);
    EXPECT_EQ(summary["skipped"], 3);
    EXPECT_FALSE(summary["partial"].get<bool>());
    EXPECT_TRUE(fs::exists(home / "outside/f"));

    // History tells the run as its summary does: files, not the tops the log has a line for.
    const HistoryResult h =
        history({"--json", "--limit", "20"}, (dir.path() / "logs/operations.log").string());
    ASSERT_EQ(h.status, 0) << h.err;
    const json report = json::parse(h.out);
    json session;
    for (const auto& s : report["sessions"])
        if (s["run_id"] == "r_aaaa" + std::to_string(runs))
            session = s;
    ASSERT_FALSE(session.is_null()) << h.out;
    EXPECT_EQ(session["items"], summary["items"]) << session.dump();

    const std::string deletions = base::readFile(dir.path() / "logs/deletions.log");
    EXPECT_NE(deletions.find("\tdelete\t"), std::string::npos);
    EXPECT_NE(deletions.find((home / ".xsession-errors").string()), std::string::npos);
    EXPECT_NE(base::readFile(dir.path() / "logs/operations.log").find("session ended"),
              std::string::npos);
}

// A Trash clean counts what the Trash lists, as the dry run did: an item with its .trashinfo,
// or a folder with all the files in it, is one, in the summary and in History alike.
TEST_F(FakeHome, TrashCleanCountsTheItemsTheTrashLists) {
    for (const char* f : {"folder/a", "folder/b", "folder/c/d"})
        put(std::string(".local/share/Trash/files/") + f, "x");
    put(".local/share/Trash/info/folder.trashinfo", "[Trash Info]\nPath=/h/folder\n");
    int status = -1;
    const auto scanned = dryRun(status);
    ASSERT_EQ(status, 0);
    std::int64_t listed = -1;
    for (const json& e : scanned)
        if (e["type"] == "item" && e["id"] == "trash_home" && !e["provisional"].get<bool>())
            listed = e["count"];
    EXPECT_EQ(listed, 2);
    Plan p = readPlan();
    std::erase_if(p.selected, [](const PlanEntry& e) { return e.section != "trash"; });
    auto events = run({"--apply-plan", writeSelected(p).string()}, status);
    ASSERT_EQ(status, 0);
    EXPECT_FALSE(fs::exists(home / ".local/share/Trash/files/folder"));
    ASSERT_EQ(events.back()["type"], "summary");
    EXPECT_EQ(events.back()["items"], listed);
    const HistoryResult h =
        history({"--json", "--limit", "20"}, (dir.path() / "logs/operations.log").string());
    ASSERT_EQ(h.status, 0) << h.err;
    const json report = json::parse(h.out);
    int sessions = 0;
    for (const auto& s : report["sessions"])
        if (s["run_id"] == "r_aaaa" + std::to_string(runs)) {
            ++sessions;
            EXPECT_EQ(s["items"], listed) << s.dump();
        }
    EXPECT_EQ(sessions, 1) << h.out;
}

TEST_F(FakeHome, RefusedPlansRemoveNothing) {
    int status = -1;
    dryRun(status);
    const Plan good = readPlan();
    struct Case {
        const char* what;
        std::function<void(Plan&)> change;
        std::string refusal;
    };
    const Case cases[] = {
        {"too old",
         [](Plan& p) {
             p.createdAt = planTime(std::chrono::system_clock::now() - std::chrono::seconds(901));
         },
         "plan is older than allowed, scan again"},
        {"another command", [](Plan& p) { p.command = "purge"; }, "plan is for another command"},
        {"unknown run", [](Plan& p) { p.run = "r_abcdef"; }, "no scan for this run; scan again"},
    };
    for (const Case& c : cases) {
        Plan p = good;
        c.change(p);
        const auto before = snapshot(home);
        auto events = run({"--apply-plan", writeSelected(p).string()}, status);
        EXPECT_EQ(status, 2) << c.what;
        EXPECT_EQ(snapshot(home), before) << c.what;
        ASSERT_EQ(events.size(), 1u) << c.what;
        EXPECT_EQ(events[0]["type"], "error");
        EXPECT_EQ(events[0]["message"], c.refusal);
        EXPECT_EQ(events[0]["fatal"], true);
    }
    // A group the record does not have is reported and not touched.
    Plan p = good;
    p.selected = {{"user_caches", "g_cache_ssh", (home / ".ssh").string()}};
    auto events = run({"--apply-plan", writeSelected(p).string()}, status);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(fs::exists(home / ".ssh/id_ed25519"));
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events[0]["reason"], "not_in_preview");

    // A record cut short reads as no record, never as a smaller scan.
    const fs::path record = dir.path() / "state/tovra/runs" / good.run / "clean.rec";
    std::string text = base::readFile(record);
    text.erase(text.rfind('\n', text.size() - 2) + 1);
    base::writeFile(record, text);
    const auto before = snapshot(home);
    run({"--apply-plan", writeSelected(good).string()}, status);
    EXPECT_EQ(status, 2);
    EXPECT_EQ(snapshot(home), before);
}

// What a reader that acts on files takes from an event: the exact twin when there is one.
std::string exactPath(const json& e) {
    if (e.contains("pathB64"))
        return base::fromBase64(e["pathB64"].get<std::string>()).value_or("<bad twin>");
    return e["path"];
}

// A name is bytes: what the detail lists comes back exactly in the plan, and exactly the entries
// left ticked go, in the Trash and in a cache folder, whatever their names hold. A plan that keeps
// the readable form of a name instead keeps nothing and is refused, with that name.
TEST_F(FakeHome, KeptNamesAreBytesAndAReadableFormKeepsNothing) {
    const std::vector<std::string> names = {"raw\xe9 name.txt", "two\nlines",
                                            "raw\xef\xbf\xbd name.txt", "space ", "plain"};
    const std::set<std::string> keep = {names[0], names[1]};
    for (const std::string& n : names) {
        put(".local/share/Trash/files/" + n, "trashed");
        put(".local/share/Trash/info/" + n + ".trashinfo", "[Trash Info]\n");
        put(".cache/someapp/" + n, "cached");
    }
    put(".cache/someapp/k\xe9"
        "ep",
        "cached");
    int status = -1;
    dryRun(status);
    ASSERT_EQ(status, 0);
    Plan p = readPlan();
    std::vector<std::string> kept;
    for (const char* group : {"trash_home", "g_cache_someapp"}) {
        std::size_t listed = 0;
        for (const json& e : run({"--detail-group", group, "--run", p.run}, status))
            if (e["type"] == "item" && e.contains("path")) {
                const std::string path = exactPath(e);
                ++listed;
                if (keep.count(fs::path(path).filename().string()))
                    kept.push_back(path);
            }
        ASSERT_EQ(status, 0) << group;
        EXPECT_GE(listed, names.size()) << group;
    }
    ASSERT_EQ(kept.size(), 4u);

    // The readable form of a bad name, as the app once sent it back. (That of "raw\xe9 name.txt"
    // is the name of the file beside it, which it would keep instead.)
    const std::string lone = (home / ".cache/someapp/k\xe9").string() + "ep";
    Plan readable = p;
    readable.excludedPaths = {(home / ".cache/someapp/raw\xef\xbf\xbd name.txt").string(),
                              base::repairedUtf8(lone)};
    const auto before = snapshot(home);
    auto refused = run({"--apply-plan", writeSelected(readable).string()}, status);
    EXPECT_EQ(status, 2);
    EXPECT_EQ(snapshot(home), before);
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0]["message"],
              "the list of items to keep names one this scan did not find: " +
                  base::repairedUtf8(lone) + "; scan again");

    p.excludedPaths = kept;
    run({"--apply-plan", writeSelected(p).string()}, status);
    ASSERT_EQ(status, 0);
    for (const std::string& n : names) {
        const bool stays = keep.count(n) != 0;
        EXPECT_EQ(fs::exists(home / ".local/share/Trash/files" / n), stays) << n;
        EXPECT_EQ(fs::exists(home / ".local/share/Trash/info" / (n + ".trashinfo")), stays) << n;
        EXPECT_EQ(fs::exists(home / ".cache/someapp" / n), stays) << n;
    }
    EXPECT_FALSE(fs::exists(lone));
}

// A cache folder variable pointing at the home (or above it) must not make the user's own
// folders look like caches.
TEST_F(FakeHome, CacheFolderSetToTheHomeListsNothingOfIt) {
    for (const fs::path& bad : {home, home.parent_path()}) {
        ::setenv("XDG_CACHE_HOME", bad.c_str(), 1);
        int status = -1;
        auto events = dryRun(status);
        ASSERT_EQ(status, 0);
        for (const json& e : events) {
            if (e["type"] == "item") {
                EXPECT_NE(e["id"].get<std::string>().rfind("g_cache_", 0), 0u) << e.dump();
                EXPECT_NE(e["id"], "thumbnails");
            }
        }
    }
}

// The one record of the last clean the screens read: a clean that ran to its end is the last
// clean even when it freed nothing; one stopped before it freed anything leaves the record be.
TEST_F(FakeHome, EveryCleanThatRanOrFreedIsTheLastClean) {
    const fs::path record = dir.path() / "state/tovra/last-clean.json";
    int status = -1;
    dryRun(status);
    Plan nothing = readPlan();
    nothing.selected.clear();
    run({"--apply-plan", writeSelected(nothing).string()}, status);
    ASSERT_EQ(status, 0);
    ASSERT_TRUE(fs::exists(record));
    const json first = json::parse(base::readFile(record));
    EXPECT_EQ(first["bytes"], 0);
    EXPECT_TRUE(parseIsoTime(first["at"].get<std::string>()));
    struct stat st {};
    ASSERT_EQ(::stat(record.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    dryRun(status);
    const fs::path all = writeSelected(readPlan());
    interruptAfter = 0;
    run({"--apply-plan", all.string()}, status);
    EXPECT_EQ(status, 130);
    EXPECT_EQ(json::parse(base::readFile(record)), first) << "a stop that freed nothing";

    dryRun(status);
    auto events = run({"--apply-plan", writeSelected(readPlan()).string()}, status);
    ASSERT_EQ(status, 0);
    const json last = json::parse(base::readFile(record));
    ASSERT_EQ(events.back()["type"], "summary");
    EXPECT_GT(last["bytes"].get<std::int64_t>(), 0);
    EXPECT_EQ(last["bytes"], events.back()["bytes"]);
    EXPECT_EQ(last["items"], events.back()["items"]);
    EXPECT_EQ(last["run"], "r_aaaa" + std::to_string(runs));
}

// A cache folder its user may not read is no cache found: the scan names it skipped, and counts
// it, whether it is a program's whole folder or a folder inside one.
TEST_F(FakeHome, FoldersThatCannotBeReadAreSkippedAndCounted) {
    put(".cache/lockedapp/blob", std::string(3000, 'l'));
    put(".cache/app1/private/blob", std::string(3000, 'p'));
    ASSERT_EQ(::chmod((home / ".cache/lockedapp").c_str(), 0), 0);
    ASSERT_EQ(::chmod((home / ".cache/app1/private").c_str(), 0), 0);
    std::vector<json> events;
    int status = -1;
    ASSERT_TRUE(engine::testing::withoutReadOverride([&] { events = dryRun(status); }))
        << "cannot drop the right to read past folder modes";
    ::chmod((home / ".cache/lockedapp").c_str(), 0700);
    ::chmod((home / ".cache/app1/private").c_str(), 0700);
    ASSERT_EQ(status, 0);
    std::map<std::string, std::string> skipped;
    for (const json& e : events) {
        if (e["type"] == "skipped")
            skipped[e["path"]] =
                e["reason"].get<std::string>() + " in " + e["section"].get<std::string>();
        EXPECT_NE(e.value("id", ""), "g_cache_lockedapp") << "nothing of it was seen";
    }
    EXPECT_EQ(skipped,
              (std::map<std::string, std::string>{
                  {(home / ".cache/lockedapp").string(), "no_permission in user_caches"},
                  {(home / ".cache/app1/private").string(), "no_permission in user_caches"}}));
    EXPECT_EQ(events.back()["type"], "summary");
    EXPECT_EQ(events.back()["skipped"], 2);
}

TEST_F(FakeHome, StopBetweenEntriesIsHonest) {
    for (int i = 0; i < 50; ++i)
        put(".cache/many/f" + std::to_string(i), "data");
    int status = -1;
    dryRun(status);
    Plan p = readPlan();
    p.selected = {{"user_caches", "g_cache_many", ""}};
    const fs::path selected = writeSelected(p);
    interruptAfter = 20;
    auto events = run({"--apply-plan", selected.string()}, status);
    EXPECT_EQ(status, 130);
    const json& summary = events.back();
    ASSERT_EQ(summary["type"], "summary");
    EXPECT_TRUE(summary["partial"].get<bool>());
    EXPECT_TRUE(summary["cancelled"].get<bool>());
    int left = 0;
    for (auto& e : fs::directory_iterator(home / ".cache/many"))
        left += e.is_regular_file();
    EXPECT_GT(left, 0);
    EXPECT_EQ(summary["items"], 50 - left);
}

TEST_F(FakeHome, SystemSectionOnlyWithAdministratorRights) {
    const fs::path root = dir.path() / "root";
    fs::create_directories(root / "var/cache/apt/archives");
    fs::create_directories(root / "var/crash");
    base::writeFile(root / "var/cache/apt/archives/tool_1.0_amd64.deb", std::string(3000, 'd'));
    base::writeFile(root / "var/cache/apt/archives/lock", "");
    base::writeFile(root / "var/crash/_usr_bin_x.1000.crash", std::string(500, 'c'));
    int status = -1;
    auto events = dryRun(status, /*requestAdmin=*/true);
    for (const json& e : events)
        EXPECT_NE(e.value("id", ""), "system");  // rights refused: no system section
    admin.granted = true;
    events = dryRun(status, true);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(events[1]["admin"], "cached");
    bool sawSystem = false;
    for (const json& e : events)
        sawSystem |= e["type"] == "section" && e["id"] == "system" && e["needsAdmin"] == true;
    EXPECT_TRUE(sawSystem);

    // An apply of system groups runs the fixed commands only when rights were asked for.
    Plan p = readPlan();
    p.selected.clear();
    for (const SystemLocation& s : systemCatalogue())
        p.selected.push_back({"system", s.group, ""});
    const fs::path selected = writeSelected(p);
    events = run({"--apply-plan", selected.string()}, status, /*requestAdmin=*/false);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(admin.ran.empty());
    for (const json& e : events) {
        if (e["type"] == "skipped" && e["reason"] != "not_in_preview") {
            EXPECT_EQ(e["reason"], "no_permission");
        }
    }
    // Exactly the files the scan listed, less those the user excluded: a package downloaded
    // since and an excluded crash report stay.
    const fs::path deb = root / "var/cache/apt/archives/tool_1.0_amd64.deb";
    const fs::path crash = root / "var/crash/_usr_bin_x.1000.crash";
    base::writeFile(root / "var/cache/apt/archives/new_2.0_amd64.deb", "new");
    p.excludedPaths = {crash.string()};
    writeSelected(p);
    events = run({"--apply-plan", selected.string()}, status, true);
    EXPECT_EQ(status, 0);
    ASSERT_EQ(admin.ran.size(), 1u);
    EXPECT_EQ(admin.ran[0][0], systemProgram("find"));
    EXPECT_FALSE(fs::exists(deb));
    EXPECT_TRUE(fs::exists(root / "var/cache/apt/archives/new_2.0_amd64.deb"));
    EXPECT_TRUE(fs::exists(crash));
    std::vector<std::string> removed;
    std::int64_t removedBytes = 0;
    for (const json& e : events)
        if (e["type"] == "removed") {
            removed.push_back(e["path"]);
            removedBytes += e["bytes"].get<std::int64_t>();
        }
    EXPECT_EQ(removed, std::vector<std::string>{deb.string()});
    EXPECT_EQ(events.back()["items"], 1);
    EXPECT_EQ(events.back()["bytes"], removedBytes);
    EXPECT_GE(removedBytes, 3000);
}

// The record is the user's: entries added to a system group, or its files swapped while the
// password is asked for, never lead root to a file the group's folder and rule do not hold.
TEST_F(FakeHome, RootRemovesOnlyTheSystemGroupsOwnFiles) {
    const fs::path root = dir.path() / "root";
    const fs::path archives = root / "var/cache/apt/archives", journal = root / "var/log/journal";
    const timespec old{::time(nullptr) - 30 * 86400, 0};
    const timespec times[2] = {old, old};
    for (const fs::path& f : {archives / "tool_1.0_amd64.deb", archives / "lib_2.0_amd64.deb",
                              archives / "lock", archives / "partial/x_1.0_amd64.deb",
                              root / "etc/sudoers", journal / "m1/system@1.journal"}) {
        fs::create_directories(f.parent_path());
        base::writeFile(f, f.filename().string());
        ASSERT_EQ(::utimensat(AT_FDCWD, f.c_str(), times, 0), 0);
    }
    admin.granted = true;
    int status = -1;
    dryRun(status, true);
    ASSERT_EQ(status, 0);
    Plan p = readPlan();
    Record record = *loadRecord(p.run, nullptr, "clean");
    auto group = [&](const std::string& id) -> RecordGroup& {
        for (RecordGroup& g : record.groups)
            if (g.id == id)
                return g;
        throw std::runtime_error("no group " + id);
    };
    // Each added entry is what the file's own lstat says, as a program of the user's would write.
    const std::vector<std::string> added = {
        (root / "etc/sudoers").string(),
        (archives / "../../../../etc/sudoers").string(),
        (archives / "lock").string(),
        (archives / "partial/x_1.0_amd64.deb").string(),
    };
    RecordGroup& apt = group("apt_archives");
    ASSERT_EQ(apt.entries.size(), 2u);
    for (const std::string& path : added) {
        struct stat st {};
        ASSERT_EQ(::lstat(path.c_str(), &st), 0) << path;
        apt.tops.push_back({archives.string(), path, st.st_mtime});
        apt.entries.push_back(recordEntryOf(path, st, apt.tops.size() - 1));
    }
    ASSERT_TRUE(saveRecord(p.run, record, "clean"));
    p.selected = {{"system", "apt_archives", ""}, {"system", "system_journal", ""}};
    const fs::path selected = writeSelected(p);
    // While the password is asked for: one package is replaced by another file of its name, and
    // the journal's folder by a link to where it now lies.
    const fs::path tool = archives / "tool_1.0_amd64.deb", moved = dir.path() / "moved";
    admin.beforeRun = [&, once = true]() mutable {
        if (!std::exchange(once, false))
            return;
        fs::rename(tool, dir.path() / "tool.old");
        base::writeFile(tool, "someone else's");
        fs::rename(journal / "m1", moved);
        fs::create_directory_symlink(moved, journal / "m1");
    };
    const auto events = run({"--apply-plan", selected.string()}, status, true);
    EXPECT_EQ(status, 0);
    std::map<std::string, std::string> reasons;
    std::vector<std::string> removed;
    for (const json& e : events) {
        if (e["type"] == "skipped")
            reasons[e["path"]] = e["reason"];
        if (e["type"] == "removed")
            removed.push_back(e["path"]);
    }
    EXPECT_EQ(removed, std::vector<std::string>{(archives / "lib_2.0_amd64.deb").string()});
    for (const std::string& path : added) {
        EXPECT_EQ(reasons[path], "protected") << path;
        EXPECT_TRUE(fs::exists(path)) << path;
    }
    EXPECT_EQ(reasons[tool.string()], "changed");
    EXPECT_EQ(base::readFile(tool), "someone else's");
    const std::string journalFile = (journal / "m1/system@1.journal").string();
    EXPECT_EQ(reasons[journalFile], "changed");
    EXPECT_TRUE(fs::exists(moved / "system@1.journal"));
}

// Root removes the system groups' files: a folder mounted among them is not walked into.
TEST_F(FakeHome, SystemFoldersAreWalkedWithoutEnteringMounts) {
    const fs::path journal = dir.path() / "root/var/log/journal";
    const timespec old{::time(nullptr) - 30 * 86400, 0};
    const timespec times[2] = {old, old};
    for (const fs::path& f :
         {journal / "m1/system@1.journal", dir.path() / "else/user@2.journal"}) {
        fs::create_directories(f.parent_path());
        base::writeFile(f, "j");
        ASSERT_EQ(::utimensat(AT_FDCWD, f.c_str(), times, 0), 0);
    }
    fs::create_directories(journal / "m2");
    testing::BindMount mount(dir.path() / "else", journal / "m2");
    if (!mount.mounted())
        GTEST_SKIP() << mount.skipReason();
    admin.granted = true;
    int status = -1;
    const auto events = dryRun(status, true);
    ASSERT_EQ(status, 0);
    std::vector<std::string> skipped;
    json item;
    for (const json& e : events) {
        if (e["type"] == "skipped")
            skipped.push_back(e["path"].get<std::string>() + " " + e.value("detail", ""));
        if (e["type"] == "item" && e["id"] == "system_journal")
            item = e;
    }
    EXPECT_EQ(skipped, std::vector<std::string>{(journal / "m2").string() + " mount point"});
    EXPECT_EQ(item.value("count", -1), 1);
}

// Records of scans run in a loop do not pile up: the newest few stay for their applies.
TEST_F(FakeHome, OnlyTheNewestFewRecordsStay) {
    const fs::path runs = dir.path() / "state/tovra/runs";
    const auto now = fs::file_time_type::clock::now();
    for (int i = 1; i <= 7; ++i) {
        fs::create_directories(runs / ("r_" + std::to_string(i)));
        fs::last_write_time(runs / ("r_" + std::to_string(i)), now - std::chrono::minutes(i));
    }
    fs::create_directories(runs / "r_9");
    fs::last_write_time(runs / "r_9", now - std::chrono::hours(2));
    dropOldRecords();
    std::set<std::string> left;
    for (const auto& e : fs::directory_iterator(runs))
        left.insert(e.path().filename().string());
    EXPECT_EQ(left, (std::set<std::string>{"r_1", "r_2", "r_3", "r_4"}));
}

TEST_F(FakeHome, ExternalVolumeTrashAndForeignMetadata) {
    const fs::path vol = dir.path() / "media/USB";
    const std::string trash = ".Trash-" + std::to_string(::getuid());
    for (const char* f :
         {"song.mp3", "._song.mp3", "photos/.DS_Store", "photos/Thumbs.db", "photos/a.jpg"})
        put("../media/USB/" + std::string(f), "v");
    put("../media/USB/" + trash + "/files/old", "old");
    put("../media/USB/" + trash + "/info/old.trashinfo", "info");
    int status = -1;
    auto args = [&](const fs::path& v) {
        return std::vector<std::string>{"--dry-run", "--plan-out", plan().string(), "--external",
                                        v.string()};
    };
    run(args(home), status);
    EXPECT_EQ(status, 2);  // a folder that is no removable volume

    // By default the protect list keeps other systems' metadata.
    volumeParents = {(dir.path() / "media").string()};
    auto events = run(args(vol), status);
    ASSERT_EQ(status, 0);
    std::vector<std::string> groups;
    for (const json& e : events)
        if (e["type"] == "item" && !e["provisional"].get<bool>())
            groups.push_back(e["id"]);
    EXPECT_EQ(groups, (std::vector<std::string>{"trash_external"}));

    put(".local/share/tovra/protect/clean.list", "~/.ssh\n");
    events = run(args(vol), status);
    std::map<std::string, int> counts;
    for (const json& e : events)
        if (e["type"] == "item" && !e["provisional"].get<bool>())
            counts[e["id"]] = e["count"];
    EXPECT_EQ(counts, (std::map<std::string, int>{{"trash_external", 1}, {"foreign_metadata", 3}}));

    const auto before = snapshot(vol);
    run({"--apply-plan", plan().string()}, status);
    EXPECT_EQ(status, 0);
    std::set<std::string> gone;
    for (const auto& [path, _] : before)
        if (!snapshot(vol).count(path))
            gone.insert(path);
    EXPECT_EQ(gone, (std::set<std::string>{"._song.mp3", "photos/.DS_Store", "photos/Thumbs.db",
                                           trash + "/files/old", trash + "/info/old.trashinfo"}));
}

// The real sudo backend against a stand-in sudo that logs its arguments: "-n" (never a prompt)
// unless an askpass helper is there, and the command after "--" exactly as given.
TEST(CleanSudo, FixedArgvAndNoPromptWithoutAskpass) {
    base::TempDir dir;
    const fs::path log = dir.path() / "argv.log";
    const fs::path sudo = dir.path() / "sudo";
    base::writeFile(sudo, "#!/bin/sh\necho \"$*\" >> '" + log.string() +
                              "'\n[ \"$1\" = -n ] && [ \"$*\" != \"-n -- /bin/true\" ] && exit 0\n"
                              "[ \"$1\" = -n ] && exit 1\nexit 0\n");
    const fs::path askpass = dir.path() / "askpass";
    base::writeFile(askpass, "#!/bin/sh\necho secret\n");
    fs::permissions(sudo, fs::perms::owner_all);
    fs::permissions(askpass, fs::perms::owner_all);
    const char* old = std::getenv("SUDO_ASKPASS");
    const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;

    auto admin = sudoAdminCommands(sudo.string());
    std::string error;
    ::setenv("SUDO_ASKPASS", "", 1);
    EXPECT_FALSE(admin->cached());
    EXPECT_FALSE(admin->obtain());  // nobody to ask
    EXPECT_TRUE(admin->run({"/usr/bin/apt-get", "clean"}, error));
    ::setenv("SUDO_ASKPASS", askpass.c_str(), 1);
    EXPECT_TRUE(admin->obtain());
    EXPECT_TRUE(admin->run({"/usr/bin/journalctl", "--vacuum-time=7d"}, error));
    saved ? ::setenv("SUDO_ASKPASS", saved->c_str(), 1) : ::unsetenv("SUDO_ASKPASS");

    EXPECT_EQ(base::readFile(log),
              "-n -- /bin/true\n"
              "-n -- /bin/true\n"
              "-n -- /usr/bin/apt-get clean\n"
              "-n -- /bin/true\n"
              "-A -p Tovra needs your password to clean system caches. -v\n"
              "-A -p Tovra needs your password to clean system caches. -- /usr/bin/journalctl "
              "--vacuum-time=7d\n");
}

// Through the real entry: a test run may put a stand-in sudo and a fixture system root behind
// `clean`; in any other run both variables are ignored, so no environment chooses what runs as
// root or which system files a clean reads.
TEST(CleanSudo, StandInSudoAndSystemRootOnlyInATestRun) {
    base::TempDir dir;
    const fs::path home = dir.path() / "home";
    const fs::path log = dir.path() / "sudo.log";
    const fs::path sudo = dir.path() / "stand-in-sudo";
    const fs::path askpass = dir.path() / "askpass";
    const fs::path root = dir.path() / "root";
    fs::create_directories(home);
    fs::create_directories(root / "var/crash");
    base::writeFile(root / "var/crash/_usr_bin_x.1000.crash", std::string(700, 'c'));
    // Grants rights once the askpass helper answers, as sudo -A -v does.
    base::writeFile(sudo,
                    "#!/bin/sh\necho \"$*\" >> '" + log.string() +
                        "'\n[ \"$1\" = -A ] && \"$SUDO_ASKPASS\" \"$3\" >/dev/null && exit 0\n"
                        "exit 1\n");
    base::writeFile(askpass, "#!/bin/sh\necho secret\n");
    fs::permissions(sudo, fs::perms::owner_all);
    fs::permissions(askpass, fs::perms::owner_all);
    auto engine = [&](const std::string& testMode, std::vector<std::string> args) {
        base::RunOptions o;
        o.spawn.argv = {"/bin/bash", TOVRA_ENGINE_SCRIPT, "clean", "--events"};
        o.spawn.argv.insert(o.spawn.argv.end(), args.begin(), args.end());
        o.spawn.environment = {"PATH=/usr/bin:/bin",
                               "HOME=" + home.string(),
                               "XDG_STATE_HOME=" + (dir.path() / "state").string(),
                               "TOVRA_LOG_DIR=" + (dir.path() / "logs").string(),
                               "TOVRA_REQUEST_ADMIN=1",
                               "SUDO_ASKPASS=" + askpass.string(),
                               "TOVRA_TEST_MODE=" + testMode,
                               "TOVRA_SUDO=" + sudo.string(),
                               "TOVRA_SYSTEM_ROOT=" + root.string()};
        o.timeLimit = std::chrono::seconds(60);
        auto r = base::runProcess(o);
        EXPECT_TRUE(r.hasValue());
        EXPECT_EQ(r.value().status.code, 0) << r.value().err;
        return r.value().out;
    };
    // The dry run's events, then the paths its crash-report group holds.
    auto scan = [&](const std::string& testMode) {
        const fs::path plan = dir.path() / "plan.json";
        const std::string events = engine(testMode, {"--dry-run", "--plan-out", plan.string()});
        const std::string run = json::parse(base::readFile(plan))["run"];
        return std::pair{events, engine(testMode, {"--detail-group", "var_crash", "--run", run})};
    };

    const auto [ignored, ignoredPaths] = scan("0");
    EXPECT_FALSE(fs::exists(log)) << base::readFile(log);
    EXPECT_EQ(ignoredPaths.find(root.string()), std::string::npos) << ignoredPaths;

    const auto [test, testPaths] = scan("1");
    EXPECT_EQ(base::readFile(log),
              "-n -- /bin/true\n"
              "-A -p Tovra needs your password to clean system caches. -v\n");
    EXPECT_NE(test.find("\"admin\":\"cached\""), std::string::npos) << test;
    EXPECT_NE(testPaths.find((root / "var/crash/_usr_bin_x.1000.crash").string()),
              std::string::npos)
        << testPaths;
}

// `tovra clean` through the real entry, in a test run on a machine without sudo, run by `as`
// ("user" or "root") in a home below `dir`; its output.
std::string cleanWithoutSudo(const fs::path& dir, const std::string& as,
                             const std::vector<std::string>& args) {
    base::RunOptions o;
    o.spawn.argv = {"/bin/bash", TOVRA_ENGINE_SCRIPT, "clean"};
    o.spawn.argv.insert(o.spawn.argv.end(), args.begin(), args.end());
    fs::create_directories(dir / "home");
    o.spawn.environment = {"PATH=/usr/bin:/bin",
                           "HOME=" + (dir / "home").string(),
                           "XDG_STATE_HOME=" + (dir / "state").string(),
                           "TOVRA_LOG_DIR=" + (dir / "logs").string(),
                           "TOVRA_TEST_MODE=1",
                           "TOVRA_TEST_AS=" + as,
                           "TOVRA_SUDO=" + (dir / "no-sudo-here").string(),
                           "TOVRA_SYSTEM_ROOT=" + (dir / "root").string()};
    if (as == "user")
        o.spawn.environment->push_back("TOVRA_REQUEST_ADMIN=1");
    o.timeLimit = std::chrono::seconds(60);
    auto r = base::runProcess(o);
    EXPECT_TRUE(r.hasValue());
    EXPECT_EQ(r.value().status.code, 0) << r.value().err;
    return r.value().out;
}

// A machine without sudo (a Debian installed with a root password): no command can have rights,
// and each says that sudo is not installed and how to get it, in place of "no rights given".
TEST(CleanAdmin, NoSudoOnTheMachineIsSaidWithHowToGetIt) {
    base::TempDir dir;
    auto engine = [&](std::vector<std::string> args) {
        return cleanWithoutSudo(dir.path(), "user", args);
    };
    const std::string events = engine({"--events", "--dry-run"});
    EXPECT_NE(events.find("\"admin\":\"no_sudo\""), std::string::npos) << events;
    const std::string text = engine({"--dry-run"});
    EXPECT_NE(text.find("System caches and logs were not looked at: sudo is not installed. To get "
                        "it, as root: apt install sudo, then usermod -aG sudo " +
                        currentUserName() + ", and log in again.\n"),
              std::string::npos)
        << text;

    // The same words from the one door to rights, whatever command meets it.
    base::ScopedEnv testMode{"TOVRA_TEST_MODE", "1"};
    base::ScopedEnv as{"TOVRA_TEST_AS", "user"};
    base::ScopedEnv sudo{"TOVRA_SUDO", (dir.path() / "no-sudo-here").string()};
    EXPECT_EQ(sudoProgram(), "");
    EXPECT_EQ(withoutRights("needs administrator"), sudoMissing());
    std::string error;
    EXPECT_FALSE(sudoAdminCommands(sudoProgram())->run({"/bin/true"}, error));
    EXPECT_EQ(error, sudoMissing());
    sudo.set("/bin/true");
    EXPECT_EQ(sudoMissing(), "");
    EXPECT_EQ(withoutRights("needs administrator"), "needs administrator");
}

// Root on a server without sudo: nothing to install and nobody to ask. The system sections are
// scanned and cleaned by root itself, with no leave asked for, and sudo is never mentioned.
TEST(CleanAdmin, RootCleansTheSystemWithoutSudo) {
    base::TempDir dir;
    const fs::path crash = dir.path() / "root/var/crash/_usr_bin_x.0.crash";
    fs::create_directories(crash.parent_path());
    base::writeFile(crash, std::string(700, 'c'));
    auto engine = [&](std::vector<std::string> args) {
        return cleanWithoutSudo(dir.path(), "root", args);
    };
    const std::string text = engine({"--dry-run"});
    EXPECT_EQ(text.find("sudo"), std::string::npos) << text;
    EXPECT_NE(text.find("Crash reports"), std::string::npos) << text;
    const fs::path plan = dir.path() / "plan.json";
    const std::string events = engine({"--events", "--dry-run", "--plan-out", plan.string()});
    EXPECT_NE(events.find("\"admin\":\"cached\""), std::string::npos) << events;
    Plan p = decodePlan(base::readFile(plan));
    p.selected = {{"system", "var_crash", ""}};
    ASSERT_EQ(writePlan(plan, p), std::nullopt);
    const std::string applied = engine({"--events", "--apply-plan", plan.string()});
    EXPECT_NE(applied.find("\"type\":\"removed\""), std::string::npos) << applied;
    EXPECT_FALSE(fs::exists(crash));
}

TEST(CleanLog, SizesAndEscapes) {
    const std::pair<std::int64_t, const char*> sizes[] = {{-5, "0B"},
                                                          {999, "999B"},
                                                          {1500, "2KB"},
                                                          {999499, "999KB"},
                                                          {999500, "1.0MB"},
                                                          {1234567, "1.2MB"},
                                                          {999949999, "999.9MB"},
                                                          {999950000, "1.00GB"},
                                                          {1234567890, "1.23GB"}};
    for (const auto& [size, text] : sizes)
        EXPECT_EQ(logSizeText(size), text) << size;
    EXPECT_EQ(escapeLogValue("a\tb\nc\x01\x7f/\xc3\xa9"), "a\\tb\\nc\\x01\\x7f/\xc3\xa9");
}

TEST_F(FakeHome, RecordsOlderThanAnHourAreDropped) {
    int status = -1;
    dryRun(status);
    const fs::path runs = dir.path() / "state/tovra/runs";
    const fs::path old = runs / "r_aaaa1";
    ASSERT_TRUE(fs::exists(old / "clean.rec"));
    fs::last_write_time(old, fs::file_time_type::clock::now() - std::chrono::minutes(61));
    fs::create_directories(runs / "not-a-run");
    fs::last_write_time(runs / "not-a-run",
                        fs::file_time_type::clock::now() - std::chrono::hours(5));
    dryRun(status);
    EXPECT_FALSE(fs::exists(old));
    EXPECT_TRUE(fs::exists(runs / "r_aaaa2/clean.rec"));
    EXPECT_TRUE(fs::exists(runs / "not-a-run"));  // only what this command made
}

// The real process, stopped with SIGINT while it removes: 130 and a summary that counts only
// what is gone.
// A dry run is a session of the history of its own ("clean-dry-run"): what it found, finished
// or stopped.
TEST_F(FakeHome, DryRunIsAHistorySession) {
    const std::string log = (dir.path() / "logs/operations.log").string();
    auto sessionOf = [&](const std::string& runId) {
        const HistoryResult r = history({"--json", "--limit", "20"}, log);
        EXPECT_EQ(r.status, 0) << r.err;
        const json doc = json::parse(r.out);
        for (const auto& s : doc["sessions"])
            if (s["run_id"] == runId)
                return s;
        return json();
    };
    int status = -1;
    const auto events = dryRun(status);
    ASSERT_EQ(status, 0);
    json summary;
    for (const json& e : events)
        if (e["type"] == "summary")
            summary = e;
    const json s = sessionOf(readPlan().run);
    ASSERT_FALSE(s.is_null());
    EXPECT_EQ(s["command"], "clean-dry-run");
    EXPECT_EQ(s["status"], "completed");
    EXPECT_EQ(s["items"], summary["items"]);
    EXPECT_EQ(s["actions"]["removed"], 0);

    interruptAfter = 3;
    dryRun(status);
    EXPECT_EQ(status, 130);
    EXPECT_EQ(sessionOf(readPlan().run)["status"], "cancelled");
}

// A user's folder bind-mounted inside a cache folder, or in place of one, shares the home's
// device: its mount alone tells it apart. It is listed as skipped and never emptied.
TEST_F(FakeHome, BindMountsInCacheFoldersAreSkippedNotEmptied) {
    put("precious/keep.txt", "mine");
    put("precious2/keep.txt", "mine too");
    fs::create_directories(home / ".cache/app1/mnt");
    testing::BindMount inside(home / "precious", home / ".cache/app1/mnt");
    if (!inside.mounted())
        GTEST_SKIP() << inside.skipReason();
    testing::BindMount inPlace(home / "precious2", home / ".cache/thumbnails");
    ASSERT_TRUE(inPlace.mounted()) << inPlace.skipReason();
    int status = -1;
    const auto events = dryRun(status);
    ASSERT_EQ(status, 0);
    std::set<std::string> skipped;
    for (const json& e : events)
        if (e["type"] == "skipped" && e.value("detail", "") == "mount point")
            skipped.insert(e["path"].get<std::string>());
    EXPECT_EQ(skipped, (std::set<std::string>{(home / ".cache/app1/mnt").string(),
                                              (home / ".cache/thumbnails").string()}));
    run({"--apply-plan", plan().string()}, status);
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(fs::exists(home / ".cache/app1/a"));
    EXPECT_EQ(base::readFile(home / "precious/keep.txt"), "mine");
    EXPECT_EQ(base::readFile(home / "precious2/keep.txt"), "mine too");
}

// A stop by SIGTERM (a session ending, a system shutting down) ends a run as Ctrl-C does.
TEST(CleanProcess, StopSignalMidApply) {
    for (int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        base::TempDir dir;
        const fs::path home = dir.path() / "home";
        for (int i = 0; i < 3000; ++i) {
            fs::create_directories(home / ".cache/big");
            base::writeFile(home / ".cache/big" / ("f" + std::to_string(i)), "x");
        }
        const std::vector<std::string> env = {"PATH=/usr/bin:/bin", "HOME=" + home.string(),
                                              "XDG_STATE_HOME=" + (dir.path() / "state").string(),
                                              "TOVRA_LOG_DIR=" + (dir.path() / "logs").string(),
                                              "TOVRA_ENGINE_VERSION=0.1.0"};
        base::RunOptions o;
        o.spawn.argv = {"/bin/bash",
                        TOVRA_ENGINE_SCRIPT,
                        "clean",
                        "--events",
                        "--dry-run",
                        "--plan-out",
                        (dir.path() / "plan.json").string()};
        o.spawn.environment = env;
        o.timeLimit = std::chrono::seconds(60);
        auto dry = base::runProcess(o);
        ASSERT_TRUE(dry.hasValue());
        ASSERT_EQ(dry.value().status.code, 0) << dry.value().err;

        base::SpawnOptions s;
        s.argv = {"/bin/bash", TOVRA_ENGINE_SCRIPT, "clean",
                  "--events",  "--apply-plan",      (dir.path() / "plan.json").string()};
        s.environment = env;
        auto child = base::Child::spawn(s);
        ASSERT_TRUE(child.hasValue());
        std::string out;
        bool signalled = false;
        char buf[4096];
        for (;;) {
            const ssize_t n = ::read(child.value().stdoutFd(), buf, sizeof buf);
            if (n <= 0)
                break;
            out.append(buf, static_cast<std::size_t>(n));
            // The pipe fills long before 3,000 removals, so the engine is mid-apply here.
            if (!signalled && out.find("\"type\":\"removed\"") != std::string::npos) {
                child.value().signal(signal);
                signalled = true;
            }
        }
        auto status = child.value().wait();
        ASSERT_TRUE(status.hasValue());
        EXPECT_EQ(status.value().code, 130);
        std::int64_t removed = 0;
        json summary;
        std::size_t start = 0;
        for (std::size_t nl; (nl = out.find('\n', start)) != std::string::npos; start = nl + 1) {
            json e = json::parse(out.substr(start, nl - start));
            removed += e["type"] == "removed";
            if (e["type"] == "summary")
                summary = e;
        }
        int left = 0;
        for (auto& e : fs::directory_iterator(home / ".cache/big"))
            left += e.is_regular_file();
        EXPECT_GT(left, 0);
        EXPECT_EQ(removed, 3000 - left);
        EXPECT_EQ(summary["items"], 3000 - left);
        EXPECT_TRUE(summary["cancelled"].get<bool>());
    }
}

}  // namespace
}  // namespace tovra::engine
