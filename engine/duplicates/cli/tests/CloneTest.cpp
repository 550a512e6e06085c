/*
 * Runs clone_swap and clone_undo on real files in a temporary folder, with a simulated reflink
 * backend in place of the volume's own. The swap must leave a clone at the duplicate's path and
 * the former duplicate in a private folder beside it; the undo must bring that very file back. The
 * other tests check that a refusal changes no file and leaves no private folder behind. Inode
 * numbers tell a file moved back from a mere copy with equal bytes.
 */
#include "engine/duplicates/cli/Clone.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <fstream>

#include "base/tests/TempDir.h"
#include "engine/common/IsoTime.h"
#include "platform/Reflink.h"

namespace tovra::duplicates::clone {
namespace {
namespace fs = std::filesystem;
using base::readFile;
using base::writeFile;

// Looks at the path itself, not at what a link leads to. A failed lstat is recorded as a test
// failure and leaves a zeroed struct.
struct stat lstatOf(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st;
}

std::string identityOf(const fs::path& p) {
    return identity(lstatOf(p));
}

int privateFolders(const fs::path& dir) {
    int n = 0;
    for (const auto& e : fs::directory_iterator(dir)) {
        n += e.path().filename().string().starts_with(".tovra-clone-");
    }
    return n;
}

// Clones on the temporary folder's own volume, which usually has no reflinks: the simulated
// backend copies, so the swap logic runs the same everywhere.
class CloneTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = tmp.path();
        writeFile(dir / "kept.bin", "same bytes");
        writeFile(dir / "dup.bin", "same bytes");
    }
    // Only the device of the test folder is listed as able to clone, so kept.bin and dup.bin pass
    // the volume check.
    platform::SimulatedReflinks cloning() {
        return platform::SimulatedReflinks({lstatOf(dir).st_dev});
    }

    base::TempDir tmp;
    fs::path dir;
};

TEST_F(CloneTest, SwapPutsACloneWithTheDuplicatesMetadataInItsPlaceAndUndoReversesIt) {
    const fs::path dup = dir / "dup.bin";
    ::chmod(dup.c_str(), 0640);
    ASSERT_EQ(::setxattr(dup.c_str(), "user.tag", "red", 3, 0), 0);
    ASSERT_EQ(::setxattr((dir / "kept.bin").c_str(), "user.kept-only", "x", 1, 0), 0);
    // Access time first, then modification time. The nanoseconds are not zero, so a clone whose
    // times were cut to whole seconds would fail.
    struct timespec times[2] = {{1600000000, 123456789}, {1650000000, 987654321}};
    ASSERT_EQ(::utimensat(AT_FDCWD, dup.c_str(), times, 0), 0);
    {
        int fd = ::open(dup.c_str(), O_RDONLY);
        int flags = 0;
        // Not every file system has inode flags. Where they cannot be read, this step and the
        // matching check after the swap are left out.
        if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags |= FS_NODUMP_FL;
            ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
        }
        ::close(fd);
    }
    // Taken after the last metadata change, so it describes the file the swap will find. The id
    // joins the duplicate's identity and the kept copy's with "/", the form verify writes into its
    // records.
    const struct stat before = lstatOf(dup);
    const std::string id = identityOf(dup) + "/" + identityOf(dir / "kept.bin");

    auto reflinks = cloning();
    auto moved = clone_swap(dir / "kept.bin", dup, id, reflinks);
    ASSERT_TRUE(moved) << moved.error().message;
    EXPECT_EQ(reflinks.clones(), 1);
    EXPECT_EQ(moved->parent_path().parent_path(), dir);
    EXPECT_TRUE(moved->parent_path().filename().string().starts_with(".tovra-clone-"));
    EXPECT_EQ(moved->filename(), "dup.bin");
    EXPECT_EQ(lstatOf(*moved).st_ino, before.st_ino) << "the former duplicate moved aside";
    EXPECT_EQ(lstatOf(moved->parent_path()).st_mode & 0777, 0700u);

    // Taken before readFile below, because reading the file can move its access time.
    const struct stat now = lstatOf(dup);
    EXPECT_NE(now.st_ino, before.st_ino);
    EXPECT_EQ(readFile(dup), "same bytes");
    EXPECT_EQ(now.st_mode & 07777, 0640u);
    EXPECT_EQ(now.st_mtim.tv_sec, 1650000000);
    EXPECT_EQ(now.st_mtim.tv_nsec, 987654321);
    EXPECT_EQ(now.st_atim.tv_sec, 1600000000);
    char value[16] = {};
    EXPECT_EQ(::getxattr(dup.c_str(), "user.tag", value, sizeof value), 3);
    // The clone's attributes must come from the duplicate; one that only the kept copy has must
    // not travel with the data.
    EXPECT_LT(::getxattr(dup.c_str(), "user.kept-only", value, sizeof value), 0);
    {
        int fd = ::open(dup.c_str(), O_RDONLY), flags = 0;
        if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            EXPECT_TRUE(flags & FS_NODUMP_FL);
        }
        ::close(fd);
    }

    ASSERT_TRUE(clone_undo(dup, *moved, id));
    EXPECT_EQ(lstatOf(dup).st_ino, before.st_ino);
    EXPECT_EQ(privateFolders(dir), 0);
    // The first undo has moved the file back, so a second one finds nothing at the private path
    // and stops with code 4.
    auto again = clone_undo(dup, *moved, id);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), (CloneError{"missing: " + moved->string(), 4}));
}

TEST_F(CloneTest, RefusalsLeaveEverythingAsItWas) {
    fs::create_hard_link(dir / "kept.bin", dir / "hard.bin");
    fs::create_symlink(dir / "kept.bin", dir / "link.bin");
    writeFile(dir / "longer.bin", "same bytes, longer");
    writeFile(dir / "other.bin", "SAME BYTES");
    const fs::path kept = dir / "kept.bin";
    auto reflinks = cloning();
    platform::SimulatedReflinks noCloning({});
    struct Case {
        fs::path dup;
        std::string identity;
        platform::Reflinks* backend;
        CloneError error;
    };
    // Each case gets past the checks before the one it aims at. longer.bin and other.bin carry
    // their own correct identity, so they reach the comparison with the kept copy: 18 bytes
    // against 10 fails on size, while "SAME BYTES" has the same 10 bytes in length and fails only
    // on content. In "/1:2:3" the duplicate's half is right and the kept copy's half is wrong.
    const Case cases[] = {
        {dir / "hard.bin",
         identityOf(dir / "hard.bin"),
         &reflinks,
         {"same file as the kept copy", 4}},
        {dir / "dup.bin",
         identityOf(dir / "dup.bin"),
         &noCloning,
         {"not on the same volume as the kept copy, or the volume cannot share data (no reflinks)",
          3}},
        {dir / "dup.bin", "1:2:3", &reflinks, {"changed since the check", 4}},
        {dir / "dup.bin",
         identityOf(dir / "dup.bin") + "/1:2:3",
         &reflinks,
         {"kept copy changed since the check", 4}},
        {dir / "link.bin", "", &reflinks, {"not a file: " + (dir / "link.bin").string(), 4}},
        {dir / "gone.bin", "", &reflinks, {"missing: " + (dir / "gone.bin").string(), 4}},
        {dir / "longer.bin",
         identityOf(dir / "longer.bin"),
         &reflinks,
         {"size differs from the kept copy", 4}},
        {dir / "other.bin",
         identityOf(dir / "other.bin"),
         &reflinks,
         {"content differs from the kept copy", 4}},
    };
    for (const auto& c : cases) {
        // Empty only for gone.bin, which has nothing to compare afterwards; link.bin is read
        // through to kept.bin.
        const std::string content = fs::is_regular_file(c.dup) ? readFile(c.dup) : "";
        auto r = clone_swap(kept, c.dup, c.identity, *c.backend);
        ASSERT_FALSE(r) << c.dup;
        EXPECT_EQ(r.error(), c.error);
        EXPECT_EQ(privateFolders(dir), 0) << c.error.message;
        if (!content.empty()) {
            EXPECT_EQ(readFile(c.dup), content);
        }
    }
}

TEST_F(CloneTest, ALockedDuplicateIsRefusedBeforeAnythingIsMade) {
    const fs::path dup = dir / "dup.bin";
    int fd = ::open(dup.c_str(), O_RDONLY), flags = 0;
    // FS_IOC_SETFLAGS replaces the whole set, so the current flags are read first and the
    // immutable bit is added to them.
    bool locked = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                  (flags |= FS_IMMUTABLE_FL, ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
    if (!locked) {
        ::close(fd);
        GTEST_SKIP() << "cannot set the immutable flag here (needs root)";
    }
    auto reflinks = cloning();
    auto r = clone_swap(dir / "kept.bin", dup, identityOf(dup), reflinks);
    // Unlocked before the assertions: a failed ASSERT leaves the test at once, and an immutable
    // file cannot be deleted with its folder.
    flags &= ~FS_IMMUTABLE_FL;
    ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
    ::close(fd);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, 4);
    EXPECT_EQ(privateFolders(dir), 0);
}

TEST_F(CloneTest, SixteenTakenFolderNamesStopTheSwap) {
    auto reflinks = cloning();
    const std::string identity = identityOf(dir / "dup.bin");
    // The names depend on the second: taking those of the next half minute covers a slow machine.
    const std::int64_t now = engine::nowSeconds();
    for (std::int64_t secs = now; secs <= now + 30; ++secs) {
        for (unsigned attempt = 0; attempt < 16; ++attempt) {
            char name[64];
            // Must match the names clone_swap tries: 8 hex digits of the seconds, 4 of the process
            // id and 1 of the attempt, 0 to f. 31 seconds with 16 attempts each make 496 folders.
            // With another pattern the swap would find a free name and succeed.
            std::snprintf(name, sizeof name, ".tovra-clone-%08x%04x%x",
                          static_cast<unsigned>(secs & 0xffffffff),
                          static_cast<unsigned>(::getpid()) & 0xffffu, attempt);
            fs::create_directory(dir / name);
        }
    }
    auto r = clone_swap(dir / "kept.bin", dir / "dup.bin", identity, reflinks);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), (CloneError{"cannot make a folder next to the copy", 1}));
}

TEST_F(CloneTest, UndoOnlyTouchesItsOwnFolders) {
    fs::create_directory(dir / "elsewhere");
    writeFile(dir / "elsewhere" / "dup.bin", "x");
    // The identity given is that of the file itself, so the folder's name is what gets it refused.
    auto r = clone_undo(dir / "dup.bin", dir / "elsewhere" / "dup.bin",
                        identityOf(dir / "elsewhere" / "dup.bin"));
    EXPECT_EQ(r.error(), (CloneError{"not a folder made by --clone-swap", 1}));

    // Here the name has the right prefix, but the folder is not beside dup.bin, which is refused
    // the same way.
    fs::create_directories(dir / "sub" / ".tovra-clone-0000000000000");
    writeFile(dir / "sub" / ".tovra-clone-0000000000000" / "dup.bin", "x");
    r = clone_undo(dir / "dup.bin", dir / "sub" / ".tovra-clone-0000000000000" / "dup.bin", "");
    EXPECT_EQ(r.error(), (CloneError{"not a folder made by --clone-swap", 1}));
}

TEST_F(CloneTest, UndoRemovesOnlyTheCloneItMade) {
    const fs::path dup = dir / "dup.bin";
    const std::string id = identityOf(dup) + "/" + identityOf(dir / "kept.bin");
    auto reflinks = cloning();
    auto moved = clone_swap(dir / "kept.bin", dup, id, reflinks);
    ASSERT_TRUE(moved) << moved.error().message;

    // Another file named as the original: refused, nothing exchanged.
    writeFile(dir / "other.bin", "same bytes");
    // other.bin holds the same bytes as the clone, so the refusal cannot come from comparing
    // content.
    auto r = clone_undo(dir / "other.bin", *moved, id);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, 4);
    EXPECT_EQ(readFile(dir / "other.bin"), "same bytes");

    // New work saved over the clone the way editors save (a new file renamed into place).
    writeFile(dir / "new.tmp", "new work!!");
    // The rename puts a different inode at the clone's path. "new work!!" is 10 bytes long like
    // "same bytes", so size alone would not show the change. Both the new work and the set-aside
    // original must survive the refused undo.
    fs::rename(dir / "new.tmp", dup);
    r = clone_undo(dup, *moved, id);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), (CloneError{"not the clone the swap left: " + dup.string(), 4}));
    EXPECT_EQ(readFile(dup), "new work!!");
    EXPECT_EQ(readFile(*moved), "same bytes");
}

}  // namespace
}  // namespace tovra::duplicates::clone
