#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "base/tests/TempDir.h"
#include "platform/Trash.h"

namespace tovra::platform::trash_mount {
namespace {

namespace fs = std::filesystem;

// A mount point can never be renamed into a Trash: the move is refused before any Trash folder
// is made beside it (here /proc, whose parent is the root folder).
TEST(TrashMount, AMountPointIsRefusedWithoutLeavingATrashFolder) {
    base::TempDir home;
    ::setenv("HOME", home.path().c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home.path() / "data").c_str(), 1);
    struct stat proc {
    }, root{};
    ASSERT_EQ(::stat("/proc", &proc), 0);
    ASSERT_EQ(::stat("/", &root), 0);
    if (proc.st_dev == root.st_dev)
        GTEST_SKIP() << "/proc is not a mount point here";
    const fs::path leftover = "/.Trash-" + std::to_string(::getuid());
    if (fs::exists(leftover))
        GTEST_SKIP() << leftover << " exists already";
    auto moved = moveToTrash("/proc");
    const bool made = fs::exists(leftover);
    std::error_code ec;
    fs::remove_all(leftover, ec);
    ASSERT_FALSE(moved);
    EXPECT_NE(moved.error().message.find("mount point"), std::string::npos)
        << moved.error().message;
    EXPECT_FALSE(made);
}

}  // namespace
}  // namespace tovra::platform::trash_mount
