/*
 * Checks the folder sizing code against two independent yardsticks: the output of du itself, and a
 * walk the test makes with lstat. Trees are built in a temporary folder, measured through the
 * du-based functions and the walking functions, and compared byte for byte. The two families count
 * differently: du adds allocated blocks, folders included, while the walks add up regular files
 * only. Error text from du is tested as plain strings, and a context that has already run out
 * shows how both families stop.
 */
#include "engine/analyze/FolderSizing.h"

#include <gtest/gtest.h>

#include "engine/analyze/ScanCache.h"
#include "engine/analyze/tests/Fixtures.h"

namespace tovra::analyze {
namespace {

using namespace testing;

TEST(FolderSizing, DiskUsageEqualsDuOnAMixedTree) {
    base::TempDir tmp;
    buildMixedTree(tmp.path());
    std::string root = tmp.path().string();
    Sized s = getDirectorySizeFromDu(Context::background(), root);
    ASSERT_FALSE(s.err) << s.err->message;
    EXPECT_EQ(s.bytes, duBytes(shellQuote(root)));

    // One run over several paths gives du's grand total, hard links counted once across them.
    DuRun both = runDiskUsage(Context::background(), {root + "/docs", root + "/media"}, {});
    // The run reports KiB and duBytes gives bytes, hence the factor of 1024.
    EXPECT_EQ(both.kib * 1024,
              duBytes(shellQuote(root + "/docs") + " " + shellQuote(root + "/media")));
}

TEST(FolderSizing, ExclusionsAndIgnoredNamesMatchDu) {
    base::TempDir tmp;
    buildMixedTree(tmp.path());
    writeBytes(tmp.path() / "CloudStorage/remote.bin", 400000);
    std::string root = tmp.path().string();
    auto ignores = overviewIgnoreNamesForPath(root);
    // Asserted first because the expected sums below pass this same name to du as --exclude;
    // another list would make them meaningless.
    ASSERT_EQ(ignores, std::vector<std::string>{"CloudStorage"});

    // An immediate child left out: its siblings in one run plus the folder's own blocks.
    Sized skip = getDirectorySizeFromDuWithExcludeAndIgnores(Context::background(), root,
                                                             root + "/docs", ignores, kDuTimeLimit);
    ASSERT_FALSE(skip.err) << skip.err->message;
    std::string siblings;
    for (const auto& e : fs::directory_iterator(tmp.path())) {
        if (e.path().filename() != "docs")
            siblings += " " + shellQuote(e.path().string());
    }
    struct stat self {};
    ASSERT_EQ(::stat(root.c_str(), &self), 0);
    // The siblings list still holds CloudStorage, and --exclude drops it there. The folder's own
    // blocks are added by hand since du is never given the root here; st_blocks counts units of
    // 512 bytes.
    EXPECT_EQ(skip.bytes, self.st_blocks * 512 + duBytes("--exclude=CloudStorage" + siblings));
    EXPECT_LT(skip.bytes, duBytes("--exclude=CloudStorage " + shellQuote(root)));

    // Deeper exclusion: two runs, the inner one subtracted.
    Sized deep = getDirectorySizeFromDuWithExcludeAndIgnores(
        Context::background(), root, root + "/docs/notes", {}, kDuTimeLimit);
    ASSERT_FALSE(deep.err);
    // The ignore list is empty this time, so CloudStorage counts in the total.
    EXPECT_EQ(deep.bytes, duBytes(shellQuote(root)) - duBytes(shellQuote(root + "/docs/notes")));

    // Nothing is excluded here, so the slash in the ignore name is the only thing to refuse.
    Sized bad = getDirectorySizeFromDuWithExcludeAndIgnores(Context::background(), root, "",
                                                            {"a/b"}, kDuTimeLimit);
    ASSERT_TRUE(bad.err);
    EXPECT_EQ(bad.err->message, "du ignore name must be a basename: a/b");
}

TEST(FolderSizing, DuDiagnosticsTable) {
    // Leading spaces and blank lines do not spoil the match, and both wordings count as a denial.
    EXPECT_TRUE(duReportedOnlyPermissionDenials(
        "du: cannot read directory '/x/a': Permission denied\n"
        "  du: cannot read directory '/x/b': Operation not permitted\n\n"));
    // No output is not a denial, so a silent failure keeps its own meaning.
    EXPECT_FALSE(duReportedOnlyPermissionDenials(""));
    EXPECT_FALSE(
        duReportedOnlyPermissionDenials("du: cannot read directory '/x/a': Permission denied\n"
                                        "du: cannot access '/x/c': Input/output error\n"));
    EXPECT_EQ(duDiagnosticReason("du: cannot read directory '/x/a': Permission denied\n"),
              "Permission denied");
    // Lines not from du are passed over, the reason is the text after the last colon, and the
    // control character becomes a space, which leaves two in a row.
    EXPECT_EQ(duDiagnosticReason("noise\ndu: fts_read failed: \tNo such\x01 file\n"),
              "No such  file");
    EXPECT_EQ(duDiagnosticReason("du: nothing here\n"), "");
}

TEST(FolderSizing, WalksAgreeWithDiskUsageWhereTheyShouldAndStopAtTheDeadline) {
    base::TempDir tmp;
    // Five folders with ten files each, of 3,000 to 3,049 bytes.
    for (int i = 0; i < 50; ++i)
        writeBytes(tmp.path() / ("d" + std::to_string(i % 5)) / std::to_string(i), 3000 + i);
    flushTree(tmp.path());
    std::string root = tmp.path().string();
    Sized logical = getDirectoryLogicalSizeWithExclude(Context::background(), root, "", {});
    ASSERT_FALSE(logical.err);
    long long files = 0;
    for (const auto& e : fs::recursive_directory_iterator(tmp.path())) {
        if (e.is_regular_file()) {
            struct stat st {};
            ::lstat(e.path().c_str(), &st);
            // The smaller of allocated and apparent size: a 3,000-byte file in a 4,096-byte block
            // counts as 3,000, and a sparse file counts only what it occupies.
            files += std::min<long long>(st.st_blocks * 512, st.st_size);
        }
    }
    EXPECT_EQ(logical.bytes, files);

    ScanProgress progress;
    Sized fast =
        calculateDirSizeFastWithLimiter(Context::background(), root, nullptr, progress, true);
    ASSERT_FALSE(fast.err);
    EXPECT_EQ(fast.bytes, files);
    // Read before the next walk, which is handed the same counters.
    EXPECT_EQ(progress.filesScanned.load(), 50);
    // The root itself is not counted, only the five folders in it.
    EXPECT_EQ(progress.dirsScanned.load(), 5);

    // A limit of zero seconds has passed before either call below starts.
    Context ended = Context::background().withTimeout(std::chrono::seconds(0));
    Sized stopped = calculateDirSizeFastWithLimiter(ended, root, nullptr, progress, true);
    ASSERT_TRUE(stopped.err);
    EXPECT_EQ(stopped.err->kind, Error::Kind::deadline);
    Sized du = getDirectorySizeFromDu(ended, root);
    ASSERT_TRUE(du.err);
    EXPECT_TRUE(isCancellation(du.err));
    // A stopped run gives no partial figure.
    EXPECT_EQ(du.bytes, 0);
}

}  // namespace
}  // namespace tovra::analyze
