#include "platform/Mounts.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "base/Fd.h"
#include "base/tests/TempDir.h"

namespace tovra::platform {
namespace {

// The mount holding a path is the last one mounted on the longest mount point above it; a point
// that merely shares a prefix of letters is not above it.
TEST(Mounts, MountIdOfAPathFromTheTable) {
    const auto table = parseMountInfo(
        "21 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
        "30 21 8:1 /home/u/keep /home/u/src/node_modules/linked rw - ext4 /dev/sda1 rw\n"
        "31 21 0:40 / /home/us rw - tmpfs tmpfs rw\n"
        "32 21 8:1 /srv /home/us rw - ext4 /dev/sda1 rw\n"
        "33 21 0:41 / /media/My\\040Disk rw - vfat /dev/sdb1 rw\n");
    ASSERT_EQ(table.size(), 5u);
    EXPECT_EQ(table[1].id, 30u);
    const std::pair<const char*, std::uint64_t> cases[] = {
        {"/", 21},
        {"/home/u/src/node_modules", 21},
        {"/home/u/src/node_modules/linked", 30},
        {"/home/u/src/node_modules/linked/a/b", 30},
        {"/home/u/src/node_modules/linkedness", 21},
        {"/home/us/x", 32},  // mounted over the tmpfs
        {"/home/u", 21},
        {"/media/My Disk/f", 33},
    };
    for (const auto& [path, id] : cases)
        EXPECT_EQ(mountIdIn(table, path), std::optional<std::uint64_t>(id)) << path;
    EXPECT_EQ(mountIdIn({}, "/x"), std::nullopt);
}

// A folder and what lies in it share a mount; a name that is not there is no mount at all.
TEST(Mounts, MountIdsOfAFolderAndItsEntries) {
    base::TempDir dir;
    ASSERT_EQ(::mkdir((dir.path() / "sub").c_str(), 0700), 0);
    base::UniqueFd fd(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(fd.valid());
    MountIds ids;
    struct stat self {
    }, sub{}, none{};
    const auto a = ids.stat(fd.get(), "", self);
    const auto b = ids.stat(fd.get(), "sub", sub);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(*a, *b);
    EXPECT_TRUE(S_ISDIR(sub.st_mode));
    EXPECT_EQ(self.st_dev, sub.st_dev);
    EXPECT_NE(self.st_ino, sub.st_ino);
    EXPECT_FALSE(ids.stat(fd.get(), "missing", none));
}

}  // namespace
}  // namespace tovra::platform
