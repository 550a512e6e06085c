/*
 * Checks how block counts from statvfs become used bytes, available bytes and a percentage in use.
 * Made-up counts go through diskSpaceOf() for the arithmetic and through freeing() for a forecast.
 * A real ext4 image is then read with readDiskSpace() and compared with what df prints for the
 * same mount. That last test skips where the image cannot be mounted.
 */
#include "platform/DiskSpace.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "base/Process.h"
#include "platform/tests/LoopMount.h"

namespace tovra::platform {
namespace {

// bfree counts the blocks root keeps for itself, bavail leaves them out. The block size is fixed
// at 4096 so that a zero frsize has something to fall back on.
struct statvfs fakeVfs(unsigned long frsize, fsblkcnt_t blocks, fsblkcnt_t bfree,
                       fsblkcnt_t bavail) {
    struct statvfs v {};
    v.f_frsize = frsize;
    v.f_bsize = 4096;
    v.f_blocks = blocks;
    v.f_bfree = bfree;
    v.f_bavail = bavail;
    return v;
}

TEST(DiskSpace, CountsInUseAsDfDoesLeavingRootsReserveOut) {
    struct Case {
        const char* what;
        struct statvfs vfs;
        std::uint64_t used, available;
        std::optional<int> percent;
    };
    // The percentage is used ÷ (used + available), rounded up, with the reserve in neither term.
    // In the second row 600 of 1000 blocks are used and 350 available: 600 ÷ 950 is 63.2 %, so 64.
    const Case cases[] = {
        // The machine of the report: 270.55 GB, 61.6 GB available, a 170 GB reserve.
        {"large reserve", fakeVfs(1000, 270'550'000, 227'750'000, 61'600'000), 42'800'000'000,
         61'600'000'000, 41},
        {"usual 5 % reserve", fakeVfs(4096, 1000, 400, 350), 600 * 4096, 350 * 4096, 64},
        {"a byte over a whole percent rounds up", fakeVfs(1, 10000, 5999, 5999), 4001, 5999, 41},
        {"exact percent stays", fakeVfs(1, 100, 59, 59), 41, 59, 41},
        {"reserve alone left: full", fakeVfs(1, 100, 5, 0), 95, 0, 100},
        {"empty", fakeVfs(1, 100, 100, 95), 0, 95, 0},
        {"nothing at all", fakeVfs(1, 0, 0, 0), 0, 0, std::nullopt},
        {"no fragment size: block size counts", fakeVfs(0, 10, 5, 5), 5 * 4096, 5 * 4096, 50},
        {"free over total (a racing file system)", fakeVfs(1, 100, 150, 150), 0, 100, 0},
    };
    for (const Case& c : cases) {
        const DiskSpace s = diskSpaceOf(c.vfs);
        EXPECT_EQ(s.used(), c.used) << c.what;
        EXPECT_EQ(s.available, c.available) << c.what;
        EXPECT_EQ(s.inUsePercent(), c.percent) << c.what;
    }
}

TEST(DiskSpace, FreeingMovesBytesFromUsedToAvailable) {
    const DiskSpace s = diskSpaceOf(fakeVfs(1, 1000, 300, 200));  // 700 used, 100 reserved
    // 700 ÷ (700 + 200) is 77.8 %, rounded up.
    EXPECT_EQ(s.inUsePercent(), 78);
    const DiskSpace after = s.freeing(300);
    EXPECT_EQ(after.used(), 400u);
    EXPECT_EQ(after.available, 500u);
    EXPECT_EQ(after.total, 1000u);
    // The 100 reserved bytes stay out of both terms: 400 ÷ (400 + 500) is 44.4 %, so 45.
    EXPECT_EQ(after.inUsePercent(), 45);
    EXPECT_EQ(s.freeing(5000).inUsePercent(), 0) << "more than is used frees what is used";
    EXPECT_DOUBLE_EQ(s.inUseShare(), 700.0 / 900.0);
}

TEST(DiskSpace, RealExt4WithAHalfReserveReadsAsDfReadsIt) {
    testing::Ext4LoopMount fs(50);
    if (!fs.mounted())
        GTEST_SKIP() << fs.skipReason();
    {
        // A third of the size in a file, so that the share in use is far from used ÷ total.
        const int fd = ::open((fs.root() / "data").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        const std::string block(1 << 20, 'x');
        for (int i = 0; i < 20; ++i)
            ASSERT_EQ(::write(fd, block.data(), block.size()), ssize_t(block.size()));
        // Settles block allocation before the two readings below, which must agree to the byte.
        ASSERT_EQ(::fsync(fd), 0);
        ::close(fd);
    }
    const auto s = readDiskSpace(fs.root());
    ASSERT_TRUE(s);
    EXPECT_LT(s->available * 2, s->free + s->used()) << "half the blocks are root's";
    EXPECT_GT(*s->inUsePercent(), 60) << "used ÷ total would say about a third";
    base::RunOptions df;
    // Without -B1 df would print rounded larger units, and exact equality could not hold.
    df.spawn.argv = {"df", "-B1", "--output=used,avail,pcent", fs.root().string()};
    auto out = base::runProcess(df);
    ASSERT_TRUE(out && out->status.success());
    unsigned long long used = 0, avail = 0;
    int pct = -1;
    // Drops df's heading line.
    const auto line = out->out.substr(out->out.find('\n') + 1);
    ASSERT_EQ(std::sscanf(line.c_str(), "%llu %llu %d%%", &used, &avail, &pct), 3) << out->out;
    EXPECT_EQ(s->used(), used);
    EXPECT_EQ(s->available, avail);
    EXPECT_EQ(s->inUsePercent(), pct);
    EXPECT_FALSE(readDiskSpace(fs.root() / "not-there"));
}

}  // namespace
}  // namespace tovra::platform
