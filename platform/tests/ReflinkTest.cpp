/*
 * Checks block-sharing clones, the probe that tells whether a volume can make them, and the
 * helpers that swap entries and carry attributes and inode flags over, against real files. Tests
 * that need true sharing run on loop-mounted XFS volumes, one shared by the ReflinkXfsTest suite
 * and others made inside single tests; the rest use a temporary folder and skip where it lacks
 * what they need. The clone, exchange, copy and flag-setting calls return a value that is true on
 * failure, so ASSERT_FALSE on them demands success, while volumeCanClone and volumeSharesExtents
 * answer yes with true.
 */
#include "platform/Reflink.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

#include "base/Fd.h"
#include "base/tests/TempDir.h"
#include "platform/tests/LoopMount.h"

namespace tovra::platform {
namespace {
namespace fs = std::filesystem;
using base::readFile;
using base::writeFile;

// Asks the kernel for the file's extent map with room for a single extent, and reads the shared
// flag of that one. A failed ioctl and a file with no extents both give false, so only a positive
// answer proves anything.
bool firstExtentShared(int fd) {
    alignas(struct fiemap) char buf[sizeof(struct fiemap) + sizeof(struct fiemap_extent)] = {};
    auto* map = reinterpret_cast<struct fiemap*>(buf);
    map->fm_length = ~0ULL;
    // Data just written may have no place on disk yet; the sync makes the kernel write it out
    // first, so the map shows real extents.
    map->fm_flags = FIEMAP_FLAG_SYNC;
    map->fm_extent_count = 1;
    return ::ioctl(fd, FS_IOC_FIEMAP, map) == 0 && map->fm_mapped_extents == 1 &&
           (map->fm_extents[0].fe_flags & FIEMAP_EXTENT_SHARED) != 0;
}

// One mount serves the whole suite, as making the image and mounting it is slow. Files left by one
// test are therefore seen by the next, and a failed mount skips the tests one by one in SetUp.
class ReflinkXfsTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { xfs = std::make_unique<testing::XfsLoopMount>(); }
    static void TearDownTestSuite() { xfs.reset(); }
    void SetUp() override {
        if (!xfs->mounted())
            GTEST_SKIP() << xfs->skipReason();
    }
    static std::unique_ptr<testing::XfsLoopMount> xfs;
};
std::unique_ptr<testing::XfsLoopMount> ReflinkXfsTest::xfs;

TEST_F(ReflinkXfsTest, ClonesShareBlocksOnAReflinkVolume) {
    const fs::path dir = xfs->root();
    writeFile(dir / "a", std::string(256 * 1024, 'q'));
    LinuxReflinks reflinks;
    base::UniqueFd folder(::open(dir.c_str(), O_RDONLY | O_DIRECTORY));
    EXPECT_TRUE(reflinks.volumeCanClone(folder.get()));

    base::UniqueFd src(::open((dir / "a").c_str(), O_RDONLY));
    base::UniqueFd dst(::open((dir / "b").c_str(), O_RDWR | O_CREAT | O_EXCL, 0600));
    ASSERT_FALSE(reflinks.clone(src.get(), dst.get()));
    EXPECT_EQ(readFile(dir / "b"), readFile(dir / "a"));
    // Equal contents would also follow from a plain copy; only the extent flag tells the two
    // apart. The count of 2 below stands for "a" and "b", so it needs the other test of this suite
    // to leave the shared root as it found it.
    EXPECT_TRUE(firstExtentShared(dst.get())) << "the clone must share blocks, not copy them";
    // The probe leaves nothing behind in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);
}

TEST_F(ReflinkXfsTest, AFolderThatTakesNoProbeSaysNothingAboutItsVolume) {
    const fs::path locked = xfs->root() / "locked";
    fs::create_directory(locked);
    base::UniqueFd lockedFd(::open(locked.c_str(), O_RDONLY | O_DIRECTORY));
    // An immutable folder takes no new entries, even from root, so a probe that has to create
    // files there fails for a reason that has nothing to do with the volume.
    int flags = FS_IMMUTABLE_FL;
    ASSERT_EQ(::ioctl(lockedFd.get(), FS_IOC_SETFLAGS, &flags), 0);
    LinuxReflinks reflinks;
    EXPECT_FALSE(reflinks.volumeCanClone(lockedFd.get()));
    // The root lies on the same volume and the same object is asked again: had the failure in the
    // locked folder been kept as the volume's answer, this would be false.
    base::UniqueFd folder(::open(xfs->root().c_str(), O_RDONLY | O_DIRECTORY));
    EXPECT_TRUE(reflinks.volumeCanClone(folder.get()));
    // The flag has to go first, since an immutable folder cannot be removed, and the folder must
    // go because the mount is shared.
    flags = 0;
    ::ioctl(lockedFd.get(), FS_IOC_SETFLAGS, &flags);
    fs::remove(locked);
}

// Being XFS is not enough to clone: reflink support is chosen when the volume is made, so the
// answer has to come from the volume itself.
TEST(ReflinkTest, XfsMadeWithoutReflinksIsFoundOutByTheProbe) {
    testing::XfsLoopMount plain(/*reflinks=*/false);
    if (!plain.mounted())
        GTEST_SKIP() << plain.skipReason();
    LinuxReflinks reflinks;
    base::UniqueFd folder(::open(plain.root().c_str(), O_RDONLY | O_DIRECTORY));
    EXPECT_FALSE(reflinks.volumeCanClone(folder.get()));
}

TEST(ReflinkTest, OnlyVolumesMadeToShareBlocksCanHoldSharedExtents) {
    testing::XfsLoopMount shared(/*reflinks=*/true), plain(/*reflinks=*/false);
    // Both reasons are printed because either mount may have failed; the one that worked adds an
    // empty string.
    if (!shared.mounted() || !plain.mounted())
        GTEST_SKIP() << shared.skipReason() << plain.skipReason();
    auto sharesExtents = [](const fs::path& dir) {
        base::UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY));
        return volumeSharesExtents(fd.get());
    };
    EXPECT_TRUE(sharesExtents(shared.root()));
    EXPECT_FALSE(sharesExtents(plain.root()));
    base::TempDir tmp;  // not XFS or btrfs here, or the answer is theirs
    struct statfs st {};
    ASSERT_EQ(::statfs(tmp.path().c_str(), &st), 0);
    // Only other file system types must answer no here; on XFS or btrfs the right answer depends
    // on the volume, so nothing is checked.
    if (st.f_type != XFS_SUPER_MAGIC && st.f_type != BTRFS_SUPER_MAGIC)
        EXPECT_FALSE(sharesExtents(tmp.path()));
}

TEST(ReflinkTest, AVolumeWithoutReflinksRefusesInsteadOfCopying) {
    base::TempDir tmp;
    writeFile(tmp.path() / "a", "data");
    LinuxReflinks reflinks;
    base::UniqueFd folder(::open(tmp.path().c_str(), O_RDONLY | O_DIRECTORY));
    base::UniqueFd src(::open((tmp.path() / "a").c_str(), O_RDONLY));
    base::UniqueFd dst(::open((tmp.path() / "b").c_str(), O_RDWR | O_CREAT | O_EXCL, 0600));
    if (reflinks.volumeCanClone(folder.get()))
        GTEST_SKIP() << "the temporary folder can clone";
    EXPECT_TRUE(reflinks.clone(src.get(), dst.get()));
    // A size of 0 shows that the refused clone did not fall back to writing the 4 bytes of "data".
    EXPECT_EQ(fs::file_size(tmp.path() / "b"), 0u);
}

TEST(ReflinkTest, SimulatedClonesOnlyOnTheDevicesNamed) {
    base::TempDir tmp;
    writeFile(tmp.path() / "a", "data");
    struct stat st {};
    ASSERT_EQ(::stat(tmp.path().c_str(), &st), 0);
    base::UniqueFd folder(::open(tmp.path().c_str(), O_RDONLY | O_DIRECTORY));
    base::UniqueFd src(::open((tmp.path() / "a").c_str(), O_RDONLY));
    base::UniqueFd dst(::open((tmp.path() / "b").c_str(), O_RDWR | O_CREAT | O_EXCL, 0600));

    // With no devices listed even the temporary folder's own is refused; listing its st_dev below
    // turns both answers round, with the same descriptors. Contents are compared rather than
    // extents, as this folder may be unable to share blocks.
    SimulatedReflinks none({});
    EXPECT_FALSE(none.volumeCanClone(folder.get()));
    EXPECT_TRUE(none.clone(src.get(), dst.get()));

    SimulatedReflinks here({st.st_dev});
    EXPECT_TRUE(here.volumeCanClone(folder.get()));
    EXPECT_FALSE(here.clone(src.get(), dst.get()));
    EXPECT_EQ(readFile(tmp.path() / "b"), "data");
}

TEST(ReflinkTest, ExchangeSwapsTwoEntriesAtomically) {
    base::TempDir tmp;
    fs::create_directory(tmp.path() / "sub");
    writeFile(tmp.path() / "x", "one");
    writeFile(tmp.path() / "sub" / "y", "two");
    base::UniqueFd a(::open(tmp.path().c_str(), O_RDONLY | O_DIRECTORY));
    base::UniqueFd b(::open((tmp.path() / "sub").c_str(), O_RDONLY | O_DIRECTORY));
    ASSERT_FALSE(exchangeEntries(a.get(), "x", b.get(), "y"));
    EXPECT_EQ(readFile(tmp.path() / "x"), "two");
    EXPECT_EQ(readFile(tmp.path() / "sub" / "y"), "one");
    // An exchange needs an entry on both sides, so a missing one is an error and not a plain
    // rename.
    EXPECT_TRUE(exchangeEntries(a.get(), "x", b.get(), "missing"));
}

TEST(ReflinkTest, AttributesAndAccessListsCarryOverAndOldOnesGo) {
    base::TempDir tmp;
    writeFile(tmp.path() / "from", "");
    writeFile(tmp.path() / "to", "");
    base::UniqueFd from(::open((tmp.path() / "from").c_str(), O_RDONLY));
    base::UniqueFd to(::open((tmp.path() / "to").c_str(), O_RDONLY));
    if (::fsetxattr(from.get(), "user.colour", "blue", 4, 0) != 0) {
        GTEST_SKIP() << "no user attributes here: " << std::strerror(errno);
    }
    ASSERT_EQ(::fsetxattr(to.get(), "user.stale", "x", 1, 0), 0);
    // An access list granting user 1234 read access (the kernel's binary ACL form).
    const std::uint32_t acl[] = {2,          0x00060001, 0xffffffff, 0x00040002,
                                 1234,       0x00040004, 0xffffffff, 0x00040010,
                                 0xffffffff, 0x00000020, 0xffffffff};
    bool withAcl = ::fsetxattr(from.get(), "system.posix_acl_access", acl, sizeof acl, 0) == 0;

    // Removal comes before the copy: the other way round it would wipe the attributes just copied.
    // "user.stale" exists only on the target, so its absence below shows that old attributes do
    // not survive.
    removeAllXattrs(to.get());
    ASSERT_FALSE(copyXattrs(from.get(), to.get()));
    // The attribute is stored as 4 bytes without a terminating zero; the zeroed buffer supplies it
    // for the string comparison.
    char value[64] = {};
    EXPECT_EQ(::fgetxattr(to.get(), "user.colour", value, sizeof value), 4);
    EXPECT_STREQ(value, "blue");
    EXPECT_LT(::fgetxattr(to.get(), "user.stale", value, sizeof value), 0);
    if (withAcl) {
        // The buffer holds 64 bytes against the list's 44 (11 words of 4), so a list that came
        // back somewhat longer would show as a wrong size.
        std::uint32_t copied[16] = {};
        EXPECT_EQ(::fgetxattr(to.get(), "system.posix_acl_access", copied, sizeof copied),
                  static_cast<ssize_t>(sizeof acl));
        EXPECT_EQ(std::memcmp(copied, acl, sizeof acl), 0);
    }
}

TEST(ReflinkTest, InodeFlagsRoundTrip) {
    base::TempDir tmp;
    writeFile(tmp.path() / "f", "x");
    base::UniqueFd fd(::open((tmp.path() / "f").c_str(), O_RDONLY));
    auto flags = inodeFlags(fd.get());
    if (!flags)
        GTEST_SKIP() << "no inode flags on this file system";
    // Setting replaces the whole set of flags, so the new one is added to those just read to keep
    // the others.
    ASSERT_FALSE(setInodeFlags(fd.get(), *flags | FS_NODUMP_FL));
    EXPECT_TRUE(*inodeFlags(fd.get()) & FS_NODUMP_FL);
}

}  // namespace
}  // namespace tovra::platform
