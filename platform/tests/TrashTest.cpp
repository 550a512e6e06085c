/*
 * Runs moveToTrash on real files and then looks at what lies in the Trash: the item under "files"
 * and its record under "info". The fixture points XDG_DATA_HOME into a temporary folder, so items
 * made there land in a private Trash on the same volume. The last test leaves that folder for
 * /dev/shm, and so has to clean up by itself.
 */
#include "platform/Trash.h"

#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "base/tests/ScopedEnv.h"
#include "base/tests/TempDir.h"

namespace tovra::platform {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;

// A file that is missing or cannot be opened reads as an empty string, so a lost item shows up as
// a mismatch in the caller's comparison.
std::string read(const fs::path& p) {
    std::ostringstream out;
    out << std::ifstream(p).rdbuf();
    return out.str();
}

class TrashTest : public ::testing::Test {
  protected:
    base::TempDir dir_;
    // Built from dir_, so it must stay declared after it.
    base::ScopedEnv data_{"XDG_DATA_HOME", (dir_.path() / "data").string()};
};

TEST_F(TrashTest, MovesItemsWithARestorableRecordAndUniqueNames) {
    fs::path trash = dir_.path() / "data/Trash";
    // The second round trashes a new file from the same path, so the name is already taken:
    // "content 1" gets ".2" after the whole name, extension included.
    for (int i = 0; i < 2; ++i) {
        fs::path item = dir_.path() / "my file%.txt";
        std::ofstream(item) << "content " << i;
        auto moved = moveToTrash(item);
        ASSERT_TRUE(moved) << moved.error().message;
        EXPECT_FALSE(fs::exists(item));
    }
    EXPECT_EQ(read(trash / "files/my file%.txt"), "content 0");
    EXPECT_EQ(read(trash / "files/my file%.txt.2"), "content 1");
    std::string info = read(trash / "info/my file%.txt.trashinfo");
    // The record escapes the path, a space as %20 and the percent sign as %25, while the name
    // under "files" stays as it was.
    EXPECT_THAT(info, MatchesRegex("\\[Trash Info\\]\nPath=.*/my%20file%25.txt\n"
                                   "DeletionDate=[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:]{8}\n"));
    EXPECT_THAT(info, HasSubstr("Path=" + dir_.path().string()));
    struct stat st {};
    ASSERT_EQ(::stat(trash.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(TrashTest, ALinkIsTrashedItselfNotItsTarget) {
    fs::path target = dir_.path() / "target";
    std::ofstream(target) << "keep";
    fs::create_symlink(target, dir_.path() / "link");
    ASSERT_TRUE(moveToTrash(dir_.path() / "link"));
    EXPECT_EQ(read(target), "keep");
    // is_symlink looks at the entry itself, so a trashed copy of the target would fail here.
    EXPECT_TRUE(fs::is_symlink(dir_.path() / "data/Trash/files/link"));
}

TEST_F(TrashTest, MissingItemsAndTheRootAreRefused) {
    auto missing = moveToTrash(dir_.path() / "nothing");
    ASSERT_FALSE(missing);
    EXPECT_THAT(missing.error().message, HasSubstr("nothing"));
    EXPECT_FALSE(moveToTrash("/"));
    // A refused move must not leave a record for an item that never reached the Trash.
    EXPECT_FALSE(fs::exists(dir_.path() / "data/Trash/info/nothing.trashinfo"));
}

TEST_F(TrashTest, ItemsOnAnotherVolumeUseThatVolumesTrash) {
    struct stat here {
    }, shm{};
    if (::stat("/dev/shm", &shm) != 0 || ::stat(dir_.path().c_str(), &here) != 0 ||
        shm.st_dev == here.st_dev) {
        GTEST_SKIP() << "needs /dev/shm on another file system";
    }
    base::TempDir probe;  // only for a unique name
    fs::path item = fs::path("/dev/shm") / probe.path().filename();
    std::ofstream(item) << "x";
    // Asked before the move, while the item is still at its path.
    auto where = trashDirFor(item);
    auto moved = moveToTrash(item);
    ASSERT_TRUE(moved) << moved.error().message;
    ASSERT_TRUE(where);
    // The prefix fits both a shared ".Trash" folder and a per-user ".Trash-" one with the user's
    // number.
    EXPECT_THAT(where->string(), HasSubstr("/dev/shm/.Trash"));
    std::string info = read(*where / "info" / (item.filename().string() + ".trashinfo"));
    EXPECT_THAT(info,
                HasSubstr("Path=" + item.filename().string() + "\n"));  // relative to the volume
    // Both lie outside the temporary folder, so nothing else would remove them.
    fs::remove(*moved);
    fs::remove(*where / "info" / (item.filename().string() + ".trashinfo"));
}

}  // namespace
}  // namespace tovra::platform
