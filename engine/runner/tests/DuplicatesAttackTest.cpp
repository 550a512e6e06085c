// Attacks on the duplicates apply through the real engine: two applies that undo each other's
// choices, and a kept copy rewritten while the apply runs.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <thread>

#include "base/Process.h"
#include "base/tests/TempDir.h"

namespace tovra::engine::duplicates_attack {
namespace {

namespace fs = std::filesystem;

class DuplicatesAttack : public ::testing::Test {
  protected:
    std::vector<std::string> environment() const {
        return {"PATH=/usr/bin:/bin",
                "HOME=" + (dir.path() / "home").string(),
                "TOVRA_FINDER_CACHE_DIR=" + (dir.path() / "cache").string(),
                "XDG_DATA_HOME=" + (dir.path() / "data").string(),
                "XDG_STATE_HOME=" + (dir.path() / "state").string(),
                "TOVRA_LOG_DIR=" + (dir.path() / "logs").string()};
    }
    base::RunResult engine(const std::vector<std::string>& args) {
        base::RunOptions o;
        o.spawn.argv = {"/bin/bash", TOVRA_ENGINE_SCRIPT};
        o.spawn.argv.insert(o.spawn.argv.end(), args.begin(), args.end());
        o.spawn.environment = environment();
        o.timeLimit = std::chrono::seconds(120);
        auto r = base::runProcess(o);
        EXPECT_TRUE(r.hasValue());
        return r.hasValue() ? r.value() : base::RunResult{};
    }
    // Whether some process waits for `lock` within a generous limit, read from /proc/locks
    // ("->" marks a request the kernel holds back; the inode ends the device:inode field).
    static bool blockedOnLock(const fs::path& lock) {
        struct stat st {};
        if (::stat(lock.c_str(), &st) != 0)
            return false;
        const std::string inode = ":" + std::to_string(st.st_ino) + " ";
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < until) {
            std::ifstream locks("/proc/locks");
            for (std::string line; std::getline(locks, line);)
                if (line.find("->") != std::string::npos && line.find(inode) != std::string::npos)
                    return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    static std::vector<nlohmann::json> events(const std::string& out) {
        std::vector<nlohmann::json> lines;
        std::istringstream in(out);
        for (std::string line; std::getline(in, line);)
            lines.push_back(nlohmann::json::parse(line));
        return lines;
    }
    // A dry run over `tree`; its plan and items.
    std::pair<nlohmann::json, std::vector<nlohmann::json>> scan(const fs::path& tree) {
        const std::string plan = (dir.path() / "plan.json").string();
        auto r = engine({"duplicates", "--events", "--dry-run", "--kind", "files", "--min-size",
                         "1", "--plan-out", plan, "--folder", tree.string()});
        EXPECT_EQ(r.status.code, 0) << r.err;
        std::vector<nlohmann::json> items;
        for (const auto& e : events(r.out))
            if (e["type"] == "item")
                items.push_back(e);
        return {nlohmann::json::parse(base::readFile(plan)), items};
    }
    // The dry run's plan with the items under `keepFolder` kept and the others removed.
    fs::path choose(nlohmann::json plan, const std::vector<nlohmann::json>& items,
                    const fs::path& keepFolder, const std::string& name) {
        plan["keep"] = nlohmann::json::array();
        plan["remove"] = nlohmann::json::array();
        for (const auto& item : items) {
            const std::string path = item["path"];
            if (path.starts_with(keepFolder.string() + "/"))
                plan["keep"].push_back({{"group", item["group"]}, {"path", path}});
            else
                plan["remove"].push_back(
                    {{"group", item["group"]}, {"path", path}, {"bytes", item["bytes"]}});
        }
        const fs::path file = dir.path() / name;
        base::writeFile(file, plan.dump());
        ::chmod(file.c_str(), 0600);
        return file;
    }

    // An apply of `plan` left running, its events on the child's standard output.
    base::Expected<base::Child, std::error_code> startApply(const fs::path& plan) const {
        base::SpawnOptions o;
        o.argv = {"/bin/bash", TOVRA_ENGINE_SCRIPT, "duplicates",
                  "--events",  "--apply-plan",      plan.string()};
        o.environment = environment();
        o.err = base::Stdio::null;
        return base::Child::spawn(o);
    }

    base::TempDir dir;
};

// Two applies started together, one keeping a/ and the other b/: every group keeps a copy in
// place, in every try.
TEST_F(DuplicatesAttack, OpposedAppliesStartedTogetherNeverTakeBothCopies) {
    constexpr int kTries = 5, kGroups = 60;
    int lost = 0, refused = 0;
    for (int t = 0; t < kTries; ++t) {
        const fs::path tree = dir.path() / ("tree" + std::to_string(t));
        for (const char* side : {"a", "b"}) {
            fs::create_directories(tree / side);
            for (int g = 0; g < kGroups; ++g)
                base::writeFile(tree / side / ("f" + std::to_string(g)),
                                "content " + std::to_string(t) + "/" + std::to_string(g));
        }
        auto [plan, items] = scan(tree);
        ASSERT_EQ(items.size(), 2u * kGroups);
        const fs::path keepA = choose(plan, items, tree / "a", "keep-a.json");
        const fs::path keepB = choose(plan, items, tree / "b", "keep-b.json");
        base::RunResult first, second;
        std::thread one([&] { first = engine({"duplicates", "--events", "--apply-plan", keepA}); });
        std::thread two([&] {
            second = engine({"duplicates", "--events", "--apply-plan", keepB});
        });
        one.join();
        two.join();
        for (const base::RunResult* r : {&first, &second}) {
            EXPECT_TRUE(r->status.code == 0 || r->status.code == 2) << r->err;
            refused += r->err.find("another clean-up is running") != std::string::npos;
        }
        for (int g = 0; g < kGroups; ++g) {
            const std::string name = "f" + std::to_string(g);
            lost += !fs::exists(tree / "a" / name) && !fs::exists(tree / "b" / name);
        }
    }
    EXPECT_EQ(lost, 0);
    std::cout << "opposed applies refused by the lock: " << refused << " of " << kTries << "\n";
}

// Whether `pid` has stopped, waited for up to ten seconds.
bool stopped(pid_t pid) {
    for (int i = 0; i < 10000; ++i) {
        std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
        std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The state follows the command name, which is in parentheses and may hold spaces.
        const auto close = stat.rfind(')');
        if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'T')
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// The apply is frozen right after its first move, every kept copy still standing beside its copy
// is rewritten with other content of the same size and given back its modification time, and
// the apply goes on: no further copy may go. (The one move the freeze may have caught between
// its check and the move itself is excused: it was decided before anything changed.)
TEST_F(DuplicatesAttack, KeptCopyRewrittenDuringTheApplyStopsItsCopies) {
    constexpr int kTries = 2, kGroups = 60;
    int lostContent = 0, rewritten = 0;
    for (int t = 0; t < kTries; ++t) {
        const fs::path tree = dir.path() / ("tree" + std::to_string(t));
        auto content = [&](int g) {
            return "original " + std::to_string(t) + "/" + std::to_string(1000 + g);
        };
        for (const char* side : {"a", "b"}) {
            fs::create_directories(tree / side);
            for (int g = 0; g < kGroups; ++g)
                base::writeFile(tree / side / ("f" + std::to_string(g)), content(g));
        }
        auto [plan, items] = scan(tree);
        ASSERT_EQ(items.size(), 2u * kGroups);
        const fs::path keepA = choose(plan, items, tree / "a", "keep-a.json");
        auto child = startApply(keepA);
        ASSERT_TRUE(child.hasValue());
        std::string out;
        std::set<int> changed;
        std::size_t resumedAt = std::string::npos;
        char buf[4096];
        for (ssize_t n; (n = ::read(child.value().stdoutFd(), buf, sizeof buf)) > 0;) {
            out.append(buf, static_cast<std::size_t>(n));
            if (resumedAt != std::string::npos ||
                out.find("\"type\":\"removed\"") == std::string::npos)
                continue;
            child.value().signal(SIGSTOP);
            // The stop lands when the engine next leaves the kernel; until then it may still
            // move copies this loop would take for standing.
            ASSERT_TRUE(stopped(child.value().pid()));
            for (int g = 0; g < kGroups; ++g) {
                const fs::path kept = tree / "a" / ("f" + std::to_string(g));
                struct stat st {};
                if (!fs::exists(tree / "b" / ("f" + std::to_string(g))) ||
                    ::stat(kept.c_str(), &st) != 0)
                    continue;
                std::string other = content(g);
                other[0] = 'O';
                base::writeFile(kept, other);
                const timespec times[2] = {st.st_atim, st.st_mtim};
                ::utimensat(AT_FDCWD, kept.c_str(), times, 0);
                changed.insert(g);
            }
            resumedAt = out.size();
            child.value().signal(SIGCONT);
        }
        auto status = child.value().wait();
        ASSERT_TRUE(status.hasValue());
        EXPECT_EQ(status.value().code, 0);
        ASSERT_NE(resumedAt, std::string::npos);
        // One move may straddle the freeze: checked before it, done after it. It is the first
        // move of a copy that still stood at the freeze; lines already in the pipe then are
        // moves done before it.
        std::set<std::string> stood;
        for (int g : changed)
            stood.insert((tree / "b" / ("f" + std::to_string(g))).string());
        std::string excused;
        for (const auto& e : events(out))
            if (e["type"] == "removed" && stood.count(e["path"].get<std::string>())) {
                excused = e["path"];
                break;
            }
        for (int g : changed) {
            const fs::path copy = tree / "b" / ("f" + std::to_string(g));
            lostContent += !fs::exists(copy) && copy.string() != excused;
        }
        rewritten += static_cast<int>(changed.size());
    }
    EXPECT_EQ(lostContent, 0);
    EXPECT_GT(rewritten, kTries * kGroups / 2);
}

// Whether the engine's duplicates tool is running.
bool toolRuns(pid_t engine) {
    std::ifstream in("/proc/" + std::to_string(engine) + "/task/" + std::to_string(engine) +
                     "/children");
    for (pid_t child = 0; in >> child;) {
        std::ifstream comm("/proc/" + std::to_string(child) + "/comm");
        std::string name;
        if (std::getline(comm, name) && name.starts_with("tovra-dupl"))
            return true;
    }
    return false;
}

// A stop while the tool still verifies (hashing large files) ends the apply with one cancelled
// summary; the copies it had not judged are reported not reached, none as changed or unreadable,
// and nothing moved.
TEST_F(DuplicatesAttack, StopWhileVerifyingEndsWithASummary) {
    const fs::path tree = dir.path() / "tree";
    constexpr int kGroups = 12;
    for (const char* side : {"a", "b"}) {
        fs::create_directories(tree / side);
        for (int g = 0; g < kGroups; ++g) {
            // Large but sparse: slow to hash, nothing on disk.
            const fs::path f = tree / side / ("f" + std::to_string(g));
            base::writeFile(f, "group " + std::to_string(g));
            fs::resize_file(f, 64u << 20);
        }
    }
    auto [plan, items] = scan(tree);
    ASSERT_EQ(items.size(), 2u * kGroups);
    const fs::path keepA = choose(plan, items, tree / "a", "keep-a.json");
    auto child = startApply(keepA);
    ASSERT_TRUE(child.hasValue());
    const pid_t engine = child.value().pid();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!toolRuns(engine) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(toolRuns(engine));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ::kill(engine, SIGINT);
    std::string out;
    char buf[4096];
    for (ssize_t n; (n = ::read(child.value().stdoutFd(), buf, sizeof buf)) > 0;)
        out.append(buf, static_cast<std::size_t>(n));
    auto status = child.value().wait();
    ASSERT_TRUE(status.hasValue());
    EXPECT_EQ(status.value().code, 130);
    const auto lines = events(out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back()["type"], "summary");
    EXPECT_TRUE(lines.back()["cancelled"].get<bool>());
    std::map<std::string, int> reported;
    for (const auto& e : lines) {
        EXPECT_NE(e["type"], "removed");
        if (e["type"] == "skipped") {
            ++reported[e["path"]];
            EXPECT_EQ(e["reason"], "not_reached") << e.dump();
        }
    }
    EXPECT_EQ(reported.size(), static_cast<std::size_t>(kGroups));
    for (int g = 0; g < kGroups; ++g) {
        const fs::path copy = tree / "b" / ("f" + std::to_string(g));
        EXPECT_TRUE(fs::exists(copy));
        EXPECT_EQ(reported[copy.string()], 1);
    }
    EXPECT_EQ(lines.back()["skipped"], kGroups);
}

// A plan others may write is refused; while another apply holds the lock, an apply from the
// app is refused before it verifies or moves anything, and one at a terminal waits for the lock.
TEST_F(DuplicatesAttack, ForeignPlansAndAHeldLockAreRefusedBeforeAnythingMoves) {
    const fs::path tree = dir.path() / "tree";
    for (const char* side : {"a", "b"}) {
        fs::create_directories(tree / side);
        base::writeFile(tree / side / "f", "same");
    }
    auto [plan, items] = scan(tree);
    const fs::path keepA = choose(plan, items, tree / "a", "keep-a.json");
    // A plan anybody may rewrite is refused before anything is checked or moved.
    ::chmod(keepA.c_str(), 0666);
    auto foreign = engine({"duplicates", "--events", "--apply-plan", keepA});
    EXPECT_EQ(foreign.status.code, 2);
    EXPECT_EQ(foreign.err, "tovra: plan file is not yours: " + keepA.string() + "\n");
    EXPECT_TRUE(fs::exists(tree / "b/f"));
    ::chmod(keepA.c_str(), 0600);

    fs::create_directories(dir.path() / "state/tovra");
    const fs::path lockFile = dir.path() / "state/tovra/apply.lock";
    const int held = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    auto refused = engine({"duplicates", "--events", "--apply-plan", keepA});
    EXPECT_EQ(refused.status.code, 2);
    EXPECT_EQ(refused.err, "tovra: another clean-up is running\n");
    const auto lines = events(refused.out);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["type"], "error");
    EXPECT_EQ(lines[0]["fatal"], true);
    EXPECT_TRUE(fs::exists(tree / "b/f"));

    base::RunResult waited;
    std::thread terminal([&] { waited = engine({"duplicates", "--apply-plan", keepA}); });
    // The kernel lists a blocked flock request on the lock's inode: the terminal run is waiting.
    EXPECT_TRUE(blockedOnLock(lockFile)) << "the terminal run never waited for the lock";
    EXPECT_TRUE(fs::exists(tree / "b/f"));  // still waiting
    ::close(held);
    terminal.join();
    EXPECT_EQ(waited.status.code, 0) << waited.err;
    EXPECT_NE(waited.err.find("waiting for another clean-up to finish"), std::string::npos);
    EXPECT_FALSE(fs::exists(tree / "b/f"));
    EXPECT_TRUE(fs::exists(tree / "a/f"));
}

}  // namespace
}  // namespace tovra::engine::duplicates_attack
