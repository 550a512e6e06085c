#include "engine/analyze/FileCounter.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>

#include "base/Fd.h"
#include "engine/analyze/tests/Fixtures.h"
#include "platform/tests/LoopMount.h"
#include "platform/tests/ThreadSetUp.h"

namespace tovra::analyze {
namespace {

using namespace testing;
constexpr std::int64_t kMiB = 1 << 20;

// A folder's files counted in batches come out as counted one by one, whichever way the batch
// is read: the first file in walk order is credited with shared data, the others with what
// they hold alone (or, for a caller that settles shared data itself, handed their shared data),
// and a file that cannot be read counts its own blocks.
TEST(FileCounter, CountsAsFileByFile) {
    platform::testing::XfsLoopMount xfs;
    if (!xfs.mounted())
        GTEST_SKIP() << xfs.skipReason();
    const fs::path dir = xfs.root() / "d";
    fs::create_directory(dir);
    base::UniqueFd dirFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    writeBytes(dir / "a-original", kMiB, 'o');
    writeBytes(dir / "e-empty", 0);
    writeBytes(dir / "f-small", 100);
    flushTree(dir);
    auto clone = [&](const char* to) {
        base::UniqueFd src(::openat(dirFd.get(), "a-original", O_RDONLY | O_CLOEXEC));
        base::UniqueFd dst(::openat(dirFd.get(), to, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
        ASSERT_EQ(::ioctl(dst.get(), FICLONE, src.get()), 0) << to;
    };
    auto rewriteSecondHalf = [&](const char* name, bool writeBack) {
        base::UniqueFd fd(::openat(dirFd.get(), name, O_WRONLY | O_CLOEXEC));
        const std::string half(kMiB / 2, 'r');
        ASSERT_EQ(::pwrite(fd.get(), half.data(), half.size(), kMiB / 2), ssize_t(half.size()));
        if (writeBack)
            ::fsync(fd.get());
    };
    for (const char* name :
         {"b-clone", "c-rewritten", "d-fresh", "g-unreadable", "h-vanished", "i-link"})
        clone(name);
    rewriteSecondHalf("c-rewritten", true);
    rewriteSecondHalf("d-fresh", false);  // not written back yet: still maps the shared blocks
    ::chmod((dir / "g-unreadable").c_str(), 0);
    fs::create_hard_link(dir / "i-link", dir / "j-link");

    struct Row {
        const char* name;
        std::int64_t counted;  // once settled in walk order, either way of settling
        std::int64_t shared;   // the shared data a caller that settles it is handed
    };
    const Row rows[] = {
        {"a-original", kMiB, kMiB},
        {"b-clone", 0, kMiB},
        {"c-rewritten", kMiB / 2, kMiB / 2},
        {"d-fresh", kMiB / 2, kMiB / 2},
        {"e-empty", 0, 0},
        {"f-small", 100, 0},
        {"g-unreadable", kMiB, 0},
        {"h-vanished", kMiB, 0},
        {"i-link", 0, kMiB},
        // The second link hands over the same data as the first, so it adds nothing either.
        {"j-link", 0, kMiB},
    };
    std::vector<struct stat> stats;
    for (const Row& row : rows) {
        struct stat st {};
        ASSERT_EQ(::fstatat(dirFd.get(), row.name, &st, AT_SYMLINK_NOFOLLOW), 0) << row.name;
        stats.push_back(st);
    }
    fs::remove(dir / "h-vanished");  // listed, then gone before its extents are read

    platform::RingExtentMaps ring;
    platform::PlainExtentMaps plain;
    platform::testing::onOwnThread(
        [] { ASSERT_TRUE(platform::testing::dropToNobody()); },
        [&] {
            for (LinkCount links : {LinkCount::byCaller, LinkCount::oncePerLimiter}) {
                for (platform::ExtentMaps* maps : {static_cast<platform::ExtentMaps*>(&ring),
                                                   static_cast<platform::ExtentMaps*>(&plain)}) {
                    SCOPED_TRACE(
                        ::testing::Message()
                        << (links == LinkCount::byCaller ? "by caller" : "once per limiter")
                        << (maps == &ring ? ", batched" : ", file by file"));
                    ScanLimiter batchLimiter(1), singleLimiter(1);
                    std::vector<std::string> order;
                    std::map<std::string, Countable> counted;
                    FileCounter counter(
                        dirFd.get(), &batchLimiter, links,
                        [&](const std::string& name, const struct stat&, Countable c) {
                            order.push_back(name);
                            counted[name] = c;
                        },
                        *maps);
                    for (std::size_t i = 0; i < std::size(rows); ++i)
                        counter.add(rows[i].name, stats[i]);
                    counter.finish();
                    ASSERT_EQ(order.size(), std::size(rows));
                    RangeLedger ledger;
                    for (std::size_t i = 0; i < std::size(rows); ++i) {
                        SCOPED_TRACE(rows[i].name);
                        const Countable single = countableFileSize(dirFd.get(), rows[i].name,
                                                                   stats[i], &singleLimiter, links);
                        const Countable& batched = counted[rows[i].name];
                        EXPECT_EQ(batched.size, single.size);
                        EXPECT_EQ(batched.deduped, single.deduped);
                        EXPECT_EQ(batched.shared, single.shared);
                        std::int64_t settled = single.size;
                        if (links == LinkCount::byCaller) {
                            EXPECT_EQ(std::int64_t(bytesOf(single.shared)), rows[i].shared);
                            settled -= std::int64_t(ledger.claim(single.shared));
                        } else {
                            EXPECT_TRUE(single.shared.empty());
                        }
                        EXPECT_EQ(settled, rows[i].counted);
                    }
                }
            }
        });
}

}  // namespace
}  // namespace tovra::analyze
