// Attacks on `clean`'s apply: races on the names it removes, tampered records and plans, files
// with several names, and what the user excluded.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <thread>

#include "base/tests/TempDir.h"
#include "engine/runner/PlanFile.h"
#include "engine/runner/clean/Clean.h"
#include "engine/runner/clean/CleanRecord.h"
#include "engine/runner/tests/FakeHomeEnv.h"

namespace tovra::engine::clean_attack {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

// A home with XDG folders inside it and the engine's state and logs beside it.
class CleanAttack : public ::testing::Test {
  protected:
    void SetUp() override {
        env_.emplace(dir.path());
        home = env_->home;
        fs::create_directories(home);
    }
    void TearDown() override { env_.reset(); }
    void put(const std::string& rel, const std::string& content) {
        fs::create_directories((home / rel).parent_path());
        base::writeFile(home / rel, content);
    }
    std::vector<json> run(const std::vector<std::string>& args, int& status, bool events = true) {
        const fs::path out = dir.path() / ("events-" + std::to_string(++runs) + ".jsonl");
        const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        CleanContext ctx;
        ctx.out = fd;
        ctx.events = events;
        ctx.run = "r_" + std::string(4, 'b') + std::to_string(runs);
        ctx.engineVersion = "0.1.0";
        ctx.systemRoot = (dir.path() / "root").string();
        ctx.volumeParents = {"/nonexistent"};
        ctx.interrupted = [this] { return interruptAfter-- == 0; };
        status = runClean(args, ctx);
        ::close(fd);
        std::vector<json> lines;
        const std::string text = base::readFile(out);
        std::size_t start = 0;
        for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
            if (events)
                lines.push_back(json::parse(text.substr(start, nl - start)));
        return lines;
    }
    fs::path planFile() const { return dir.path() / "plans/clean.json"; }
    // A dry run whose plan keeps only the groups `keep` accepts; the selected plan's path.
    fs::path scanAndSelect(const std::function<bool(const PlanEntry&)>& keep) {
        int status = -1;
        run({"--dry-run", "--plan-out", planFile().string()}, status);
        EXPECT_EQ(status, 0);
        Plan p = decodePlan(base::readFile(planFile()));
        std::erase_if(p.selected, [&](const PlanEntry& e) { return !keep(e); });
        const fs::path selected = dir.path() / "plans/clean-selected.json";
        EXPECT_EQ(writePlan(selected, p), std::nullopt);
        return selected;
    }
    // Every regular file's content in the home, by path.
    std::map<std::string, std::string> contents() const {
        std::map<std::string, std::string> out;
        for (auto it = fs::recursive_directory_iterator(home);
             it != fs::recursive_directory_iterator(); ++it)
            if (it->is_regular_file() && !it->is_symlink())
                out[fs::relative(it->path(), home).string()] = base::readFile(it->path());
        return out;
    }

    base::TempDir dir;
    fs::path home;
    int runs = 0;
    long interruptAfter = -1;  // checks of `interrupted` before it turns true; -1 never
    std::optional<engine::testing::FakeHomeEnv> env_;
};

// A same-user process swaps each selected cache file with a document, over and over, while the
// apply runs: every document must survive every try, wherever the swaps left it.
TEST_F(CleanAttack, ExchangeRacesNeverLoseTheOtherFile) {
    constexpr int kTries = 30, kPairs = 8;
    int lostTries = 0, removedTotal = 0;
    for (int t = 0; t < kTries; ++t) {
        fs::remove_all(home);
        std::vector<std::pair<fs::path, fs::path>> pairs;
        for (int i = 0; i < kPairs; ++i) {
            const std::string n = std::to_string(i);
            put(".cache/racy/victim" + n, std::string(3000 + i, 'c'));
            put("Documents/precious" + n + ".txt", "precious " + std::to_string(t) + "/" + n);
            pairs.emplace_back(home / (".cache/racy/victim" + n),
                               home / ("Documents/precious" + n + ".txt"));
        }
        const fs::path selected =
            scanAndSelect([](const PlanEntry& e) { return e.id == "g_cache_racy"; });
        std::atomic<bool> stop = false;
        std::thread racer([&] {
            while (!stop)
                for (const auto& [a, b] : pairs)
                    ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE);
        });
        int status = -1;
        auto events = run({"--apply-plan", selected.string()}, status);
        stop = true;
        racer.join();
        EXPECT_EQ(status, 0);
        std::set<std::string> left;
        for (const auto& [path, text] : contents())
            left.insert(text);
        bool lost = false;
        for (int i = 0; i < kPairs; ++i)
            lost |= !left.count("precious " + std::to_string(t) + "/" + std::to_string(i));
        lostTries += lost;
        for (const json& e : events)
            removedTotal += e["type"] == "removed";
        // No private folder is left behind.
        for (auto it = fs::recursive_directory_iterator(home);
             it != fs::recursive_directory_iterator(); ++it)
            EXPECT_EQ(it->path().filename().string().find(".tovra-removing-"), std::string::npos);
    }
    EXPECT_EQ(lostTries, 0);
    EXPECT_GT(removedTotal, 0);  // the race did not simply stop every removal
}

// A record or plan someone else could have written must not choose what goes, and a record
// that names places outside the scan's own folders is not followed there.
TEST_F(CleanAttack, TamperedRecordsAndPlansRemoveNothingOutsideTheScan) {
    put(".cache/app1/a", std::string(500, 'a'));
    const fs::path outside = dir.path() / "outside/precious.txt";
    fs::create_directories(outside.parent_path());
    base::writeFile(outside, "precious");
    put("Documents/mine.txt", "mine");
    const fs::path selected =
        scanAndSelect([](const PlanEntry& e) { return e.id == "g_cache_app1"; });
    const Plan plan = decodePlan(base::readFile(selected));
    const fs::path runDir = dir.path() / "state/tovra/runs" / plan.run;
    const fs::path recordFile = runDir / "clean.rec";
    const std::string original = base::readFile(recordFile);

    // Entries added to the record: a file outside the home, reached from a folder outside it
    // and through ".." from a cache folder, and a document reached from the home's cache.
    Record record = *decodeRecord(original);
    RecordGroup& g = record.groups.at(0);
    ASSERT_EQ(g.id, "g_cache_app1");
    auto addEntry = [&](const std::string& base, const fs::path& path) {
        struct stat st {};
        ASSERT_EQ(::lstat(path.c_str(), &st), 0);
        g.tops.push_back({base, path.string(), 0});
        RecordEntry e;
        e.path = path.string();
        e.dev = st.st_dev, e.ino = st.st_ino, e.size = st.st_size;
        e.mtimeNs = st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
        e.top = g.tops.size() - 1;
        g.entries.push_back(e);
    };
    addEntry(outside.parent_path().string(), outside);
    addEntry((home / ".cache").string(), home / ".cache/../../outside/precious.txt");
    addEntry("/", outside);
    const std::string tampered = encodeRecord(record);

    struct Case {
        const char* what;
        std::function<void()> change;
        int status;
        std::string refusal;  // empty: the apply runs
    };
    const Case cases[] = {
        {"entries outside the scan's folders", [&] { base::writeFile(recordFile, tampered); }, 0,
         ""},
        {"record others may write",
         [&] { fs::permissions(recordFile, fs::perms::group_write, fs::perm_options::add); }, 2,
         "the record of this scan is not yours; scan again"},
        {"run folder others may write",
         [&] { fs::permissions(runDir, fs::perms::others_write, fs::perm_options::add); }, 2,
         "the record of this scan is not yours; scan again"},
        {"record replaced by a link",
         [&] {
             fs::rename(recordFile, runDir / "real.rec");
             fs::create_symlink(runDir / "real.rec", recordFile);
         },
         2, "no scan for this run; scan again"},
        {"plan others may write",
         [&] { fs::permissions(selected, fs::perms::others_write, fs::perm_options::add); }, 2,
         "plan file is not yours: " + selected.string()},
    };
    for (const Case& c : cases) {
        fs::remove(recordFile);
        fs::remove(runDir / "real.rec");
        base::writeFile(recordFile, original);
        fs::permissions(recordFile, fs::perms::owner_read | fs::perms::owner_write);
        fs::permissions(runDir, fs::perms::owner_all);
        ASSERT_EQ(writePlan(selected, plan), std::nullopt);
        if (!fs::exists(home / ".cache/app1/a"))
            put(".cache/app1/a", "again");
        c.change();
        int status = -1;
        auto events = run({"--apply-plan", selected.string()}, status);
        EXPECT_EQ(status, c.status) << c.what;
        EXPECT_EQ(base::readFile(outside), "precious") << c.what;
        EXPECT_EQ(base::readFile(home / "Documents/mine.txt"), "mine") << c.what;
        if (!c.refusal.empty()) {
            ASSERT_EQ(events.size(), 1u) << c.what;
            EXPECT_EQ(events[0]["message"], c.refusal) << c.what;
            EXPECT_TRUE(fs::exists(home / ".cache/app1/a")) << c.what;
        } else {
            EXPECT_FALSE(fs::exists(home / ".cache/app1/a")) << c.what;
            int refusedEntries = 0;
            for (const json& e : events)
                refusedEntries += e["type"] == "skipped" && e["reason"] == "protected";
            EXPECT_EQ(refusedEntries, 3) << c.what;
        }
    }
}

// A plan a person applies as the dry run wrote it takes only what is selected by default; the
// app's plan lists every group, for its screens to filter.
TEST_F(CleanAttack, TextDryRunPlanHoldsOnlyTheDefaultSelection) {
    put(".cache/app1/a", std::string(500, 'a'));
    put(".var/app/org.gone.App/data/x", "settings");
    int status = -1;
    const fs::path textPlan = dir.path() / "plans/text.json";
    run({"--dry-run", "--plan-out", textPlan.string()}, status, /*events=*/false);
    ASSERT_EQ(status, 0);
    run({"--dry-run", "--plan-out", planFile().string()}, status);
    ASSERT_EQ(status, 0);
    auto ids = [](const fs::path& file) {
        std::set<std::string> out;
        for (const PlanEntry& e : decodePlan(base::readFile(file)).selected)
            out.insert(e.id);
        return out;
    };
    EXPECT_EQ(ids(planFile()), (std::set<std::string>{"g_cache_app1", "g_flatpak_org_gone_app"}));
    EXPECT_EQ(ids(textPlan), (std::set<std::string>{"g_cache_app1"}));

    run({"--apply-plan", textPlan.string()}, status, /*events=*/false);
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(fs::exists(home / ".cache/app1/a"));
    EXPECT_EQ(base::readFile(home / ".var/app/org.gone.App/data/x"), "settings");
}

std::int64_t blocksOf(const fs::path& p) {
    struct stat st {};
    ::lstat(p.c_str(), &st);
    return static_cast<std::int64_t>(st.st_blocks) * 512;
}

// A cache file with two names inside the cache, and one with a second name in the documents:
// the first frees its space once, the second frees nothing. The dry run, every removal and the
// summary agree.
TEST_F(CleanAttack, FilesWithSeveralNamesCountOnceAndOnlyWhenAllNamesGo) {
    put(".cache/app1/twice", std::string(200000, 't'));
    fs::create_hard_link(home / ".cache/app1/twice", home / ".cache/app1/again");
    put("Documents/kept.bin", std::string(300000, 'k'));
    fs::create_hard_link(home / "Documents/kept.bin", home / ".cache/app1/shared");
    const std::int64_t fileBytes = blocksOf(home / ".cache/app1/twice");
    const fs::path selected =
        scanAndSelect([](const PlanEntry& e) { return e.id == "g_cache_app1"; });
    std::int64_t listed = -1;
    int status = -1;
    for (const json& e : run({"--dry-run"}, status))
        if (e["type"] == "item" && e["id"] == "g_cache_app1" && !e["provisional"].get<bool>())
            listed = e["bytes"];
    EXPECT_EQ(listed, fileBytes);

    auto events = run({"--apply-plan", selected.string()}, status);
    ASSERT_EQ(status, 0);
    EXPECT_FALSE(fs::exists(home / ".cache/app1/twice"));
    EXPECT_EQ(base::readFile(home / "Documents/kept.bin"), std::string(300000, 'k'));
    std::int64_t removed = 0;
    for (const json& e : events)
        if (e["type"] == "removed")
            removed += e["bytes"].get<std::int64_t>();
    ASSERT_EQ(events.back()["type"], "summary");
    EXPECT_EQ(events.back()["bytes"], fileBytes);
    EXPECT_EQ(removed, fileBytes);
}

// A file the user kept in the Trash keeps its info entry; the rest of the Trash goes whole.
TEST_F(CleanAttack, ExcludedTrashFileKeepsItsInfo) {
    for (const char* name : {"photo.jpg", "old.txt"}) {
        put(std::string(".local/share/Trash/files/") + name, "data");
        put(std::string(".local/share/Trash/info/") + name + ".trashinfo",
            std::string("[Trash Info]\nPath=/x/") + name + "\n");
    }
    const fs::path selected =
        scanAndSelect([](const PlanEntry& e) { return e.id == "trash_home"; });
    Plan p = decodePlan(base::readFile(selected));
    p.excludedPaths = {(home / ".local/share/Trash/files/photo.jpg").string()};
    ASSERT_EQ(writePlan(selected, p), std::nullopt);
    int status = -1;
    run({"--apply-plan", selected.string()}, status);
    ASSERT_EQ(status, 0);
    std::set<std::string> left;
    for (const auto& [path, _] : contents())
        left.insert(path);
    EXPECT_EQ(left, (std::set<std::string>{".local/share/Trash/files/photo.jpg",
                                           ".local/share/Trash/info/photo.jpg.trashinfo"}));
}

// A second apply from the app while one runs is refused before its plan is even read.
TEST_F(CleanAttack, SecondApplyIsRefusedWhileOneHoldsTheLock) {
    put(".cache/app1/a", "cache");
    const fs::path selected = scanAndSelect([](const PlanEntry&) { return true; });
    const fs::path lockFile = dir.path() / "state/tovra/apply.lock";
    const int held = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    int status = -1;
    auto events = run({"--apply-plan", selected.string()}, status);
    EXPECT_EQ(status, 2);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["message"], "another clean-up is running");
    EXPECT_TRUE(fs::exists(home / ".cache/app1/a"));
    ::close(held);
    run({"--apply-plan", selected.string()}, status);
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(fs::exists(home / ".cache/app1/a"));
}

// Stopped at any point, an apply ends with one cancelled summary, and every entry the user
// chose is either reported removed or reported not reached, and then still there.
TEST_F(CleanAttack, StoppedApplyReportsWhatItDidNotReach) {
    std::set<std::string> chosen;
    for (const char* app : {"app1", "app2", "app3"})
        for (int i = 0; i < 4; ++i)
            chosen.insert((home / ".cache" / app / ("f" + std::to_string(i))).string());
    chosen.insert((home / ".xsession-errors").string());
    for (long stopAt : {0L, 1L, 3L, 6L, 9L, 14L}) {
        fs::remove_all(home);
        for (const std::string& path : chosen) {
            fs::create_directories(fs::path(path).parent_path());
            base::writeFile(path, "data");
        }
        const fs::path again =
            scanAndSelect([](const PlanEntry& e) { return e.section != "dev_tools"; });
        interruptAfter = stopAt;
        int status = -1;
        auto events = run({"--apply-plan", again.string()}, status);
        interruptAfter = -1;
        EXPECT_EQ(status, 130) << stopAt;
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back()["type"], "summary");
        EXPECT_TRUE(events.back()["cancelled"].get<bool>());
        int summaries = 0;
        std::set<std::string> removed, notReached;
        for (const json& e : events) {
            summaries += e["type"] == "summary";
            if (e["type"] == "removed")
                removed.insert(e["path"]);
            if (e["type"] == "skipped" && e["reason"] == "not_reached")
                notReached.insert(e["path"]);
        }
        EXPECT_EQ(summaries, 1);
        for (const std::string& path : chosen) {
            EXPECT_NE(removed.count(path), notReached.count(path)) << stopAt << " " << path;
            EXPECT_EQ(fs::exists(path), notReached.count(path) == 1) << stopAt << " " << path;
        }
    }
}

}  // namespace
}  // namespace tovra::engine::clean_attack
