/*
 * Checks the small pieces a disk scan is assembled from: state texts, the choice of which failure
 * to report, file sizes, hard-link counting, publishing after a cancel, permits and the
 * largest-files list. Each test builds its own objects, so they can run in any order. The
 * hard-link test alone touches real files; the rest work on values made in memory.
 */
#include "engine/analyze/ScanRecords.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "engine/analyze/FileRules.h"
#include "engine/analyze/ScanLimiter.h"
#include "engine/analyze/tests/Fixtures.h"

namespace tovra::analyze {
namespace {

TEST(ScanRecords, StateTextsAndFlags) {
    EXPECT_EQ(*scanStateText(std::uint8_t{1}), "partial");
    auto bad = scanStateText(std::uint8_t{3});
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message, "invalid scan state: 3");
    EXPECT_EQ(scanStateText(static_cast<ScanState>(7)), "unknown");

    DirEntry e{ScanState::complete, "x", "/x", 0, true, std::nullopt, false};
    EXPECT_TRUE(e.hiddenWhenEmpty());
    e.IsMount = true;
    EXPECT_FALSE(e.hiddenWhenEmpty());

    ScanResult r;
    r.State = ScanState::partial;
    EXPECT_TRUE(r.persistable());
    // The transient flag blocks saving only while the state is partial: the same flag on a
    // complete result leaves it persistable.
    r.transientFailure = true;
    EXPECT_FALSE(r.persistable());
    r.State = ScanState::complete;
    EXPECT_TRUE(r.persistable());

    EXPECT_TRUE(isPermissionFailure(wrapError("du incomplete", systemError(EPERM, "x"))));
    EXPECT_FALSE(isPermissionFailure(systemError(ENOENT, "x")));

    // A permission error is held only until another kind arrives: EACCES gives way to EIO, and the
    // later ENOENT does not displace EIO.
    ScanFailures f;
    f.record(systemError(EACCES, "denied"));
    EXPECT_EQ(f.err()->code, EACCES);
    f.record(systemError(EIO, "io"));
    f.record(systemError(ENOENT, "later"));
    EXPECT_EQ(f.err()->code, EIO);
}

TEST(ScanRecords, AllocatedSizeNeverExceedsLength) {
    struct stat st {};
    st.st_size = 10000;
    // Blocks are 512 bytes: 16 make 8192, less than the length, so the allocation counts; 24 make
    // 12288, so the length of 10000 caps it.
    st.st_blocks = 16;
    EXPECT_EQ(getActualFileSize(st), 8192);
    st.st_blocks = 24;
    EXPECT_EQ(getActualFileSize(st), 10000);
}

TEST(ScanRecords, HardLinksCountOnceThroughOneLimiter) {
    base::TempDir tmp;
    testing::writeBytes(tmp.path() / "a", 5000);
    std::filesystem::create_hard_link(tmp.path() / "a", tmp.path() / "b");
    auto dir = Dir::open(tmp.path().string());
    ASSERT_TRUE(dir);
    auto a = dir->stat("a");
    auto b = dir->stat("b");
    // The limiter remembers files already counted, so the call order decides which name carries
    // the size. Without a limiter the second name gets its full size again.
    ScanLimiter limiter(0);
    Countable first = countableFileSize(dir->fd(), "a", *a, &limiter);
    Countable second = countableFileSize(dir->fd(), "b", *b, &limiter);
    EXPECT_GT(first.size, 0);
    EXPECT_FALSE(first.deduped);
    EXPECT_EQ(second.size, 0);
    EXPECT_TRUE(second.deduped);
    EXPECT_EQ(countableFileSize(dir->fd(), "b", *b, nullptr).size, first.size);
}

TEST(ScanRecords, PublicationRefusesWorkAfterCancel) {
    Context ctx = Context::background().withCancel();
    ScanPublication pub(ctx, true);
    int runs = 0;
    EXPECT_FALSE(pub.commit([&]() -> Err {
        ++runs;
        return std::nullopt;
    }));
    pub.cancel();
    pub.cancel();
    Err refused = pub.commit([&]() -> Err {
        ++runs;
        return std::nullopt;
    });
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->kind, Error::Kind::cancelled);
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(ctx.ended());
}

TEST(ScanRecords, PermitWaitEndsWithTheContextWithoutTakingASlot) {
    Semaphore sem(1);
    // The only slot is taken first, so the wait can end only by its 30 ms deadline.
    ASSERT_TRUE(sem.tryAcquire());
    Context ctx = Context::background().withTimeout(std::chrono::milliseconds(30));
    Err err = sem.acquire(ctx);
    ASSERT_TRUE(err);
    EXPECT_EQ(err->kind, Error::Kind::deadline);
    EXPECT_EQ(sem.inUse(), 1u);
    sem.release();
    EXPECT_FALSE(sem.acquire(Context::background()));
}

TEST(ScanRecords, TopNKeepsTheFirstInSizeOrder) {
    TopN<FileEntry> top(2);
    // Equal sizes are ranked by path, not by arrival: /a and /b stay, /c drops out.
    top.push({"a", "/b", 5});
    top.push({"b", "/a", 5});
    top.push({"c", "/c", 5});
    top.push({"d", "/d", 1});
    auto kept = top.takeLargestFirst();
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].Path, "/a");
    EXPECT_EQ(kept[1].Path, "/b");
}

}  // namespace
}  // namespace tovra::analyze
