#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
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

// Another process may give the name to something else between the caller's last look and the
// move (a same-user exchange of two folders): what was moved is checked in the Trash, and
// anything but the expected entry goes back, with no record left behind.
TEST(TrashAt, AnEntrySwappedInBeforeTheMoveGoesBack) {
    base::TempDir home;
    ::setenv("HOME", home.path().c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home.path() / "data").c_str(), 1);
    const fs::path gizmo = home.path() / "config/gizmo", documents = home.path() / "Documents";
    fs::create_directories(gizmo);
    fs::create_directories(documents);
    base::writeFile(gizmo / "settings", "gizmo");
    base::writeFile(documents / "thesis", "years of work");
    struct stat seen {};
    ASSERT_EQ(::lstat(gizmo.c_str(), &seen), 0);
    auto isGizmo = [&seen](const struct stat& now) {
        return now.st_dev == seen.st_dev && now.st_ino == seen.st_ino;
    };
    const int config = ::open((home.path() / "config").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(config, 0);

    ASSERT_EQ(::renameat2(AT_FDCWD, gizmo.c_str(), AT_FDCWD, documents.c_str(), RENAME_EXCHANGE),
              0);
    auto moved = platform::moveToTrashAt(config, "gizmo", gizmo, isGizmo);
    ASSERT_FALSE(moved);
    EXPECT_TRUE(moved.error().changed) << moved.error().message;
    EXPECT_EQ(base::readFile(gizmo / "thesis"), "years of work");
    EXPECT_TRUE(fs::is_empty(home.path() / "data/Trash/files"));
    EXPECT_TRUE(fs::is_empty(home.path() / "data/Trash/info"));

    // Swapped back, the expected folder is the one that goes.
    ASSERT_EQ(::renameat2(AT_FDCWD, gizmo.c_str(), AT_FDCWD, documents.c_str(), RENAME_EXCHANGE),
              0);
    moved = platform::moveToTrashAt(config, "gizmo", gizmo, isGizmo);
    ::close(config);
    ASSERT_TRUE(moved) << moved.error().message;
    EXPECT_EQ(base::readFile(*moved / "settings"), "gizmo");
    EXPECT_EQ(base::readFile(documents / "thesis"), "years of work");
}
