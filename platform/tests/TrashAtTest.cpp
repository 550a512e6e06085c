#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

#include "base/tests/TempDir.h"
#include "platform/Trash.h"

using namespace tovra;
namespace fs = std::filesystem;

// The move from a folder descriptor: the entry of that very folder goes to the Trash even when
// the folder's path now leads elsewhere, and the record names the place it was checked at.
TEST(TrashAt, MovesTheEntryOfTheOpenFolder) {
    base::TempDir home, tmp;
    ::setenv("HOME", home.path().c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home.path() / "data").c_str(), 1);
    fs::create_directories(tmp.path() / "real");
    base::writeFile(tmp.path() / "real/item", "data");
    int dir = ::open((tmp.path() / "real").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dir, 0);
    // The path is swapped for a link to another folder holding an "item" too.
    fs::rename(tmp.path() / "real", tmp.path() / "moved");
    fs::create_directories(tmp.path() / "decoy");
    base::writeFile(tmp.path() / "decoy/item", "keep me");
    fs::create_symlink(tmp.path() / "decoy", tmp.path() / "real");

    auto moved = platform::moveToTrashAt(dir, "item", tmp.path() / "moved/item");
    ::close(dir);
    ASSERT_TRUE(moved) << moved.error().message;
    EXPECT_FALSE(fs::exists(tmp.path() / "moved/item"));
    EXPECT_EQ(base::readFile(tmp.path() / "decoy/item"), "keep me");
    EXPECT_EQ(base::readFile(*moved), "data");
    std::string info = base::readFile(home.path() / "data/Trash/info/item.trashinfo");
    EXPECT_NE(info.find("Path=" + (tmp.path() / "moved/item").string() + "\n"), std::string::npos);

    int again = ::open(tmp.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    EXPECT_FALSE(platform::moveToTrashAt(again, "../x", tmp.path() / "x"));
    EXPECT_FALSE(platform::moveToTrashAt(again, "missing", tmp.path() / "missing"));
    ::close(again);
}
