/*
 * Checks the operations that change files on disk: replacing a file by a hard link, removing a
 * file, and removing a folder tree that holds no files. Each runs in its own temporary directory,
 * and the tests look at both the returned result and what is left on disk. A failed operation has
 * to leave its target in place, so the failure cases also count the directory entries to find
 * leftovers.
 */
#include "engine/duplicates/core/common/FileOps.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "base/tests/TempDir.h"
#include "engine/duplicates/core/tests/FinderTestUtil.h"

namespace tovra::finder {
namespace {

namespace fs = std::filesystem;
using test::write_file;
using ::testing::HasSubstr;

// Gives 0 if stat fails, because the struct starts zeroed.
ino_t inode_of(const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_ino;
}

// Counts direct children, hidden ones included, so a leftover temporary file shows up whatever its
// name.
std::size_t entries_in(const fs::path& dir) {
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

TEST(HardLinkTest, ReplacesTheTargetAndLeavesNoTemporaryFile) {
    base::TempDir dir;
    // Different fill bytes show that the function links whatever it is given; it does not compare
    // contents first.
    write_file(dir.path() / "original", 4, std::nullopt, 'o');
    write_file(dir.path() / "copy", 4, std::nullopt, 'c');
    ASSERT_TRUE(make_hard_link(dir.path() / "original", dir.path() / "copy"));
    EXPECT_EQ(inode_of(dir.path() / "original"), inode_of(dir.path() / "copy"));
    EXPECT_EQ(entries_in(dir.path()), 2u);
}

TEST(HardLinkTest, FailedLinkPutsTheTargetBack) {
    base::TempDir dir;
    write_file(dir.path() / "copy", 4);
    auto result = make_hard_link(dir.path() / "missing-source", dir.path() / "copy");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, std::errc::no_such_file_or_directory);
    // The target has to survive a link that could not be made, under its old name and with no
    // second entry beside it.
    EXPECT_TRUE(fs::exists(dir.path() / "copy"));
    EXPECT_EQ(entries_in(dir.path()), 1u);

    // The root has no parent folder in which a replacement could be prepared, so the call ends
    // with its own text.
    auto no_parent = make_hard_link(dir.path() / "copy", "/");
    ASSERT_FALSE(no_parent);
    EXPECT_EQ(no_parent.error().text, "No parent");
}

// A hard link cannot span two file systems, so the test needs a second one that is writable and
// skips itself otherwise.
TEST(HardLinkTest, AcrossFileSystemsGivesTheUnsupportedText) {
    base::TempDir here;
    std::error_code ec;
    fs::path shm = "/dev/shm";
    struct stat a {
    }, b{};
    if (::stat(shm.c_str(), &b) != 0 || ::stat(here.path().c_str(), &a) != 0 ||
        a.st_dev == b.st_dev || ::access(shm.c_str(), W_OK) != 0) {
        GTEST_SKIP() << "needs /dev/shm on another file system";
    }
    // /dev/shm is shared by all processes; the process id keeps parallel test runs apart.
    fs::path source = shm / ("tovra-link-test-" + std::to_string(::getpid()));
    write_file(source, 3);
    write_file(here.path() / "copy", 3);
    auto result = make_hard_link(source, here.path() / "copy");
    // Removed before the assertions, since a failing ASSERT returns at once and would leave the
    // file behind.
    fs::remove(source);
    ASSERT_FALSE(result);
    EXPECT_THAT(result.error().text, HasSubstr("does not support hard links"));
    EXPECT_THAT(result.error().text, HasSubstr((here.path() / "copy").string()));
    EXPECT_TRUE(fs::exists(here.path() / "copy"));
    EXPECT_EQ(entries_in(here.path()), 1u);
}

TEST(RemoveFileTest, DeletesOrReportsTheLocalizedError) {
    base::TempDir dir;
    write_file(dir.path() / "f", 1);
    EXPECT_EQ(remove_single_file(dir.path() / "f", false), std::nullopt);
    EXPECT_FALSE(fs::exists(dir.path() / "f"));
    auto again = remove_single_file(dir.path() / "f", false);
    ASSERT_TRUE(again);
    // Compares the start of the text and the path; the system's reason that follows can vary.
    EXPECT_THAT(*again, HasSubstr("Error while removing \"\u2068" + (dir.path() / "f").string()));
}

TEST(RemoveFolderTest, OnlyTreesOfEmptyFoldersAreRemoved) {
    base::TempDir dir;
    fs::path tree = dir.path() / "tree";
    fs::create_directories(tree / "a/b/c");
    fs::create_directories(tree / "d");
    EXPECT_EQ(remove_folder_if_contains_only_empty_folders(tree, false), std::nullopt);
    EXPECT_FALSE(fs::exists(tree));

    fs::create_directories(tree / "a/b");
    // Even a file of zero bytes counts as content and blocks the removal.
    write_file(tree / "a/b/file", 0);
    auto refused = remove_folder_if_contains_only_empty_folders(tree, false);
    ASSERT_TRUE(refused);
    // The text names the file that was found, two levels down, and also the folder the caller
    // asked to remove.
    EXPECT_EQ(*refused, "Folder contains file \"\u2068" + (tree / "a/b/file").string() +
                            "\u2069\" inside \"\u2068" + tree.string() + "\u2069\"");
    EXPECT_TRUE(fs::exists(tree / "a/b/file"));

    fs::remove(tree / "a/b/file");
    // The link points to a folder above the tree. It counts as a file and is not followed, which
    // would lead out of the tree and back into it.
    fs::create_directory_symlink(dir.path(), tree / "a/link");
    auto link = remove_folder_if_contains_only_empty_folders(tree, false);
    ASSERT_TRUE(link);
    EXPECT_THAT(*link, HasSubstr("Folder contains file"));
    EXPECT_TRUE(fs::exists(tree / "a/b"));

    write_file(dir.path() / "plain", 1);
    auto not_dir = remove_folder_if_contains_only_empty_folders(dir.path() / "plain", false);
    ASSERT_TRUE(not_dir);
    EXPECT_THAT(*not_dir, HasSubstr("which is not a directory"));
}

TEST(RemoveFolderTest, TrashModeMovesTheTreeToTheTrash) {
    base::TempDir dir;
    // The trash lies below XDG_DATA_HOME, so this keeps the user's own trash out of the test and
    // puts the target next to the files being moved.
    test::ScopedEnv data("XDG_DATA_HOME", (dir.path() / "data").string());
    fs::create_directories(dir.path() / "tree/empty");
    write_file(dir.path() / "file", 2);
    EXPECT_EQ(remove_folder_if_contains_only_empty_folders(dir.path() / "tree", true),
              std::nullopt);
    EXPECT_EQ(remove_single_file(dir.path() / "file", true), std::nullopt);
    // The tree arrives as a whole, with its empty subfolder, under its own name.
    EXPECT_TRUE(fs::is_directory(dir.path() / "data/Trash/files/tree/empty"));
    EXPECT_TRUE(fs::exists(dir.path() / "data/Trash/files/file"));
    EXPECT_FALSE(fs::exists(dir.path() / "tree"));
}

}  // namespace
}  // namespace tovra::finder
