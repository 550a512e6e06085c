/*
 * Checks which files of a group each deletion mode removes or links, and what the run reports
 * about it. The fixture writes real files in a temporary folder and describes them as entries;
 * after a run the tests look at the folder, the messages in the shared tool data or the returned
 * counts. Some tests go through the tool functions, which read mode and dry run from tool_ and
 * return true when stopped. Others call delete_elements directly, with dry run and trash as its
 * first two flags.
 */
#include "engine/duplicates/core/common/Deletion.h"

#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/tests/TempDir.h"
#include "engine/duplicates/core/tests/FinderTestUtil.h"

namespace tovra::finder {
namespace {

namespace fs = std::filesystem;
using test::write_file;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;

class DeletionTest : public ::testing::Test {
  protected:
    // Gives the file on disk and the entry the same size and date, so a choice made from either
    // comes out the same.
    FileEntry make(const std::string& name, uint64_t size, uint64_t date) {
        fs::path p = dir_.path() / name;
        write_file(p, size, static_cast<std::time_t>(date));
        return FileEntry{.path = p, .size = size, .modified_date = date};
    }
    // The directory lists its names in no fixed order, so results with several names are compared
    // without regard to order.
    std::vector<std::string> remaining() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir_.path())) {
            out.push_back(e.path().filename().string());
        }
        return out;
    }

    base::TempDir dir_;
    CommonToolData tool_{ToolType::Duplicate};
    std::atomic<bool> stop_{false};
};

TEST_F(DeletionTest, ModesChooseTheEntriesOfEachGroup) {
    struct Case {
        DeletionMode mode;
        std::vector<std::string> left;
    };
    const Case cases[] = {
        {DeletionMode::KeepNewest, {"d30"}},
        {DeletionMode::KeepOldest, {"d10"}},
        {DeletionMode::DeleteOldest, {"d20", "d30"}},
        {DeletionMode::DeleteNewest, {"d10", "d20"}},
        {DeletionMode::DeleteAll, {}},
    };
    for (const Case& c : cases) {
        // The newest file stands in the middle of the group, so taking the first or last entry
        // instead of comparing dates would leave the wrong file behind.
        std::vector<FileEntry> group = {make("d10", 1, 10), make("d30", 1, 30), make("d20", 1, 20)};
        tool_.deletion_mode = c.mode;
        EXPECT_FALSE(delete_advanced_elements_and_add_to_messages<FileEntry>(tool_, stop_, nullptr,
                                                                             {group}));
        std::vector<std::string> left = remaining();
        EXPECT_THAT(left, ::testing::UnorderedElementsAreArray(c.left)) << static_cast<int>(c.mode);
        // Empties the folder, so that the next mode's result shows only files from its own round.
        for (const auto& name : left) {
            fs::remove(dir_.path() / name);
        }
    }
    // All dates are equal here, which leaves the size alone to decide: s3 goes, s5 and s9 stay.
    std::vector<FileEntry> sized = {make("s5", 5, 1), make("s3", 3, 1), make("s9", 9, 1)};
    tool_.deletion_mode = DeletionMode::DeleteSmallest;
    (void)delete_advanced_elements_and_add_to_messages<FileEntry>(tool_, stop_, nullptr, {sized});
    EXPECT_THAT(remaining(), UnorderedElementsAre("s5", "s9"));
    EXPECT_TRUE(tool_.messages.errors.empty());
}

TEST_F(DeletionTest, HardLinkModeLinksToTheOldest) {
    auto old_file = make("old", 4, 5);
    auto new_file = make("new", 4, 7);
    tool_.deletion_mode = DeletionMode::HardLink;
    EXPECT_FALSE(delete_advanced_elements_and_add_to_messages<FileEntry>(tool_, stop_, nullptr,
                                                                         {{new_file, old_file}}));
    struct stat a {
    }, b{};
    ::stat(old_file.path.c_str(), &a);
    ::stat(new_file.path.c_str(), &b);
    // Both names are in one folder, so equal inode numbers mean that they are now the same file.
    EXPECT_EQ(a.st_ino, b.st_ino);
    // A successful run adds no text of any kind.
    EXPECT_EQ(tool_.messages, Messages{});
}

TEST_F(DeletionTest, DryRunTouchesNothingAndNotesEachItemInOrder) {
    auto a = make("a", 2, 1);
    auto b = make("b", 3, 1);
    auto result =
        delete_elements<FileEntry>(true, false, stop_, nullptr, DeleteFiles<FileEntry>{{a, b}});
    EXPECT_THAT(result.dry_run_notes, ElementsAre("Would delete: \"" + a.path + "\"",
                                                  "Would delete: \"" + b.path + "\""));
    EXPECT_TRUE(result.errors.empty());
    // The 2 and 3 bytes that would be freed are counted even though nothing was removed.
    EXPECT_EQ(result.gained_bytes, 5u);
    EXPECT_THAT(remaining(), UnorderedElementsAre("a", "b"));

    // In each pair the first entry is the file to keep, and the list after it holds the files to
    // be replaced by links to it.
    auto links = delete_elements<FileEntry>(true, false, stop_, nullptr,
                                            DeleteHardLinkPairs<FileEntry>{{{a, {b}}}});
    EXPECT_THAT(links.dry_run_notes,
                ElementsAre("Would hardlink: \"" + b.path + "\" to \"" + a.path + "\""));

    // Through the tool function the dry run is asked for in tool_, and its notes arrive among the
    // infos.
    tool_.deletion_mode = DeletionMode::DeleteAll;
    tool_.dry_run = true;
    (void)delete_simple_elements_and_add_to_messages<FileEntry>(tool_, stop_, nullptr,
                                                                DeleteFiles<FileEntry>{{a}});
    EXPECT_THAT(tool_.messages.infos, ElementsAre(HasSubstr("Would delete: ")));
}

TEST_F(DeletionTest, AMissingEntryFailsAloneAndOutcomesKeepItemOrder) {
    std::vector<FileEntry> entries;
    for (int i = 0; i < 40; ++i) {
        entries.push_back(make("f" + std::to_string(i), 1, 1));
    }
    FileEntry missing{dir_.path() / "missing", 7, 1};
    // The missing file goes in the middle, at index 20, so a run that ended at its first error
    // would leave later files in place.
    entries.insert(entries.begin() + 20, missing);
    auto result =
        delete_elements<FileEntry>(false, false, stop_, nullptr, DeleteFiles<FileEntry>{entries});
    ASSERT_EQ(result.errors.size(), 1u);
    EXPECT_THAT(result.errors[0], HasSubstr(missing.path));
    EXPECT_EQ(result.items_done, 40u);
    EXPECT_EQ(result.items_failed, 1u);
    // Each of the 40 real files has one byte; the 7 bytes claimed by the missing entry are not
    // counted, because its deletion failed.
    EXPECT_EQ(result.gained_bytes, 40u);
    EXPECT_TRUE(remaining().empty());
}

TEST_F(DeletionTest, StopRequestedBeforehandTouchesNothingAndAddsNoTexts) {
    auto a = make("a", 1, 1);
    // The flag is raised before the call, so the true result reports a stop and the file has to
    // survive.
    stop_ = true;
    tool_.deletion_mode = DeletionMode::DeleteAll;
    EXPECT_TRUE(delete_simple_elements_and_add_to_messages<FileEntry>(tool_, stop_, nullptr,
                                                                      DeleteFiles<FileEntry>{{a}}));
    EXPECT_THAT(remaining(), ElementsAre("a"));
    EXPECT_EQ(tool_.messages, Messages{});
}

TEST_F(DeletionTest, TrashModeMovesFilesAndHardLinksIgnoreIt) {
    base::TempDir data;
    // The trash lies under XDG_DATA_HOME, so pointing it at a temporary folder keeps the test's
    // files out of the user's real trash.
    test::ScopedEnv env("XDG_DATA_HOME", data.path().string());
    auto a = make("a", 6, 1);
    auto result =
        delete_elements<FileEntry>(false, true, stop_, nullptr, DeleteFiles<FileEntry>{{a}});
    EXPECT_TRUE(result.errors.empty());
    EXPECT_TRUE(fs::exists(data.path() / "Trash/files/a"));
    EXPECT_FALSE(fs::exists(a.path));

    // The trash flag is still set, but a file replaced by a hard link keeps its path and leaves
    // nothing in the trash.
    auto original = make("original", 2, 1);
    auto copy = make("copy", 2, 2);
    auto links = delete_elements<FileEntry>(false, true, stop_, nullptr,
                                            DeleteHardLinkPairs<FileEntry>{{{original, {copy}}}});
    EXPECT_TRUE(links.errors.empty());
    EXPECT_TRUE(fs::exists(copy.path));
    EXPECT_FALSE(fs::exists(data.path() / "Trash/files/copy"));
}

TEST_F(DeletionTest, NoneModeDoesNothing) {
    auto a = make("a", 1, 1);
    // No mode is set on tool_, so its default applies: the call reports no stop and the file
    // stays, even though the group lists it twice.
    EXPECT_FALSE(
        delete_advanced_elements_and_add_to_messages<FileEntry>(tool_, stop_, nullptr, {{a, a}}));
    EXPECT_THAT(remaining(), ElementsAre("a"));
}

}  // namespace
}  // namespace tovra::finder
