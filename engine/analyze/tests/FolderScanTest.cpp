#include "engine/analyze/FolderScan.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <set>

#include "engine/analyze/AnalyzeClock.h"
#include "engine/analyze/FolderSizing.h"
#include "engine/analyze/LiveScan.h"
#include "engine/analyze/OverviewStore.h"
#include "engine/analyze/ScanCache.h"
#include "engine/analyze/tests/Fixtures.h"
#include "platform/tests/LoopMount.h"

namespace tovra::analyze {
namespace {

using namespace testing;

// Every test gets its own cache and home folder.
class FolderScan : public ::testing::Test {
  protected:
    void SetUp() override {
        ::setenv("XDG_CACHE_HOME", (cache.path() / "c").c_str(), 1);
        ::setenv("HOME", home.path().c_str(), 1);
        resetOverviewStoreForTesting();
    }
    void TearDown() override { setCacheMinEntries(kCacheMinEntries); }
    void expectSharedDataSplitInWalkOrder(const fs::path& volume);
    // Empties the cache folder, which the scans keep knowing as made.
    void clearCache() {
        if (fs::exists(cache.path() / "c/tovra/analyzer")) {
            for (const auto& e : fs::directory_iterator(cache.path() / "c/tovra/analyzer"))
                fs::remove(e.path());
        }
    }
    std::size_t cacheFiles() const {
        std::size_t n = 0;
        if (!fs::exists(cache.path() / "c/tovra/analyzer"))
            return 0;
        for (const auto& e : fs::directory_iterator(cache.path() / "c/tovra/analyzer")) {
            if (e.path().extension() == ".cache")
                ++n;
        }
        return n;
    }
    ScanOutcome scan(const fs::path& p, int topN = 0) {
        ScanProgress progress;
        return scanPathConcurrentWithOptions(Context::background(), p.string(), progress, false,
                                             topN);
    }
    base::TempDir cache, home, tmp;
};

// The result a live scan of `root` ends with (none if it ends without one).
std::optional<ScanResult> liveScanResult(const fs::path& root) {
    auto publication = std::make_shared<ScanPublication>(Context::background().withCancel(), true);
    LiveScanStart start = startLiveScan(publication, nextLiveScanID(), root.string(),
                                        std::make_shared<ScanProgress>(), ScanCachePolicy::use);
    if (start.err)
        return std::nullopt;
    std::optional<ScanResult> done;
    LiveScanEvent ev;
    while (start.events->next(ev)) {
        if (ev.kind == LiveEventKind::scanDone)
            done = ev.result;
    }
    return done;
}

// What a scan should count below `root`: every file at what it holds, each inode once.
std::int64_t fileBytes(const fs::path& root) {
    std::int64_t n = 0;
    std::set<std::pair<dev_t, ino_t>> seen;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        struct stat st {};
        if (::lstat(e.path().c_str(), &st) == 0 && !S_ISDIR(st.st_mode) &&
            seen.insert({st.st_dev, st.st_ino}).second)
            n += getActualFileSize(st);
    }
    return n;
}

const DirEntry* find(const ScanResult& r, const std::string& name) {
    for (const auto& e : r.Entries) {
        if (e.Name == name)
            return &e;
    }
    return nullptr;
}

TEST_F(FolderScan, TotalsCountAllocatedBytesOnceAndFoldBulkyFolders) {
    buildMixedTree(tmp.path());
    ScanOutcome out = scan(tmp.path());
    ASSERT_FALSE(out.err) << out.err->message;
    const ScanResult& r = out.result;

    // The oracle: every file, the folded folder's too, at min(allocated, length), each inode
    // once; folders add nothing themselves. The files are counted as their bytes are: each
    // inode once, those in the folded folder too, links to other files not at all.
    long long expected = 0, files = 0;
    std::set<std::pair<dev_t, ino_t>> seen;
    for (auto it = fs::recursive_directory_iterator(tmp.path()); it != fs::end(it); ++it) {
        struct stat st {};
        ::lstat(it->path().c_str(), &st);
        if (S_ISDIR(st.st_mode) || !seen.insert({st.st_dev, st.st_ino}).second)
            continue;
        expected += std::min<long long>(st.st_blocks * 512, st.st_size);
        if (!S_ISLNK(st.st_mode))
            ++files;
    }
    EXPECT_EQ(r.TotalSize, expected);
    EXPECT_EQ(r.State, ScanState::complete);
    EXPECT_TRUE(r.dedupedHardlink);
    EXPECT_EQ(r.TotalFiles, files);

    const DirEntry* link = find(r, "media-link \u2192");
    ASSERT_NE(link, nullptr);
    EXPECT_TRUE(link->IsDir);
    EXPECT_LT(link->Size, 4096);
    const DirEntry* sparse = find(r, "sparse.img");
    ASSERT_NE(sparse, nullptr);
    EXPECT_LT(sparse->Size, 64 * 1024);  // allocated, not its 8 MiB length

    // Largest first, then by path; large files exclude source-like extensions.
    for (std::size_t i = 1; i < r.Entries.size(); ++i) {
        EXPECT_FALSE(comesBefore(r.Entries[i], r.Entries[i - 1]));
    }
    std::vector<std::string> large;
    for (const auto& f : r.LargeFiles)
        large.push_back(f.Name);
    // Which of the two hard links is met first depends on the tasks' timing.
    ASSERT_EQ(large.size(), 3u);
    EXPECT_EQ(large[0], "big.iso");
    EXPECT_TRUE(large[1] == "v1.mov" || large[1] == "v1-link.mov") << large[1];
    EXPECT_EQ(large[2], "v2.mov");
}

// A folder measured whole (`.cache`) shows in its parent's list at the total its own listing
// gives once opened, however many small files and folders it holds.
TEST_F(FolderScan, AFoldedFolderWeighsTheSameFromOutsideAndInside) {
    const fs::path root = tmp.path() / "home";
    for (int d = 0; d < 12; ++d)
        for (int f = 0; f < 8; ++f)
            writeBytes(
                root / ".cache" / ("app" + std::to_string(d)) / "sub" / ("f" + std::to_string(f)),
                100 + 37 * f);
    writeBytes(root / ".cache/big.bin", 300000);
    flushTree(root);
    ScanOutcome outside = scan(root);
    ASSERT_FALSE(outside.err) << outside.err->message;
    const DirEntry* row = find(outside.result, ".cache");
    ASSERT_NE(row, nullptr);
    ScanOutcome inside = scan(root / ".cache");
    ASSERT_FALSE(inside.err) << inside.err->message;
    EXPECT_EQ(row->Size, inside.result.TotalSize);
}

// A pnpm-like layout: one store hard-linked into three node_modules folders (measured whole)
// and a source file linked into one of them, plus a big file linked between two plain folders.
// Each file counts once however it is reached, on the first scan and on the cached ones after.
TEST_F(FolderScan, HardLinksCountOnceAcrossTheWholeScanAndItsCache) {
    const fs::path root = tmp.path() / "tree";
    writeBytes(root / "store/blob.js", 256 * 4096);
    writeBytes(root / "src/main.js", 8 * 4096);
    for (const char* project : {"a", "b", "c"}) {
        fs::create_directories(root / project / "node_modules");
        fs::create_hard_link(root / "store/blob.js", root / project / "node_modules/blob.js");
    }
    fs::create_hard_link(root / "src/main.js", root / "a/node_modules/main.js");
    writeBytes(root / "first/big.bin", 3000 * 4096);  // big enough to be cached on its own
    fs::create_directories(root / "second");
    fs::create_hard_link(root / "first/big.bin", root / "second/big.bin");
    flushTree(root);

    // Bytes and files once per inode, those in folders measured whole too.
    long long expected = 0, files = 0;
    std::set<std::pair<dev_t, ino_t>> seen;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        struct stat st {};
        ::lstat(e.path().c_str(), &st);
        if (S_ISDIR(st.st_mode)) {
            continue;
        } else if (seen.insert({st.st_dev, st.st_ino}).second) {
            expected += std::min<long long>(st.st_blocks * 512, st.st_size);
            ++files;
        }
    }
    ASSERT_EQ(files, 3);
    setCacheMinEntries(1);
    for (int run = 0; run < 3; ++run) {
        ScanOutcome out = scan(root);
        ASSERT_FALSE(out.err) << out.err->message;
        EXPECT_EQ(out.result.TotalSize, expected) << "run " << run;
        EXPECT_EQ(out.result.TotalFiles, files) << "run " << run;
        EXPECT_TRUE(out.result.holdsHardLinks);
    }
    std::optional<ScanResult> live = liveScanResult(root);
    ASSERT_TRUE(live);
    EXPECT_EQ(live->TotalSize, expected);
    EXPECT_EQ(live->TotalFiles, files);
}

// Every link of a file is credited to the first folder in walk order, however the threads
// finish: the slow folder first or last, folders measured whole on either side, a link in the
// scanned folder itself; through the plain scan and the live one, eight runs each.
TEST_F(FolderScan, AHardLinkedFileIsCreditedToTheFirstFolderInWalkOrder) {
    for (const std::string slow : {"a", "b"}) {
        const fs::path root = tmp.path() / ("slow-" + slow);
        buildLinkedTree(root, slow);
        auto sizeOf = [&](const std::vector<DirEntry>& entries, const std::string& name) {
            for (const auto& e : entries) {
                if (e.Name == name)
                    return e.Size;
            }
            ADD_FAILURE() << "no entry " << name;
            return std::int64_t{-1};
        };
        auto check = [&](const ScanResult& r, const std::string& how) {
            SCOPED_TRACE(how + ", slow folder " + slow);
            auto smallFiles = [&](const std::string& folder) {
                return folder == slow ? 1500 * 100 : 0;
            };
            EXPECT_EQ(sizeOf(r.Entries, "a"), (1 << 20) + smallFiles("a"));
            EXPECT_GE(sizeOf(r.Entries, "aa"), 512 << 10);
            EXPECT_EQ(sizeOf(r.Entries, "ab"), 0);
            EXPECT_EQ(sizeOf(r.Entries, "b"), smallFiles("b"));
            EXPECT_LT(sizeOf(r.Entries, "c"), 64 << 10);  // only its folders' own blocks
            EXPECT_EQ(sizeOf(r.Entries, "z.bin"), 0);
            std::vector<std::string> large;
            for (const auto& f : r.LargeFiles)
                large.push_back(fs::path(f.Path).lexically_relative(root).string());
            EXPECT_THAT(large, ::testing::ElementsAre("a/d1/d2/d3/shared.bin"));
        };
        for (int run = 0; run < 8; ++run) {
            fs::remove_all(cache.path() / "c");
            ScanOutcome out = scan(root);
            ASSERT_FALSE(out.err) << out.err->message;
            check(out.result, "plain scan " + std::to_string(run));

            fs::remove_all(cache.path() / "c");
            std::optional<ScanResult> done = liveScanResult(root);
            ASSERT_TRUE(done);
            EXPECT_EQ(done->TotalSize, out.result.TotalSize);
            check(*done, "live scan " + std::to_string(run));
        }
    }
}

// On a file system with shared extents, data shared between files counts once: a whole clone
// adds nothing, a partly rewritten one what it no longer shares.
TEST_F(FolderScan, SharedDataCountsOnce) {
    platform::testing::XfsLoopMount xfs;
    if (!xfs.mounted())
        GTEST_SKIP() << xfs.skipReason();
    const fs::path root = xfs.root() / "tree";
    writeBytes(root / "a/original.bin", 4 << 20, 'o');
    fs::create_directories(root / "b");
    ASSERT_EQ(shell("cp --reflink=always " + shellQuote((root / "a/original.bin").string()) + " " +
                    shellQuote((root / "b/clone.bin").string()) + " && sync && echo ok"),
              "ok\n");
    ScanOutcome out = scan(root);
    ASSERT_FALSE(out.err) << out.err->message;
    EXPECT_EQ(out.result.TotalSize, 4 << 20);

    // Another copy with its second half rewritten: 2 MiB of it is its own, the rest is shared.
    ASSERT_EQ(shell("cp --reflink=always " + shellQuote((root / "a/original.bin").string()) + " " +
                    shellQuote((root / "b/partly.bin").string()) +
                    " && dd if=/dev/zero of=" + shellQuote((root / "b/partly.bin").string()) +
                    " bs=1M seek=2 count=2 conv=notrunc status=none && sync && echo ok"),
              "ok\n");
    for (int run = 0; run < 3; ++run) {  // whichever file the tasks meet first
        ScanOutcome again = scan(root);
        ASSERT_FALSE(again.err) << again.err->message;
        EXPECT_EQ(again.result.TotalSize, 6 << 20);
    }
    // The other walks count shared data alike: the in-process sizing of a whole tree, and the
    // first listing of a live scan (the folder's own files only).
    Sized logical =
        getDirectoryLogicalSizeWithExclude(Context::background(), root.string(), "", {});
    ASSERT_FALSE(logical.err) << logical.err->message;
    EXPECT_EQ(logical.bytes, 6 << 20);
    InitialEntries live = readLiveScanInitialEntries((root / "b").string(), nullptr);
    ASSERT_FALSE(live.err) << live.err->message;
    EXPECT_EQ(live.result.TotalSize, 6 << 20);
    EXPECT_EQ(live.result.TotalFiles, 2);

    // A copy rewritten a moment ago, its new data not yet written back: XFS still maps its old
    // shared blocks until then, yet its rewritten half is its own.
    ASSERT_EQ(shell("cp --reflink=always " + shellQuote((root / "a/original.bin").string()) + " " +
                    shellQuote((root / "b/fresh.bin").string()) +
                    " && dd if=/dev/zero of=" + shellQuote((root / "b/fresh.bin").string()) +
                    " bs=1M seek=2 count=2 conv=notrunc status=none && echo ok"),
              "ok\n");
    ScanOutcome fresh = scan(root);
    ASSERT_FALSE(fresh.err) << fresh.err->message;
    EXPECT_EQ(fresh.result.TotalSize, 8 << 20);
}

// The same on btrfs, whose partly rewritten copies keep referring to the original extents.
TEST_F(FolderScan, SharedDataCountsOnceOnBtrfs) {
    platform::testing::BtrfsLoopMount btrfs;
    if (!btrfs.mounted())
        GTEST_SKIP() << btrfs.skipReason();
    const fs::path root = btrfs.root() / "tree";
    writeBytes(root / "a/original.bin", 4 << 20, 'o');
    fs::create_directories(root / "b");
    const std::string original = shellQuote((root / "a/original.bin").string());
    const std::string partly = shellQuote((root / "b/partly.bin").string());
    const std::string ok =
        shell("sync && cp --reflink=always " + original + " " +
              shellQuote((root / "b/clone.bin").string()) + " && cp --reflink=always " + original +
              " " + partly + " && dd if=/dev/urandom of=" + partly +
              " bs=1M seek=2 count=2 conv=notrunc status=none && sync && echo ok");
    for (int run = 0; ok == "ok\n" && run < 3; ++run) {
        ScanOutcome out = scan(root);
        ASSERT_FALSE(out.err) << out.err->message;
        EXPECT_EQ(out.result.TotalSize, 6 << 20);
    }
    EXPECT_EQ(ok, "ok\n");
}

// Shared data is credited to the first file in walk order, however the threads finish: a clone in
// `a` of a file in `b` keeps its bytes in `a`, a clone in the scanned folder itself (after the
// folders) gives them all back, a partly rewritten copy in `c` keeps its own half; large files
// are listed by what they keep. The split is
// the same in cold scans with either sibling slowed down, cached scans, a scan that takes some
// folders from the cache and measures another anew, and the live scan.
void FolderScan::expectSharedDataSplitInWalkOrder(const fs::path& volume) {
    constexpr std::int64_t kMiB = 1 << 20;
    for (const std::string slow : {"a", "b"}) {
        SCOPED_TRACE("slow folder " + slow);
        const fs::path root = volume / ("slow-" + slow);
        writeBytes(root / "b/orig.bin", 12 * kMiB, 'o');
        writeBytes(root / "b/own.bin", kMiB, 'w');
        fs::create_directories(root / "a");
        fs::create_directories(root / "c");
        auto at = [&](const char* rel) { return shellQuote((root / rel).string()); };
        ASSERT_EQ(shell("sync && cp --reflink=always " + at("b/orig.bin") + " " + at("a/x.bin") +
                        " && cp --reflink=always " + at("b/orig.bin") + " " + at("z.bin") +
                        " && cp --reflink=always " + at("b/orig.bin") + " " + at("c/part.bin") +
                        " && dd if=/dev/urandom of=" + at("c/part.bin") +
                        " bs=1M seek=6 count=6 conv=notrunc status=none && echo ok"),
                  "ok\n");
        for (int i = 0; i < 3000; ++i)
            writeBytes(root / slow / ("s" + std::to_string(i % 3)) / std::to_string(i), 100);
        flushTree(root);
        auto smallFiles = [&](const std::string& folder) {
            return folder != slow ? 0 : [&] {
                std::int64_t n = 0;
                for (const auto& e : fs::recursive_directory_iterator(root / slow / "s0")) {
                    struct stat st {};
                    ::lstat(e.path().c_str(), &st);
                    n += getActualFileSize(st);
                }
                return n * 3;  // three folders alike
            }();
        };
        const std::map<std::string, std::int64_t> expected = {
            {"a", 12 * kMiB + smallFiles("a")},
            {"b", kMiB + smallFiles("b")},
            {"c", 6 * kMiB},
            {"z.bin", 0},
        };
        auto check = [&](const ScanResult& r, const std::string& how) {
            SCOPED_TRACE(how);
            std::map<std::string, std::int64_t> split;
            for (const auto& e : r.Entries)
                split[e.Name] = e.Size;
            EXPECT_EQ(split, expected);
            EXPECT_EQ(r.TotalSize, 19 * kMiB + smallFiles("a") + smallFiles("b"));
            // Large files by what they keep: the copies in `b` and the scanned folder keep none.
            std::vector<std::pair<std::string, std::int64_t>> large;
            for (const auto& f : r.LargeFiles)
                large.emplace_back(fs::path(f.Path).lexically_relative(root).string(), f.Size);
            EXPECT_THAT(large, ::testing::ElementsAre(::testing::Pair("a/x.bin", 12 * kMiB),
                                                      ::testing::Pair("c/part.bin", 6 * kMiB),
                                                      ::testing::Pair("b/own.bin", kMiB)));
        };
        setCacheMinEntries(1);
        for (int run = 0; run < 3; ++run) {
            SCOPED_TRACE("run " + std::to_string(run));
            clearCache();
            ScanOutcome cold = scan(root);
            ASSERT_FALSE(cold.err) << cold.err->message;
            check(cold.result, "cold");
            for (const char* folder : {"a", "b", "c"})
                EXPECT_TRUE(loadCacheFromDisk((root / folder).string())) << folder;
            ScanOutcome cached = scan(root);
            ASSERT_FALSE(cached.err) << cached.err->message;
            check(cached.result, "cached");
            // `b` changed: measured anew beside `a` and `c` from the cache.
            fs::last_write_time(root / "b",
                                fs::last_write_time(root / "b") + std::chrono::seconds(2));
            ScanOutcome mixed = scan(root);
            ASSERT_FALSE(mixed.err) << mixed.err->message;
            check(mixed.result, "b measured anew");

            clearCache();
            std::optional<ScanResult> done = liveScanResult(root);
            ASSERT_TRUE(done);
            check(*done, "live scan");
        }
    }
}

TEST_F(FolderScan, SharedDataIsCreditedInWalkOrderOnXfs) {
    platform::testing::XfsLoopMount xfs;
    if (!xfs.mounted())
        GTEST_SKIP() << xfs.skipReason();
    expectSharedDataSplitInWalkOrder(xfs.root());
}

TEST_F(FolderScan, SharedDataIsCreditedInWalkOrderOnBtrfs) {
    platform::testing::BtrfsLoopMount btrfs;
    if (!btrfs.mounted())
        GTEST_SKIP() << btrfs.skipReason();
    expectSharedDataSplitInWalkOrder(btrfs.root());
}

TEST_F(FolderScan, EmptyFolderAndTopNAndLargeFileTies) {
    fs::create_directories(tmp.path() / "empty");
    ScanOutcome empty = scan(tmp.path() / "empty");
    ASSERT_FALSE(empty.err);
    ScanResult nothing;
    nothing.print = empty.result.print;  // the folder itself
    EXPECT_EQ(empty.result, nothing);
    ASSERT_TRUE(nothing.print);
    EXPECT_EQ(nothing.print->count, 1u);

    for (int i = 0; i < 31; ++i)
        writeBytes(tmp.path() / "many" / ("f" + std::to_string(100 + i)), 8192 * (i % 2 + 1));
    ScanOutcome top = scan(tmp.path() / "many", 30);
    ASSERT_FALSE(top.err);
    ASSERT_EQ(top.result.Entries.size(), 30u);
    // Fifteen small ones tie; the one with the greatest path is dropped.
    EXPECT_EQ(find(top.result, "f130"), nullptr);
    EXPECT_NE(find(top.result, "f128"), nullptr);

    for (int i = 0; i < 25; ++i)
        writeBytes(tmp.path() / "ties" / ("v" + std::to_string(10 + i) + ".bin"), 1048576);
    ScanOutcome ties = scan(tmp.path() / "ties");
    ASSERT_EQ(ties.result.LargeFiles.size(), 20u);
    EXPECT_EQ(ties.result.LargeFiles.front().Name, "v10.bin");
    EXPECT_EQ(ties.result.LargeFiles.back().Name, "v29.bin");
}

TEST_F(FolderScan, BigSubfoldersAreCachedUnlessTheScanWasCancelled) {
    for (int i = 0; i < 100; ++i)
        writeBytes(tmp.path() / "hundred" / std::to_string(i), 10);
    for (int i = 0; i < 99; ++i)
        writeBytes(tmp.path() / "ninetynine" / std::to_string(i), 10);
    setCacheMinEntries(101);  // the folder and its hundred files

    // A cancelled publication: the scan itself runs on, but may not leave files behind.
    ScanProgress progress;
    Context ctx = Context::background();
    ScanPublication cancelled(ctx, false);
    cancelled.cancel();
    ScanOutcome first = scanPathConcurrentWithLimiter(ctx, tmp.path().string(), progress, false, 0,
                                                      nullptr, ScanCachePolicy::use, cancelled);
    ASSERT_FALSE(first.err);
    EXPECT_EQ(cacheFiles(), 0u);

    ScanOutcome second = scan(tmp.path());
    ASSERT_FALSE(second.err);
    EXPECT_EQ(cacheFiles(), 1u);
    auto entry = loadCacheFromDisk((tmp.path() / "hundred").string());
    ASSERT_TRUE(entry);
    EXPECT_TRUE(entry->NeedsRefresh);
    EXPECT_EQ(entry->TotalFiles, 100);
    EXPECT_EQ(second.result.TotalFiles, 199);
}

// A cached folder stands in for its scan only when its shared data and its print were kept
// with it: an entry written without either is measured anew.
TEST_F(FolderScan, CachedFoldersStandInOnlyWithTheirSharedDataAndPrint) {
    writeBytes(tmp.path() / "sub/x.bin", 20000);
    const std::string sub = (tmp.path() / "sub").string();
    for (const auto& [shared, print] :
         {std::pair{false, true}, std::pair{true, false}, std::pair{true, true}}) {
        SCOPED_TRACE(std::string(shared ? "shared data" : "") + (print ? " print" : ""));
        struct stat st {};
        ASSERT_EQ(::stat(sub.c_str(), &st), 0);
        CacheEntry entry;
        entry.TotalSize = 123456789;
        entry.ModTime = modificationTime(st);
        entry.ScanTime = analyzeNow();
        if (shared)
            entry.Shared = SharedRanges{};
        if (print)
            entry.Print = scanPrintOf(Context::background(), sub);
        ASSERT_TRUE(getCacheDir());
        std::ofstream(*getCachePath(sub), std::ios::binary) << encodeCacheEntry(entry);
        ScanOutcome out = scan(tmp.path());
        ASSERT_FALSE(out.err);
        ASSERT_NE(find(out.result, "sub"), nullptr);
        EXPECT_EQ(find(out.result, "sub")->Size == 123456789, shared && print);
    }
}

// A kept measurement stands in for a folder only while nothing below changed: a file grown in
// place deep inside (no folder's time moves), a file added, removed or renamed two levels down
// (only that folder's time moves), each is measured anew; an unchanged tree takes the kept one.
TEST_F(FolderScan, AKeptSizeStandsInOnlyWhileNothingBelowChanged) {
    setCacheMinEntries(1);
    const fs::path root = tmp.path() / "root";
    const fs::path deep = root / "kept/one/two";
    struct Change {
        const char* what;
        std::function<void()> make;
    };
    const Change changes[] = {
        {"nothing", [] {}},
        {"a file grown in place",
         [&] { std::ofstream(deep / "grows.bin", std::ios::app) << std::string(50000, 'g'); }},
        {"a file added", [&] { writeBytes(deep / "new.bin", 30000); }},
        {"a file removed", [&] { fs::remove(deep / "gone.bin"); }},
        {"a file renamed", [&] { fs::rename(deep / "gone.bin", deep / "renamed.bin"); }},
        {"a file replaced by one as large",
         [&] {
             fs::remove(deep / "gone.bin");
             writeBytes(deep / "gone.bin", 20000, 'r');
         }},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        fs::remove_all(root);
        clearCache();
        writeBytes(deep / "grows.bin", 10000);
        writeBytes(deep / "gone.bin", 20000);
        writeBytes(root / "kept/top.bin", 5000);
        ASSERT_FALSE(scan(root).err);
        // The kept entry made to say something no measurement would.
        const std::string kept = (root / "kept").string();
        auto entry = loadUncheckedCacheFromDisk(kept);
        ASSERT_TRUE(entry);
        entry->TotalSize = 123456789;
        std::ofstream(*getCachePath(kept), std::ios::binary) << encodeCacheEntry(*entry);
        c.make();
        flushTree(root);
        ScanOutcome out = scan(root);
        ASSERT_FALSE(out.err);
        const DirEntry* row = find(out.result, "kept");
        ASSERT_NE(row, nullptr);
        if (std::string(c.what) == "nothing") {
            EXPECT_EQ(row->Size, 123456789);
        } else {
            ScanOutcome truth = scan(root / "kept");
            ASSERT_FALSE(truth.err);
            EXPECT_EQ(row->Size, truth.result.TotalSize);
            EXPECT_EQ(row->Size, fileBytes(root / "kept"));
        }
    }
}

// A walk of a folder gives the print its scan gives, whatever the folder holds: links, a link to
// a folder, a folder measured whole, names scans leave out, an empty folder.
TEST_F(FolderScan, AWalkGivesThePrintOfTheScan) {
    buildMixedTree(tmp.path());
    writeBytes(tmp.path() / "docs/Colima/vm.img", 4096);  // left out of every scan
    const auto walked = scanPrintOf(Context::background(), tmp.path().string());
    ScanOutcome out = scan(tmp.path());
    ASSERT_FALSE(out.err);
    ASSERT_TRUE(walked);
    EXPECT_EQ(out.result.print, walked);
    std::optional<ScanResult> live = liveScanResult(tmp.path());
    ASSERT_TRUE(live);
    EXPECT_EQ(live->print, walked);
    // Something changed below gives another print.
    std::ofstream(tmp.path() / "docs/notes/n1.txt", std::ios::app) << "more";
    EXPECT_NE(scanPrintOf(Context::background(), tmp.path().string()), walked);
}

// A size the overview stored never stands in for a folder a scan lists: the home folder's own
// "Library" is measured like any other folder.
TEST_F(FolderScan, AStoredOverviewSizeNeverStandsInForAListedFolder) {
    writeBytes(home.path() / "Library/x.bin", 50000);
    writeBytes(home.path() / "file.bin", 5000);
    flushTree(home.path());
    std::string library = (home.path() / "Library").string();
    ASSERT_FALSE(storeOverviewMeasurement(library, 123456789, true));
    ScanOutcome out = scan(home.path());
    ASSERT_FALSE(out.err);
    const DirEntry* lib = find(out.result, "Library");
    ASSERT_NE(lib, nullptr);
    EXPECT_EQ(lib->Size, fileBytes(home.path() / "Library"));
    EXPECT_EQ(lib->State, ScanState::complete);
}

TEST_F(FolderScan, CancelledScanReturnsItsError) {
    buildMixedTree(tmp.path());
    Context ctx = Context::background().withCancel();
    ctx.cancel();
    ScanOutcome out = scan(tmp.path());
    ScanProgress progress;
    ScanOutcome stopped =
        scanPathConcurrentWithOptions(ctx, tmp.path().string(), progress, false, 0);
    ASSERT_TRUE(stopped.err);
    EXPECT_TRUE(isCancellation(stopped.err));
    EXPECT_EQ(stopped.result, ScanResult{});
    EXPECT_FALSE(out.err);
}

}  // namespace
}  // namespace tovra::analyze
