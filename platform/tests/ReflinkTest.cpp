#include "platform/Reflink.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

#include "base/tests/TempDir.h"
#include "platform/tests/XfsLoopMount.h"

namespace tovra::platform {
namespace {
namespace fs = std::filesystem;
using base::readFile;
using base::writeFile;

struct Fd {
    int fd;
    explicit Fd(int f) : fd(f) {}
    ~Fd() {
        if (fd >= 0)
            ::close(fd);
    }
};

bool firstExtentShared(int fd) {
    alignas(struct fiemap) char buf[sizeof(struct fiemap) + sizeof(struct fiemap_extent)] = {};
    auto* map = reinterpret_cast<struct fiemap*>(buf);
    map->fm_length = ~0ULL;
    map->fm_flags = FIEMAP_FLAG_SYNC;
    map->fm_extent_count = 1;
    return ::ioctl(fd, FS_IOC_FIEMAP, map) == 0 && map->fm_mapped_extents == 1 &&
           (map->fm_extents[0].fe_flags & FIEMAP_EXTENT_SHARED) != 0;
}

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
    Fd folder(::open(dir.c_str(), O_RDONLY | O_DIRECTORY));
    EXPECT_TRUE(reflinks.volumeCanClone(folder.fd));

    Fd src(::open((dir / "a").c_str(), O_RDONLY));
    Fd dst(::open((dir / "b").c_str(), O_RDWR | O_CREAT | O_EXCL, 0600));
    ASSERT_FALSE(reflinks.clone(src.fd, dst.fd));
    EXPECT_EQ(readFile(dir / "b"), readFile(dir / "a"));
    EXPECT_TRUE(firstExtentShared(dst.fd)) << "the clone must share blocks, not copy them";
    // The probe leaves nothing behind in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);
}

TEST_F(ReflinkXfsTest, AFolderThatTakesNoProbeSaysNothingAboutItsVolume) {
    const fs::path locked = xfs->root() / "locked";
    fs::create_directory(locked);
    Fd lockedFd(::open(locked.c_str(), O_RDONLY | O_DIRECTORY));
    int flags = FS_IMMUTABLE_FL;
    ASSERT_EQ(::ioctl(lockedFd.fd, FS_IOC_SETFLAGS, &flags), 0);
    LinuxReflinks reflinks;
    EXPECT_FALSE(reflinks.volumeCanClone(lockedFd.fd));
    Fd folder(::open(xfs->root().c_str(), O_RDONLY | O_DIRECTORY));
    EXPECT_TRUE(reflinks.volumeCanClone(folder.fd));
    flags = 0;
    ::ioctl(lockedFd.fd, FS_IOC_SETFLAGS, &flags);
    fs::remove(locked);
}

TEST(ReflinkTest, XfsMadeWithoutReflinksIsFoundOutByTheProbe) {
    testing::XfsLoopMount plain(/*reflinks=*/false);
    if (!plain.mounted())
        GTEST_SKIP() << plain.skipReason();
    LinuxReflinks reflinks;
    Fd folder(::open(plain.root().c_str(), O_RDONLY | O_DIRECTORY));
    EXPECT_FALSE(reflinks.volumeCanClone(folder.fd));
}

TEST(ReflinkTest, AVolumeWithoutReflinksRefusesInsteadOfCopying) {
    base::TempDir tmp;
    writeFile(tmp.path() / "a", "data");
    LinuxReflinks reflinks;
    Fd folder(::open(tmp.path().c_str(), O_RDONLY | O_DIRECTORY));
    Fd src(::open((tmp.path() / "a").c_str(), O_RDONLY));
    Fd dst(::open((tmp.path() / "b").c_str(), O_RDWR | O_CREAT | O_EXCL, 0600));
    if (reflinks.volumeCanClone(folder.fd))
        GTEST_SKIP() << "the temporary folder can clone";
    EXPECT_TRUE(reflinks.clone(src.fd, dst.fd));
    EXPECT_EQ(fs::file_size(tmp.path() / "b"), 0u);
}

TEST(ReflinkTest, SimulatedClonesOnlyOnTheDevicesNamed) {
    base::TempDir tmp;
    writeFile(tmp.path() / "a", "data");
    struct stat st {};
    ASSERT_EQ(::stat(tmp.path().c_str(), &st), 0);
    Fd folder(::open(tmp.path().c_str(), O_RDONLY | O_DIRECTORY));
    Fd src(::open((tmp.path() / "a").c_str(), O_RDONLY));
    Fd dst(::open((tmp.path() / "b").c_str(), O_RDWR | O_CREAT | O_EXCL, 0600));

    SimulatedReflinks none({});
    EXPECT_FALSE(none.volumeCanClone(folder.fd));
    EXPECT_TRUE(none.clone(src.fd, dst.fd));

    SimulatedReflinks here({st.st_dev});
    EXPECT_TRUE(here.volumeCanClone(folder.fd));
    EXPECT_FALSE(here.clone(src.fd, dst.fd));
    EXPECT_EQ(readFile(tmp.path() / "b"), "data");
}

TEST(ReflinkTest, ExchangeSwapsTwoEntriesAtomically) {
    base::TempDir tmp;
    fs::create_directory(tmp.path() / "sub");
    writeFile(tmp.path() / "x", "one");
    writeFile(tmp.path() / "sub" / "y", "two");
    Fd a(::open(tmp.path().c_str(), O_RDONLY | O_DIRECTORY));
    Fd b(::open((tmp.path() / "sub").c_str(), O_RDONLY | O_DIRECTORY));
    ASSERT_FALSE(exchangeEntries(a.fd, "x", b.fd, "y"));
    EXPECT_EQ(readFile(tmp.path() / "x"), "two");
    EXPECT_EQ(readFile(tmp.path() / "sub" / "y"), "one");
    EXPECT_TRUE(exchangeEntries(a.fd, "x", b.fd, "missing"));
}

TEST(ReflinkTest, AttributesAndAccessListsCarryOverAndOldOnesGo) {
    base::TempDir tmp;
    writeFile(tmp.path() / "from", "");
    writeFile(tmp.path() / "to", "");
    Fd from(::open((tmp.path() / "from").c_str(), O_RDONLY));
    Fd to(::open((tmp.path() / "to").c_str(), O_RDONLY));
    if (::fsetxattr(from.fd, "user.colour", "blue", 4, 0) != 0) {
        GTEST_SKIP() << "no user attributes here: " << std::strerror(errno);
    }
    ASSERT_EQ(::fsetxattr(to.fd, "user.stale", "x", 1, 0), 0);
    // An access list granting user 1234 read access (the kernel's binary ACL form).
    const std::uint32_t acl[] = {2,          0x00060001, 0xffffffff, 0x00040002,
                                 1234,       0x00040004, 0xffffffff, 0x00040010,
                                 0xffffffff, 0x00000020, 0xffffffff};
    bool withAcl = ::fsetxattr(from.fd, "system.posix_acl_access", acl, sizeof acl, 0) == 0;

    removeAllXattrs(to.fd);
    ASSERT_FALSE(copyXattrs(from.fd, to.fd));
    char value[64] = {};
    EXPECT_EQ(::fgetxattr(to.fd, "user.colour", value, sizeof value), 4);
    EXPECT_STREQ(value, "blue");
    EXPECT_LT(::fgetxattr(to.fd, "user.stale", value, sizeof value), 0);
    if (withAcl) {
        std::uint32_t copied[16] = {};
        EXPECT_EQ(::fgetxattr(to.fd, "system.posix_acl_access", copied, sizeof copied),
                  static_cast<ssize_t>(sizeof acl));
        EXPECT_EQ(std::memcmp(copied, acl, sizeof acl), 0);
    }
}

TEST(ReflinkTest, InodeFlagsRoundTrip) {
    base::TempDir tmp;
    writeFile(tmp.path() / "f", "x");
    Fd fd(::open((tmp.path() / "f").c_str(), O_RDONLY));
    auto flags = inodeFlags(fd.fd);
    if (!flags)
        GTEST_SKIP() << "no inode flags on this file system";
    ASSERT_FALSE(setInodeFlags(fd.fd, *flags | FS_NODUMP_FL));
    EXPECT_TRUE(*inodeFlags(fd.fd) & FS_NODUMP_FL);
}

}  // namespace
}  // namespace tovra::platform
