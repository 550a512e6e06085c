// Applies killed by SIGKILL at one step (a test run's kill point), then run again: the Trash, the
// next dry run and History must agree with what is on disk.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "engine/runner/tests/EngineHome.h"

namespace tovra::engine::killed_apply {

using namespace engine::testing;
using json = nlohmann::json;
namespace fs = std::filesystem;

class KilledApply : public EngineHome {
  public:
    // The home Trash as a clean dry run offers it: items and bytes.
    std::pair<int, std::int64_t> trashOffered() {
        const EngineRun look = engine(
            {"clean", "--events", "--dry-run", "--plan-out", (dir.path() / "clean.json").string()},
            "r_0000000000b2");
        std::pair<int, std::int64_t> out;
        for (const json& e : look.events)
            if (e["type"] == "item" && e["id"] == "trash_home" && !e["provisional"])
                out = {e["count"], e["bytes"]};
        return out;
    }
    std::int64_t trashBytes() { return bytesInside(trash / "files") + bytesInside(trash / "info"); }
};

// Clean sets a file aside before it unlinks it. Killed in between (or just before the move),
// the same plan run again finishes the removal: nothing stays hidden in the Trash, the freed
// bytes are those that left the disk, and History names what went.
TEST_F(KilledApply, CleanSettlesWhatAKilledRunSetAside) {
    // The first file of the folder item, before and after its move aside; the loose file.
    for (const char* step : {"aside-rename", "aside-unlink", "aside-unlink@3"}) {
        SCOPED_TRACE(step);
        fs::remove_all(dir.path() / "home");
        fs::remove_all(state);
        put(trash / "files/t1.txt", std::string(5000, 'x'));
        trashed(trash, "t1.txt", "/x/t1.txt");
        put(trash / "files/dir/a", std::string(9000, 'a'));
        put(trash / "files/dir/b", std::string(7000, 'b'));
        trashed(trash, "dir", "/x/dir");
        const std::string plan = (dir.path() / "plan.json").string();
        ASSERT_TRUE(engine({"clean", "--events", "--dry-run", "--plan-out", plan}, "r_00000000000a")
                        .status.success());

        EXPECT_TRUE(
            engine({"clean", "--events", "--apply-plan", plan}, "r_00000000000b", step).killed());
        // A dry run now still counts every byte that is on the disk, set aside or not.
        const EngineRun look = engine(
            {"clean", "--events", "--dry-run", "--plan-out", plan + ".look"}, "r_00000000000c");
        EXPECT_EQ(look.last("summary")["bytes"],
                  bytesInside(trash / "files") + bytesInside(trash / "info"));

        // What the re-run will free: everything left but the folders the kill made.
        std::int64_t asideFolders = 0;
        for (const auto& e : fs::recursive_directory_iterator(trash))
            if (e.path().filename().string().starts_with(".tovra-removing-"))
                asideFolders += bytesOnDisk(e.path()) - bytesInside(e.path());
        const std::int64_t left =
            bytesInside(trash / "files") + bytesInside(trash / "info") - asideFolders;

        const EngineRun again =
            engine({"clean", "--events", "--apply-plan", plan}, "r_00000000000d");
        ASSERT_TRUE(again.status.success()) << again.err;
        EXPECT_EQ(trashView(trash), TrashView{});
        EXPECT_TRUE(fs::is_empty(trash / "files"));
        EXPECT_TRUE(fs::is_empty(trash / "info"));
        EXPECT_EQ(again.last("summary")["bytes"], left);

        const auto told = actions(history("r_00000000000d"));
        const std::string files = (trash / "files").string();
        EXPECT_EQ(told.count(files + "/t1.txt") + told.count(files + "/dir"), 2u);
        for (const auto& [path, action] : told)
            EXPECT_EQ(action, "REMOVED") << path;

        const EngineRun next =
            engine({"clean", "--events", "--dry-run", "--plan-out", plan}, "r_00000000000e");
        EXPECT_EQ(next.last("summary")["bytes"], 0);
    }
}

// A kill between writing a state file's new content and its rename leaves the temporary file;
// the next run that writes it clears what dead writers left, and nothing of a live one.
TEST_F(KilledApply, TemporaryFilesOfAKilledWriteGoWithTheNextRun) {
    put(home / ".cache/app/junk", "junk");
    const fs::path folder = state / "tovra";
    auto temporaries = [&] {
        std::set<std::string> names;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(folder, ec))
            if (e.path().filename().string().starts_with(".last-clean.json.tmp-"))
                names.insert(e.path().filename().string());
        return names;
    };
    const std::string plan = (dir.path() / "plan.json").string();
    for (const char* run : {"r_0000000000a1", "r_0000000000a2"}) {
        ASSERT_TRUE(
            engine({"clean", "--events", "--dry-run", "--plan-out", plan}, run).status.success());
        EXPECT_TRUE(
            engine({"clean", "--events", "--apply-plan", plan}, run, "rename:last-clean.json")
                .killed());
    }
    // The second killed run already cleared the first one's.
    ASSERT_EQ(temporaries().size(), 1u);
    // This test's own process stands for a writer still at work.
    const std::string live = ".last-clean.json.tmp-" + std::to_string(::getpid()) + "-AbCdEf";
    put(folder / live, "{}");

    ASSERT_TRUE(engine({"clean", "--events", "--dry-run", "--plan-out", plan}, "r_0000000000a3")
                    .status.success());
    ASSERT_TRUE(
        engine({"clean", "--events", "--apply-plan", plan}, "r_0000000000a3").status.success());
    EXPECT_EQ(temporaries(), std::set<std::string>{live});
    EXPECT_TRUE(fs::exists(folder / "last-clean.json"));
}

// One file each of the commands that move files to the Trash hands over, the arguments that
// move it, and the name it takes there.
struct TrashMove {
    const char* command;
    const char* moved;  // the file the command moves, below the home
    std::function<std::vector<std::string>(KilledApply&, const fs::path& file)> setUp;
};

std::vector<TrashMove> trashMoves() {
    return {
        {"duplicates", "Pictures/b/photo.jpg",
         [](KilledApply& t, const fs::path& file) {
             t.put(t.home / "Pictures/a/photo.jpg", std::string(20000, 'p'));
             t.put(file, std::string(20000, 'p'));
             const std::string out = (t.dir.path() / "dup-plan.json").string();
             const EngineRun dry =
                 t.engine({"duplicates", "--events", "--dry-run", "--kind", "files", "--min-size",
                           "1", "--plan-out", out, "--folder", (t.home / "Pictures").string()},
                          "r_0000000000d1");
             EXPECT_TRUE(dry.status.success()) << dry.err;
             json plan = json::parse(base::readFile(out));
             plan["keep"] = json::array();
             plan["remove"] = json::array();
             for (const json& e : dry.events)
                 if (e["type"] == "item")
                     plan[e["path"] == file.string() ? "remove" : "keep"].push_back(
                         {{"group", e["group"]}, {"path", e["path"]}, {"bytes", e["bytes"]}});
             const fs::path selected = t.dir.path() / "dup-selected.json";
             base::writeFile(selected, plan.dump());
             ::chmod(selected.c_str(), 0600);
             return std::vector<std::string>{"duplicates", "--events", "--apply-plan",
                                             selected.string()};
         }},
        {"analyze", "Downloads/big.iso",
         [](KilledApply& t, const fs::path& file) {
             t.put(file, std::string(3000, 'z'));
             return std::vector<std::string>{"analyze", "--events", "--trash", file.string()};
         }},
        {"uninstall-tovra", ".local/bin/tovra-app",
         [](KilledApply& t, const fs::path& file) {
             t.put(file, "app");
             return std::vector<std::string>{"settings", "uninstall-tovra", "--app", file.string()};
         }},
    };
}

// A home and logs of their own for one command's move, set up to the point of running it.
struct Staged {
    fs::path file;
    std::string name;
    std::vector<std::string> args;
};

Staged stage(KilledApply& t, const TrashMove& m) {
    fs::remove_all(t.home);
    fs::remove_all(t.logs);
    const fs::path file = t.home / m.moved;
    return {file, file.filename().string(), m.setUp(t, file)};
}

// Killed after the record is written and before the move: the record is not left as a ghost.
// Clean lists it meanwhile; the run again reuses it, so the Trash holds the file once.
TEST_F(KilledApply, TrashMovesKilledBeforeTheRenameLeaveNoGhost) {
    for (const TrashMove& m : trashMoves()) {
        SCOPED_TRACE(m.command);
        const auto [file, name, args] = stage(*this, m);
        EXPECT_TRUE(engine(args, "r_0000000000b1", "trash-rename").killed());
        ASSERT_EQ(trashView(trash), (TrashView{{}, {}, {name}}));
        EXPECT_TRUE(fs::exists(file));
        const json killed = lastSession(m.command);
        EXPECT_EQ(killed["items"], 0);

        EXPECT_EQ(trashOffered(), std::make_pair(1, trashBytes()));

        const EngineRun again = engine(args, "r_0000000000b3");
        EXPECT_TRUE(again.status.success()) << again.err;
        EXPECT_EQ(trashView(trash), (TrashView{{name}, {}, {}}));
        EXPECT_FALSE(fs::exists(file));
        const json session = lastSession(m.command);
        EXPECT_EQ(session["status"], "completed");
        EXPECT_EQ(session["actions"]["trashed"], 1);
        // The file in the Trash is the later run's move, never the killed one's.
        EXPECT_EQ(history(killed["run_id"])["entries"], json::array());
        EXPECT_EQ(trashOffered(), std::make_pair(1, trashBytes()));
    }
}

// Killed after the move and before its line reached the log: History still names the file the
// killed run moved, and the run again moves nothing more.
TEST_F(KilledApply, TrashMovesKilledBeforeTheirLineAreInHistory) {
    for (const TrashMove& m : trashMoves()) {
        SCOPED_TRACE(m.command);
        const auto [file, name, args] = stage(*this, m);
        EXPECT_TRUE(engine(args, "r_0000000000c1", "log:TRASHED").killed());
        EXPECT_EQ(trashView(trash), (TrashView{{name}, {}, {}}));
        const json killed = lastSession(m.command);
        EXPECT_EQ(killed["status"], "interrupted");
        EXPECT_EQ(killed["actions"]["trashed"], 1);
        EXPECT_EQ(actions(history(killed["run_id"])),
                  (std::map<std::string, std::string>{{file.string(), "TRASHED"}}));

        engine(args, "r_0000000000c2");
        EXPECT_EQ(trashView(trash), (TrashView{{name}, {}, {}}));
        // The killed run's move stands in History when a later run found nothing to move.
        EXPECT_EQ(actions(history(killed["run_id"])),
                  (std::map<std::string, std::string>{{file.string(), "TRASHED"}}));
        EXPECT_EQ(trashOffered(), std::make_pair(1, trashBytes()));
    }
}

}  // namespace tovra::engine::killed_apply
