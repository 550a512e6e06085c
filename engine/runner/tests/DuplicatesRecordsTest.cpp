// The duplicates apply through the real engine writes what every removing command writes: its
// session in History, the operations log and the deletions log; and a full disk fails it.

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "base/Process.h"
#include "base/tests/TempDir.h"

namespace tovra::engine::duplicates_records {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// Runs the real engine script as a child process in a throwaway home and checks what a duplicates
// apply leaves behind. A test first has the fixture create two equal files and dry-run them into a
// plan, then applies that plan and compares the event lines with the disk, History and the two
// logs. The full-disk fixture overrides only where the home lies, so the same planning code then
// works on a small mounted file system. Planning has to come before the disk is filled, because it
// writes the files under the home.
class DuplicatesRecords : public ::testing::Test {
  protected:
    base::RunResult engine(const std::vector<std::string>& args) {
        base::RunOptions o;
        o.spawn.argv = {"/bin/bash", TOVRA_ENGINE_SCRIPT};
        o.spawn.argv.insert(o.spawn.argv.end(), args.begin(), args.end());
        // The home and the data folder inside it follow the virtual home(), while cache, state and
        // logs stay directly under the temporary folder. TOVRA_BUNDLED=1 is what makes History
        // give the source as "app".
        o.spawn.environment = {"PATH=/usr/bin:/bin",
                               "HOME=" + home().string(),
                               "TOVRA_FINDER_CACHE_DIR=" + (dir.path() / "cache").string(),
                               "XDG_DATA_HOME=" + (home() / ".local/share").string(),
                               "XDG_STATE_HOME=" + (dir.path() / "state").string(),
                               "TOVRA_LOG_DIR=" + logs().string(),
                               "TOVRA_BUNDLED=1"};
        o.timeLimit = std::chrono::seconds(120);
        auto r = base::runProcess(o);
        EXPECT_TRUE(r.hasValue());
        return r.hasValue() ? r.value() : base::RunResult{};
    }
    // Parsing throws on a line that is not JSON, so stray text on standard output fails the test
    // instead of being passed over.
    static std::vector<json> events(const std::string& out) {
        std::vector<json> lines;
        std::istringstream in(out);
        for (std::string line; std::getline(in, line);)
            lines.push_back(json::parse(line));
        return lines;
    }
    virtual fs::path home() const { return dir.path() / "home"; }
    // Outside home(), so the logs can still be written and read when the home's file system is
    // full.
    fs::path logs() const { return dir.path() / "logs"; }

    // Two copies of one file under `tree`, a/ kept and b/ chosen to go; the selected plan.
    fs::path planToTrashTheCopyInB(const fs::path& tree) {
        fs::create_directories(tree / "a");
        fs::create_directories(tree / "b");
        base::writeFile(tree / "a/photo.jpg", std::string(20000, 'p'));
        base::writeFile(tree / "b/photo.jpg", std::string(20000, 'p'));
        const std::string planOut = (dir.path() / "plan.json").string();
        auto r = engine({"duplicates", "--events", "--dry-run", "--kind", "files", "--min-size",
                         "1", "--plan-out", planOut, "--folder", tree.string()});
        EXPECT_EQ(r.status.code, 0) << r.err;
        // The dry run's plan is kept except for its two choice lists, which are rebuilt from the
        // item events. That way the test decides which copy goes, whatever the scan preselected.
        json plan = json::parse(base::readFile(planOut));
        plan["keep"] = json::array();
        plan["remove"] = json::array();
        for (const json& e : events(r.out)) {
            if (e["type"] != "item")
                continue;
            // The search covers the whole path, so no folder above the tree may be called "a", or
            // both copies would land in keep and remove would be empty.
            const std::string path = e["path"];
            if (path.find("/a/") != std::string::npos)
                plan["keep"].push_back({{"group", e["group"]}, {"path", path}});
            else
                plan["remove"].push_back(
                    {{"group", e["group"]}, {"path", path}, {"bytes", e["bytes"]}});
        }
        EXPECT_EQ(plan["remove"].size(), 1u);
        const fs::path selected = dir.path() / "duplicates-selected.json";
        base::writeFile(selected, plan.dump());
        ::chmod(selected.c_str(), 0600);
        return selected;
    }
    // The one session History lists for the last duplicates run.
    json historySession() {
        auto r = engine({"history", "--json", "--limit", "10"});
        EXPECT_EQ(r.status.code, 0) << r.err;
        const json doc = json::parse(r.out);
        for (const json& s : doc["sessions"])
            if (s["command"] == "duplicates")
                return s;
        ADD_FAILURE() << "no duplicates session in " << r.out;
        return json::object();
    }

    base::TempDir dir;
};

TEST_F(DuplicatesRecords, TrashMovesAreRecordedAsEveryRemovalIs) {
    const fs::path tree = home() / "Pictures";
    const fs::path plan = planToTrashTheCopyInB(tree);
    const fs::path analyzer = home() / ".cache/tovra/analyzer";
    fs::create_directories(analyzer);
    auto r = engine({"duplicates", "--events", "--apply-plan", plan.string()});
    ASSERT_EQ(r.status.code, 0) << r.err;
    // The disk analyzer is told what went, as of every removal.
    EXPECT_NE(base::readFile(analyzer / "removed.list").find((tree / "b/photo.jpg").string()),
              std::string::npos);
    const auto applied = events(r.out);
    ASSERT_EQ(applied.back()["type"], "summary");
    EXPECT_EQ(applied.back()["items"], 1);
    EXPECT_FALSE(fs::exists(tree / "b/photo.jpg"));

    const json session = historySession();
    EXPECT_EQ(session["status"], "completed");
    EXPECT_EQ(session["source"], "app");
    EXPECT_EQ(session["actions"]["trashed"], 1);
    // History and the event stream must agree on the count, here one item.
    EXPECT_EQ(session["items"], applied.back()["items"]);
    const std::string ops = base::readFile(logs() / "operations.log");
    EXPECT_NE(ops.find("TRASHED " + (tree / "b/photo.jpg").string()), std::string::npos) << ops;
    const std::string deletions = base::readFile(logs() / "deletions.log");
    // The tabs make this match a whole field, so a path that merely contains the word does not
    // count.
    EXPECT_NE(deletions.find("\ttrash\t"), std::string::npos) << deletions;
    EXPECT_NE(deletions.find((tree / "b/photo.jpg").string()), std::string::npos) << deletions;
}

// The home on a small file system of its own, filled up after the scan: the Trash move cannot
// write its record, and the run says so.
class DuplicatesOnAFullDisk : public DuplicatesRecords {
  protected:
    void SetUp() override {
        if (::geteuid() != 0)
            GTEST_SKIP() << "mounting a small file system needs root; run the suite as root";
        // Static, so the process leaves the shared mount namespace once and later tests reuse the
        // answer. Marking every mount private keeps the tmpfs from spreading back to the machine's
        // own namespace; engine processes started from here inherit the new one and see the small
        // home.
        static const bool privateMounts = [] {
            return ::unshare(CLONE_NEWNS) == 0 &&
                   ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
        }();
        if (!privateMounts)
            GTEST_SKIP() << "no mount namespace of our own: " << std::strerror(errno);
        fs::create_directories(home());
        // 512k is 524288 bytes: the two copies of 20000 bytes fit with room for the scan, and
        // little is left for fill() to use up.
        if (::mount("tmpfs", home().c_str(), "tmpfs", 0, "size=512k,mode=0700") != 0)
            GTEST_SKIP() << "cannot mount a tmpfs: " << std::strerror(errno);
        mounted_ = true;
    }
    void TearDown() override {
        // TearDown also runs after a skipped SetUp, hence the flag. It comes before dir is
        // destroyed, and the lazy detach works even if something still holds the mount busy.
        if (mounted_)
            ::umount2(home().c_str(), MNT_DETACH);
    }
    fs::path home() const override { return dir.path() / "small"; }
    void fill() {
        std::ofstream filler(home() / "filler", std::ios::binary);
        const std::string block(4096, 'f');
        // Each block is flushed because a write alone may only reach the stream's buffer; the full
        // disk shows when the flush fails, which ends the loop.
        while (filler.write(block.data(), static_cast<std::streamsize>(block.size())) &&
               filler.flush()) {
        }
    }
    bool mounted_ = false;
};

TEST_F(DuplicatesOnAFullDisk, NothingMovedIsAFailureWithItsCauseAndItsRecords) {
    const fs::path tree = home() / "Pictures";
    const fs::path plan = planToTrashTheCopyInB(tree);
    fill();
    auto r = engine({"duplicates", "--events", "--apply-plan", plan.string()});
    // The plan's only move fails, so the run ends with 3, where the successful apply above ends
    // with 0.
    EXPECT_EQ(r.status.code, 3) << r.err;
    EXPECT_TRUE(fs::exists(tree / "b/photo.jpg"));
    const auto applied = events(r.out);
    // One matching event is enough. The detail must carry the system's own text for ENOSPC, and an
    // event without a detail counts as empty text instead of throwing.
    bool toldWhy = false;
    for (const json& e : applied)
        toldWhy |= e["type"] == "skipped" && e["reason"] == "failed" &&
                   e.value("detail", "").find(std::strerror(ENOSPC)) != std::string::npos;
    EXPECT_TRUE(toldWhy) << r.out;
    ASSERT_EQ(applied.back()["type"], "summary");
    // The failed move is counted apart: 0 items and 1 failed, not 1 item.
    EXPECT_EQ(applied.back()["items"], 0);
    EXPECT_EQ(applied.back()["failed"], 1);

    // A run that moved nothing still has its session, with the failure counted under its actions.
    const json session = historySession();
    EXPECT_EQ(session["actions"]["failed"], 1);
    const std::string ops = base::readFile(logs() / "operations.log");
    EXPECT_NE(ops.find("FAILED " + (tree / "b/photo.jpg").string()), std::string::npos) << ops;
}

}  // namespace
}  // namespace tovra::engine::duplicates_records
