/*
 * Runs the move to the Trash against real files in a temporary home and compares three results:
 * the event lines, the two audit logs and what lies on disk afterwards. The event tests pass paths
 * to runEventsTrash and read its output back through a recorder that masks what varies between
 * runs. Others call the single-item move, the path protection rules and the audit writer directly.
 * The isolated home has to exist before any of these calls, because the Trash, logs and cache are
 * looked up through the environment.
 */
#include "engine/analyze/TrashMode.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <regex>

#include "engine/analyze/DeleteAudit.h"
#include "engine/analyze/ProtectedPaths.h"
#include "engine/analyze/ScanCache.h"
#include "engine/analyze/tests/Fixtures.h"

namespace tovra::analyze {
namespace {

using namespace testing;

// Gives the code under test an event stream that ends in a temporary file. The members are built
// in declaration order, each from the one before: folder, descriptor, writer, events. Reordering
// them would hand the writer a descriptor that is not open yet.
class TrashRecorder {
  public:
    TrashRecorder()
        : fd_(::open((dir_.path() / "events").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600)),
          writer_(fd_, "r_00ff", analyzeEventStyle(), [] { return std::int64_t{0}; }),
          events_(writer_) {}
    ~TrashRecorder() { ::close(fd_); }
    AnalyzeEvents& events() { return events_; }
    // Each line without its envelope, free space masked.
    std::vector<std::string> lines() {
        // The file is read by its path, not through the descriptor, so reading does not disturb
        // the position the writer appends at.
        std::vector<std::string> out;
        static const std::regex free("\"(freeBytes|freeBefore|freeAfter)\":[0-9]+");
        static const std::regex envelope(
            R"re(^\{"v":1,"type":"([a-z]+)","ts":"[^"]+","run":"r_00ff",)re");
        // The envelope shrinks to the event type, so a line starts like "removed {". Free space
        // changes while the test runs, so its digits become F.
        for (auto& l : testing::lines(base::readFile(dir_.path() / "events"))) {
            out.push_back(
                std::regex_replace(std::regex_replace(l, envelope, "$1 {"), free, "\"$1\":F"));
        }
        return out;
    }

  private:
    base::TempDir dir_;
    int fd_;
    engine::EventWriter writer_;
    AnalyzeEvents events_;
};

TEST(TrashMode, MovesDeepestFirstAndReportsEveryPath) {
    IsolatedHome env;
    base::TempDir tmp;
    fs::path x = tmp.path() / "x";
    writeBytes(x / "y/f.bin", 10000);
    writeBytes(x / "g.bin", 1);
    writeBytes(tmp.path() / "zero", 0);
    // The Trash already holds an f.bin: the new one gets the next free name.
    writeBytes(env.trash() / "files/f.bin", 3);
    // The paths are given out of order on purpose. X/../x/g.bin has three separators more than X
    // and X/y/f.bin two, so they come first; X, missing and zero tie and keep their given order;
    // docs has none and comes last. Were X moved before f.bin, the file would leave with its
    // folder and no longer be found under its own path.
    std::string X = x.string();
    std::vector<std::string> paths = {X,
                                      X + "/y/f.bin",
                                      "docs",
                                      X + "/../x/g.bin",
                                      (tmp.path() / "missing").string(),
                                      (tmp.path() / "zero").string()};
    std::int64_t fSize = 0;
    {
        struct stat st {};
        ::lstat((X + "/y/f.bin").c_str(), &st);
        // The reported size is the smaller of allocated space and length. It must be taken now,
        // since the file is gone from this path after the run.
        fSize = std::min<std::int64_t>(st.st_blocks * 512, st.st_size);
    }
    ASSERT_TRUE(validateTrashTarget(X + "/y/f.bin") == std::nullopt);
    TrashRecorder rec;
    // Skipped paths do not make the run fail: the exit code stays 0 and the summary says partial
    // instead.
    ASSERT_EQ(runEventsTrash(Context::background(), rec.events(), paths), 0);
    auto got = rec.lines();
    // One start line, one line for each of the six paths and one summary.
    ASSERT_EQ(got.size(), 8u);
    EXPECT_EQ(got[0],
              "start "
              "{\"command\":\"analyze\",\"dryRun\":false,\"platform\":\"macos\",\"engineVersion\":"
              "\"unknown\",\"arch\":\"amd64\",\"freeBytes\":F}");
    EXPECT_EQ(got[1], "skipped {\"section\":\"analyze\",\"path\":\"" + X +
                          "/../x/g.bin\",\"reason\":\"protected\",\"detail\":\"path contains "
                          "traversal components: " +
                          X + "/../x/g.bin\"}");
    EXPECT_EQ(got[2], "removed {\"section\":\"analyze\",\"path\":\"" + X +
                          "/y/f.bin\",\"bytes\":" + std::to_string(fSize) + ",\"to\":\"trash\"}");
    // Only the beginning is compared, because the folder's own size depends on the file system.
    EXPECT_NE(got[3].find("removed {\"section\":\"analyze\",\"path\":\"" + X + "\""),
              std::string::npos)
        << got[3];
    EXPECT_NE(got[4].find("\"reason\":\"other\",\"detail\":\"not found\""), std::string::npos)
        << got[4];
    // A size of zero is reported as null, not as 0.
    EXPECT_EQ(got[5], "removed {\"section\":\"analyze\",\"path\":\"" + tmp.path().string() +
                          "/zero\",\"bytes\":null,\"to\":\"trash\"}");
    EXPECT_EQ(got[6],
              "skipped "
              "{\"section\":\"analyze\",\"path\":\"docs\",\"reason\":\"protected\",\"detail\":"
              "\"path must be absolute: docs\"}");
    // Three items moved: f.bin, x and zero. Three were skipped: the traversal path, missing and
    // docs.
    EXPECT_NE(got[7].find("\"items\":3,\"skipped\":3,\"failed\":0,\"freeBefore\":F,\"freeAfter\":F,"
                          "\"partial\":true,\"cancelled\":false"),
              std::string::npos)
        << got[7];

    EXPECT_FALSE(fs::exists(x));
    EXPECT_TRUE(fs::exists(env.trash() / "files/f.bin.2"));
    // g.bin was refused under its traversal spelling, yet it still reaches the Trash inside its
    // folder x.
    EXPECT_TRUE(fs::exists(env.trash() / "files/x/g.bin"));
    std::string info = base::readFile(env.trash() / "info/f.bin.2.trashinfo");
    EXPECT_NE(info.find("Path=" + X + "/y/f.bin\n"), std::string::npos) << info;

    // One log block: what moved, each move announced first, and what stayed with the reason; a
    // path that was gone already is told as such, so History shows what the run found.
    auto ops = lines(base::readFile(env.logs() / "operations.log"));
    // The count adds up to a blank line, a header, one line for each of the two refused paths, two
    // for each of the four attempted ones, and a footer.
    ASSERT_EQ(ops.size(), 13u) << base::readFile(env.logs() / "operations.log");
    EXPECT_EQ(ops[0], "");
    EXPECT_NE(ops[1].find("# ========== analyze run="), std::string::npos) << ops[1];
    EXPECT_NE(ops[2].find("FAILED " + X + "/../x/g.bin (trash-failed)"), std::string::npos)
        << ops[2];
    EXPECT_NE(ops[3].find("TRASHING " + X + "/y/f.bin (10KB)"), std::string::npos) << ops[3];
    EXPECT_NE(ops[4].find("TRASHED " + X + "/y/f.bin (10KB)"), std::string::npos) << ops[4];
    EXPECT_NE(ops[8].find("SKIPPED " + tmp.path().string() + "/missing (no longer there)"),
              std::string::npos)
        << ops[8];
    EXPECT_NE(ops[11].find("FAILED docs (trash-failed)"), std::string::npos) << ops[11];
    EXPECT_NE(ops[12].find("session ended at"), std::string::npos);
    EXPECT_NE(ops[12].find(", 3 items, "), std::string::npos) << ops[12];
    auto dels = lines(base::readFile(env.logs() / "deletions.log"));
    // Five lines for six paths: the one that was already gone gets no entry here. Sizes are in
    // units of 1000 bytes, so 10000 appears as 10.
    ASSERT_EQ(dels.size(), 5u);
    EXPECT_NE(dels[0].find("\ttrash\t0\ttrash-failed\t" + X + "/../x/g.bin"), std::string::npos)
        << dels[0];
    EXPECT_NE(dels[1].find("\ttrash\t10\tok\t" + X + "/y/f.bin"), std::string::npos) << dels[1];
    EXPECT_NE(dels[3].find("\ttrash\t0\tok\t" + tmp.path().string() + "/zero"), std::string::npos);
}

TEST(TrashMode, StopBetweenMovesReportsTheRestAndExits130) {
    IsolatedHome env;
    base::TempDir tmp;
    writeBytes(tmp.path() / "a", 5);
    Context stopped = Context::background().withCancel();
    // The context ends before the run starts, so not even the first file is touched. It is still
    // reported, so the caller can account for every path it passed. The code 130 is the shell's
    // usual one for an interrupt, 128 + 2.
    stopped.cancel();
    TrashRecorder rec;
    EXPECT_EQ(runEventsTrash(stopped, rec.events(), {(tmp.path() / "a").string()}), 130);
    auto got = rec.lines();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_NE(got[1].find("\"reason\":\"other\",\"detail\":\"not reached: stopped\""),
              std::string::npos);
    EXPECT_NE(got[2].find("\"partial\":true,\"cancelled\":true"), std::string::npos);
    EXPECT_TRUE(fs::exists(tmp.path() / "a"));
}

TEST(TrashMode, UnwritableLogWarnsButMoves) {
    IsolatedHome env;
    base::TempDir tmp;
    writeBytes(tmp.path() / "a", 5);
    // A regular file stands where a folder is needed, so the log folder below it cannot be
    // created, whatever the user's rights.
    writeBytes(env.state() / "blocker", 1);
    ::setenv("TOVRA_LOG_DIR", (env.state() / "blocker/logs").c_str(), 1);
    TrashRecorder rec;
    ASSERT_EQ(runEventsTrash(Context::background(), rec.events(), {(tmp.path() / "a").string()}),
              0);
    auto got = rec.lines();
    ASSERT_EQ(got.size(), 4u);
    // The lost log is told once the file has moved; it does not hold up the move or change the
    // exit code.
    EXPECT_EQ(got[2], "warning {\"section\":\"analyze\",\"message\":\"audit log unavailable\"}");
    EXPECT_FALSE(fs::exists(tmp.path() / "a"));
}

TEST(TrashMode, RemovedPathsDropTheirCacheAncestry) {
    IsolatedHome env;
    base::TempDir tmp;
    writeBytes(tmp.path() / "p/q/r", 5);
    std::string q = (tmp.path() / "p/q").string();
    auto pub = ScanPublication(Context::background(), false);
    ScanResult r;
    // Cached results are stored for the folder and two of its ancestors, but only the deepest is
    // passed to the run. The ancestors' sizes include it, so keeping their caches would show space
    // that has moved away.
    for (const std::string& p : {q, (tmp.path() / "p").string(), tmp.path().string()}) {
        ASSERT_FALSE(saveCacheToDiskWithOptions(pub, p, r, false));
    }
    TrashRecorder rec;
    ASSERT_EQ(runEventsTrash(Context::background(), rec.events(), {q}), 0);
    EXPECT_FALSE(loadRawCacheFromDisk(q));
    EXPECT_FALSE(loadRawCacheFromDisk((tmp.path() / "p").string()));
    EXPECT_FALSE(loadRawCacheFromDisk(tmp.path().string()));
}

// The item moved is the one that was checked: swapped for another file between the check and
// the move, it stays where it is; a name already taken in the Trash takes the next one.
TEST(TrashMode, TheCheckedItemIsTheOneMoved) {
    IsolatedHome env;
    const fs::path dir = env.home() / "work";
    writeBytes(dir / "a.txt", 10, 'a');
    // The hook runs after the item is checked and before it is moved, which makes the swap happen
    // at the same point each time.
    setTrashCheckedHookForTesting([&] {
        fs::rename(dir / "a.txt", dir / "kept.txt");
        writeBytes(dir / "a.txt", 20, 'b');
    });
    Err swapped = moveToTrash((dir / "a.txt").string());
    // The hook stays set until it is cleared; otherwise the next move would run it again.
    setTrashCheckedHookForTesting({});
    ASSERT_TRUE(swapped);
    EXPECT_NE(swapped->message.find("changed while it was checked"), std::string::npos)
        << swapped->message;
    EXPECT_EQ(fs::file_size(dir / "a.txt"), 20u);
    EXPECT_FALSE(fs::exists(env.trash() / "files/a.txt"));

    // The folder swapped for a link to another that holds a second link of the very file: the
    // move stops rather than follow it.
    const fs::path other = env.home() / "other";
    fs::create_directories(other);
    // Both names lead to the same file, so comparing the file alone would find nothing changed.
    // Only noticing that the folder was replaced can stop this move.
    fs::create_hard_link(dir / "a.txt", other / "a.txt");
    setTrashCheckedHookForTesting([&] {
        fs::rename(dir, env.home() / "moved-away");
        fs::create_directory_symlink(other, dir);
    });
    Err followed = moveToTrash((dir / "a.txt").string());
    setTrashCheckedHookForTesting({});
    EXPECT_TRUE(followed);
    EXPECT_TRUE(fs::exists(other / "a.txt"));
    // This removes the link now standing at the folder's path, not the folder it leads to, and so
    // frees the name for the real folder.
    fs::remove(dir);
    fs::rename(env.home() / "moved-away", dir);

    // A name must be free among the files as well as the records. Here the record name is free but
    // the file name is taken, so both halves move on to a.txt.2 and no record for a.txt may be
    // left behind.
    writeBytes(env.trash() / "files/a.txt", 5, 'x');  // left there without its record
    ASSERT_FALSE(moveToTrash((dir / "a.txt").string()));
    EXPECT_EQ(fs::file_size(env.trash() / "files/a.txt"), 5u);
    EXPECT_EQ(fs::file_size(env.trash() / "files/a.txt.2"), 20u);
    EXPECT_TRUE(fs::exists(env.trash() / "info/a.txt.2.trashinfo"));
    EXPECT_FALSE(fs::exists(env.trash() / "info/a.txt.trashinfo"));
}

// The reason comes from the error code where there is one and otherwise from words in the message,
// so rewording those messages changes what callers are told.
TEST(TrashMode, SkipReasonsAndMultiErrors) {
    EXPECT_EQ(trashSkipReason(systemError(ENOENT, "x")), "other");
    EXPECT_EQ(trashSkipReason(plainError("protected path cannot be deleted: /x")), "protected");
    EXPECT_EQ(trashSkipReason(plainError("timeout moving to Trash")), "timeout");
    EXPECT_EQ(trashSkipReason(systemError(EACCES, "open")), "no_permission");
    EXPECT_EQ(trashSkipReason(plainError("failed: Operation not permitted")), "no_permission");
    EXPECT_EQ(trashSkipReason(plainError("failed to move to Trash: boom")), "failed");
    EXPECT_EQ(multiDeleteErrorText({"a"}), "a");
    // Only the first three messages are joined; the rest are dropped without a mark.
    EXPECT_EQ(multiDeleteErrorText({"a", "b", "c", "d", "e"}), "a; b; c");
}

TEST(ProtectedPaths, ValidatePath) {
    EXPECT_EQ(validatePath("")->message, "path is empty");
    EXPECT_EQ(validatePath("docs")->message, "path must be absolute: docs");
    EXPECT_EQ(validatePath("/a/../b")->message, "path contains traversal components: /a/../b");
    // The length is given because a plain literal would end at the zero byte and arrive as "/a".
    EXPECT_EQ(validatePath(std::string("/a\0b", 4))->message, "path contains null bytes");
    EXPECT_FALSE(validatePath("/a/./b//c"));
    // Only a component that is exactly two dots counts as traversal; a name that merely begins
    // with them passes.
    EXPECT_FALSE(validatePath("/a/..b"));
}

TEST(ProtectedPaths, Table) {
    IsolatedHome env;
    std::string h = env.home().string();
    fs::create_directories(env.home() / "Downloads");
    fs::create_directories(env.home() / "Library/Caches/com.example.app");
    fs::create_directories(env.home() / ".local/share/app");
    fs::create_directories(env.home() / ".cache/thing");
    // Many rows come in pairs that mark a border: the container is kept while what lies in it may
    // go, as with .cache and .cache/thing. Others fix how a name is matched: /downloads is caught
    // despite its case, and tmux-501 is protected while tmux-abc is not, because the ending must
    // be a number.
    const std::pair<std::string, bool> cases[] = {
        {"/", true},
        {"/usr/local/bin/tool", true},
        {"/opt", true},
        {"/opt/homebrew", true},
        {"/opt/homebrew/Cellar", false},
        {"/etc/passwd", true},
        {"/proc/1", true},
        {"/var/cache", true},
        {"/var/cache/apt/archives/x.deb", false},
        {"/home/alice", true},
        {h, true},
        {h + "/Downloads", true},
        {h + "/downloads", true},
        {h + "/Downloads/big.iso", false},
        {h + "/Library/Caches", true},
        {h + "/Library/Caches/com.example.app", false},
        {h + "/.cache", true},
        {h + "/.cache/thing", false},
        {h + "/.local/share", true},
        {h + "/.local/share/app", false},
        {h + "/Library/Containers/com.docker.docker/Data/vms", true},
        {h + "/Library/Containers", true},
        {h + "/.docker/desktop", true},
        {h + "/Library/Mobile Documents/com~apple~CloudDocs", true},
        {h + "/Library/Mobile Documents/com~apple~CloudDocs/Documents", true},
        {h + "/Library/Mobile Documents/x/Documents/report.pdf", false},
        {"/private/var/folders/ab/cdef/C", true},
        {"/private/var/folders/ab/cdef/C/x", false},
        {"/private/var/folders/ab/cdef/C/com.jamf.x", true},
        {"/tmp/tmux-501", true},
        {"/tmp/tmux-501/default", true},
        {"/tmp/tmux-abc", false},
        {"/tmp/ssh-AbCdEf1234", true},
        {"/tmp/com.apple.launchd.xyz/Listeners", true},
        {"/tmp/.X11-unix", true},
        {"/tmp/systemd-private-abc-colord.service-x", true},
    };
    for (const auto& [path, want] : cases) {
        EXPECT_EQ(isProtectedAnalyzeDeletePath(path), want) << path;
    }
}

TEST(ProtectedPaths, OtherSpellingsAreCaught) {
    IsolatedHome env;
    base::TempDir tmp;
    fs::create_directories(env.home() / "Documents");
    fs::create_directories(tmp.path() / "dir");
    fs::create_symlink(env.home() / "Documents", tmp.path() / "docs-link");
    // This link leads back to the temporary folder, so dir/up/docs-link reaches Documents through
    // two links in a row.
    fs::create_symlink(tmp.path(), tmp.path() / "dir/up");
    std::string link = (tmp.path() / "docs-link").string();
    ASSERT_TRUE(validateTrashTarget(link));
    // The message repeats the path as the caller wrote it, not the folder it resolves to.
    EXPECT_EQ(validateTrashTarget(link)->message, "protected path cannot be deleted: " + link);
    // Through a linked folder, the protected folder itself.
    std::string via = (tmp.path() / "dir/up/docs-link").string();
    EXPECT_TRUE(validateTrashTarget(via + "/"));
    // A case-changed spelling of a head folder.
    EXPECT_TRUE(isProtectedAnalyzeDeletePath(env.home().string() + "/DOCUMENTS"));
}

TEST(ProtectedPaths, SocketsInTemporaryFolders) {
    IsolatedHome env;
    base::TempDir tmp;  // a folder directly in the temporary folder
    // The socket rule under test concerns folders directly in the temporary folder, so the test
    // means nothing if the fixture is created elsewhere.
    ASSERT_EQ(tmp.path().parent_path(), fs::temp_directory_path());
    fs::create_directories(tmp.path() / "deeper");
    EXPECT_FALSE(isProtectedAnalyzeDeletePath(tmp.path().string()));
    int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string sock = (tmp.path() / "deeper/s").string();
    // sun_path is a short fixed array, so the temporary path has to be short as well; a longer one
    // would be cut and the socket would get another name.
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", sock.c_str());
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // A folder two levels down holding a socket does not protect its parent; the socket is.
    EXPECT_TRUE(isProtectedAnalyzeDeletePath(sock));
    EXPECT_FALSE(isProtectedAnalyzeDeletePath(tmp.path().string()));
    // Renaming keeps the file a socket. Now it lies directly in the folder, and that alone turns
    // the folder from removable to protected.
    fs::rename(sock, tmp.path() / "s");
    EXPECT_TRUE(isProtectedAnalyzeDeletePath(tmp.path().string()));
    ::close(s);
}

TEST(DeleteAudit, SizesAndEscapes) {
    // Units are decimal, with no decimals for KB, one for MB and two for GB. A value that would
    // round up to 1000 moves to the next unit: 999499 stays 999KB, while 999500 becomes 1.0MB.
    // Negative sizes count as zero.
    const std::pair<std::int64_t, const char*> sizes[] = {{-5, "0B"},
                                                          {0, "0B"},
                                                          {1, "1B"},
                                                          {999, "999B"},
                                                          {1500, "2KB"},
                                                          {999499, "999KB"},
                                                          {999500, "1.0MB"},
                                                          {1234567, "1.2MB"},
                                                          {999999999, "1.00GB"},
                                                          {1234567890, "1.23GB"}};
    for (auto [n, text] : sizes)
        EXPECT_EQ(logSizeText(n), text) << n;
    // Control bytes are written as escapes, while the UTF-8 pair c3 a9 passes unchanged, so names
    // in other scripts stay readable.
    EXPECT_EQ(escapeLogValue("a\nb\tc\rd\x01\x7f\xc3\xa9"), "a\\nb\\tc\\rd\\x01\\x7f\xc3\xa9");
}

TEST(DeleteAudit, SwitchesAndRecords) {
    IsolatedHome env;
    ::setenv("TOVRA_NO_OPLOG", "1", 1);
    {
        // Sizes are handed over at the start and found again by path, since record receives only
        // the path and the outcome.
        DeleteAudit audit({{"/x/a", 1}, {"/x/b", 0}});
        audit.begin();
        audit.record("/x/a", std::nullopt);
        audit.record("/x/b", std::nullopt);
        audit.record("/x/gone", systemError(ENOENT, "lstat"));
        audit.end();
        // The path that was already gone counts as neither an item nor a deletion.
        EXPECT_EQ(audit.items(), 2);
        EXPECT_EQ(audit.warning(), "");
    }
    EXPECT_FALSE(fs::exists(env.logs() / "operations.log"));
    auto dels = lines(base::readFile(env.logs() / "deletions.log"));
    // The switch turns off operations.log alone; deletions.log is still written.
    ASSERT_EQ(dels.size(), 2u);
    EXPECT_NE(dels[0].find("\ttrash\t1\tok\t/x/a"), std::string::npos);
    EXPECT_NE(dels[1].find("\ttrash\t0\tok\t/x/b"), std::string::npos);
    // The whole permission set is compared, so any access for group or others fails the test.
    EXPECT_EQ(fs::status(env.logs() / "deletions.log").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    ::setenv("TOVRA_NO_OPLOG", "yes", 1);
    // With the switch set to "yes" the log is written again, so that value does not turn it off.
    // The line break in the path must come out escaped, or the text after it would look like a
    // separate log entry.
    DeleteAudit second({{"/x/a\nFAKE", 1}});
    second.begin();
    second.record("/x/a\nFAKE", std::nullopt);
    second.end();
    auto ops = lines(base::readFile(env.logs() / "operations.log"));
    // A blank line, the header, one record and the footer; an unescaped line break would make
    // five.
    ASSERT_EQ(ops.size(), 4u);
    EXPECT_NE(ops[2].find("TRASHED /x/a\\nFAKE (1B)"), std::string::npos) << ops[2];
    // The run identifier is fourteen digits followed by three more numbers, all joined by dashes.
    EXPECT_TRUE(std::regex_search(second.runID(), std::regex("^[0-9]{14}-[0-9]+-[0-9]+-[0-9]+$")));
}

}  // namespace
}  // namespace tovra::analyze
