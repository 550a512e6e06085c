/*
 * Checks what a folder walk finds, in which order it lists files, what it warns about and when it
 * counts as stopped. The fixture's walk() builds a new traversal from the current tool data, stop
 * flag and sender, so a test changes those first and then walks. The grouping function is called
 * during the walk and its result is the key in grouped_files; several tests use that moment to
 * delete a folder or raise the stop flag. Other tests use read-ahead, the per-folder walk or
 * symlink collection. The last one covers grouping by inode.
 */
#include "engine/duplicates/core/common/DirTraversal.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "base/tests/TempDir.h"
#include "engine/duplicates/core/common/Cloud.h"
#include "engine/duplicates/core/tests/FinderTestUtil.h"

namespace tovra::finder {
namespace {

namespace fs = std::filesystem;
using test::write_file;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Works on the path text alone, so links are not resolved and a file that has vanished since can
// still be named.
std::vector<std::string> names(const std::vector<FileEntry>& files, const fs::path& root) {
    std::vector<std::string> out;
    for (const FileEntry& f : files) {
        out.push_back(fs::path(f.path).lexically_relative(root).string());
    }
    return out;
}

class DirTraversalTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The temporary path may itself run through a link; resolving it first lets the walked
        // paths be compared with ones built from root_.
        root_ = fs::canonical(dir_.path());
        tool_.directories.included_folders = {root_};
    }

    // The result is either stopped or completed, and completed() is meant for the second case.
    // Method Size is fixed here, which the progress test relies on.
    template <typename F>
    auto walk(F grouping) {
        return DirTraversalBuilder<>()
            .common_data(tool_)
            .grouping_function(grouping)
            .stop_flag(stop_)
            .progress_sender(sender_)
            .checking_method(CheckingMethod::Size)
            .build()
            .run();
    }

    base::TempDir dir_;
    fs::path root_;
    CommonToolData tool_{ToolType::Duplicate};
    StopFlag stop_ = std::make_shared<std::atomic<bool>>(false);
    // Null means that no progress is sent; the progress test points it at a channel.
    const ProgressSender* sender_ = nullptr;
};

TEST_F(DirTraversalTest, GroupsInWalkOrderAndNeverFollowsLinks) {
    write_file(root_ / "z.txt", 5, 1000);
    write_file(root_ / "b.txt", 5, 2000);
    write_file(root_ / "sub/a.txt", 5);
    write_file(root_ / "sub/deeper/c.txt", 7);
    // These files lie outside the walked root, so the walk could reach them only through a link.
    base::TempDir outside;
    write_file(outside.path() / "target.txt", 5);
    write_file(outside.path() / "more/inside.txt", 5);
    fs::create_symlink(outside.path() / "target.txt", root_ / "sub/link.txt");
    fs::create_directory_symlink(outside.path() / "more", root_ / "sub/linkdir");
    ::mkfifo((root_ / "sub/pipe").c_str(), 0600);
    tool_.directories.included_folders = {root_};
    tool_.directories.included_files = {root_ / "sub/link.txt"};  // a named link is followed

    auto result = walk([](const FileEntry& e) { return e.size; });
    ASSERT_FALSE(result.stopped());
    auto& done = result.completed();
    EXPECT_TRUE(done.warnings.empty());
    // The named file comes first, then the root's files by name, then those of the next level. The
    // link is listed once, under its own path but with its target's 5 bytes; the walk of sub adds
    // neither it, nor the linked folder's file, nor the pipe.
    EXPECT_THAT(names(done.grouped_files[5], root_),
                ElementsAre("sub/link.txt", "b.txt", "z.txt", "sub/a.txt"));
    EXPECT_THAT(names(done.grouped_files[7], root_), ElementsAre("sub/deeper/c.txt"));
    EXPECT_EQ(done.grouped_files.size(), 2u);
    // Index 1 is b.txt, which was written with the date 2000.
    EXPECT_EQ(done.grouped_files[5][1].modified_date, 2000u);
}

TEST_F(DirTraversalTest, FiltersSizeRangeExclusionsAndRecursion) {
    write_file(root_ / "min.bin", 10);
    write_file(root_ / "max.bin", 20);
    write_file(root_ / "small.bin", 9);
    write_file(root_ / "big.bin", 21);
    write_file(root_ / "skip.log", 15);
    write_file(root_ / "node_modules/m.bin", 15);
    write_file(root_ / "excluded/e.bin", 15);
    write_file(root_ / "keep/k.bin", 15);
    // Both limits are inclusive: files of 10 and 20 bytes stay, those of 9 and 21 go. The files
    // meant for the other rules have 15 bytes, so the size filter cannot be what removes them.
    tool_.min_file_size = 10;
    tool_.max_file_size = 20;
    (void)tool_.excluded_items.set_excluded_items({"DEFAULT", "*.log"});
    tool_.directories.excluded_folders = {root_ / "excluded"};

    auto result = walk([](const FileEntry&) { return 0; });
    // node_modules is named nowhere in the settings, so it is the DEFAULT entry that keeps its
    // file out.
    EXPECT_THAT(names(result.completed().grouped_files[0], root_),
                ElementsAre("max.bin", "min.bin", "keep/k.bin"));

    // Turning recursion off drops keep/k.bin, which the first walk still had.
    tool_.recurse_into_subfolders = false;
    auto flat = walk([](const FileEntry&) { return 0; });
    EXPECT_THAT(names(flat.completed().grouped_files[0], root_), ElementsAre("max.bin", "min.bin"));
}

// A folder of thousands of entries is examined in parts side by side; what it gives must not
// depend on that: every file once, in path order, its folders walked, its rules applied.
TEST_F(DirTraversalTest, AFolderOfManyEntriesGivesWhatASmallOneWould) {
    std::vector<std::string> expected;
    for (int i = 0; i < 3000; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "f%04d.bin", i);
        write_file(root_ / name, i % 7 == 0 ? 1 : 10);  // every seventh is below the minimum
        // The zero-padded numbers make name order equal to counting order, so the expected list
        // needs no sorting. Of the 3000 files 429 are too small, f0000 among them, which leaves
        // 2571.
        if (i % 7 != 0) {
            expected.push_back(name);
        }
    }
    write_file(root_ / "skip.log", 10);
    write_file(root_ / "sub/inner.bin", 10);
    expected.push_back("sub/inner.bin");
    tool_.min_file_size = 5;
    (void)tool_.excluded_items.set_excluded_items({"*.log"});

    auto result = walk([](const FileEntry&) { return 0; });
    ASSERT_FALSE(result.stopped());
    EXPECT_TRUE(result.completed().warnings.empty());
    EXPECT_EQ(names(result.completed().grouped_files[0], root_), expected);
}

// Folders are read ahead of the merge, deeper ones before their level is merged (or, for a
// grouping that may look further, after their parent's files); the lists must still come out in
// walk order: level by level, each level's folders as their parents listed them, whether grouped
// as they come or listed per folder.
TEST_F(DirTraversalTest, ManyFoldersMergeInWalkOrderAcrossLevels) {
    write_file(root_ / "big" / "sub" / "s.bin", 5);
    for (int i = 0; i < 1500; ++i) {  // a folder examined in parts
        char name[16];
        std::snprintf(name, sizeof name, "f%04d.bin", i);
        write_file(root_ / "big" / name, 5);
    }
    for (int i = 0; i < 300; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "d%03d", i);
        write_file(root_ / name / "b.bin", 5);
        // Written after b.bin on purpose: within a folder the files must come out by name, not in
        // the order they were made.
        write_file(root_ / name / "a.bin", 5);
        // True for 0, 40 and so on up to 280, so eight of the 300 folders reach one level further
        // down.
        if (i % 40 == 0) {
            write_file(root_ / name / "deep" / "c.bin", 5);
        }
    }
    std::vector<std::string> expected;
    // Files of the second level are collected apart, because the walk lists them only after every
    // folder of the first level is done.
    std::vector<std::string> deeper;
    for (const auto& folder : fs::directory_iterator(root_)) {  // the walk's listing order
        const std::string name = folder.path().filename().string();
        // This folder may turn up anywhere in the listing, so its 1500 files are added at that
        // point, and its subfolder's file goes with the deeper ones.
        if (name == "big") {
            for (int i = 0; i < 1500; ++i) {
                char file[24];
                std::snprintf(file, sizeof file, "big/f%04d.bin", i);
                expected.push_back(file);
            }
            deeper.push_back("big/sub/s.bin");
            continue;
        }
        expected.push_back(name + "/a.bin");
        expected.push_back(name + "/b.bin");
        if (fs::exists(folder.path() / "deep")) {
            deeper.push_back(name + "/deep/c.bin");
        }
    }
    expected.insert(expected.end(), deeper.begin(), deeper.end());

    auto result = walk([](const FileEntry& e) { return e.size; });
    ASSERT_FALSE(result.stopped());
    EXPECT_TRUE(result.completed().warnings.empty());
    EXPECT_EQ(names(result.completed().grouped_files[5], root_), expected);

    // The same walk with read_ahead() may open deeper folders sooner, but the list it gives must
    // not change.
    auto ahead = DirTraversalBuilder<>()
                     .common_data(tool_)
                     .grouping_function([](const FileEntry& e) { return e.size; })
                     .stop_flag(stop_)
                     .build()
                     .read_ahead()
                     .run();
    ASSERT_FALSE(ahead.stopped());
    EXPECT_EQ(names(ahead.completed().grouped_files[5], root_), expected);

    std::vector<FileEntry> listed;
    // Here the files arrive folder by folder through the callback. Joining the batches must give
    // the same order, and true means that the walk was not stopped.
    ASSERT_TRUE(walk_each_folder(tool_, CheckingMethod::Size, stop_, sender_,
                                 [&](std::vector<FileEntry>& files) {
                                     listed.insert(listed.end(), files.begin(), files.end());
                                 }));
    EXPECT_EQ(names(listed, root_), expected);
}

TEST_F(DirTraversalTest, UnreadableFolderGivesOneWarningAndTheWalkGoesOn) {
    write_file(root_ / "a.txt", 1);
    write_file(root_ / "gone/x.txt", 1);
    write_file(root_ / "sibling/y.txt", 1);
    // The folder disappears after the first level listed it: opening it fails on the next level.
    bool removed = false;
    // The grouping function is called while the first level is being merged, when "gone" has been
    // listed but not yet opened. This walk does not ask for read_ahead(), which could open the
    // folder before it is removed.
    auto result = walk([&](const FileEntry&) {
        if (!removed) {
            fs::remove_all(root_ / "gone");
            removed = true;
        }
        return 0;
    });
    auto& done = result.completed();
    ASSERT_EQ(done.warnings.size(), 1u);
    // U+2068 is the invisible mark that opens an isolated run of text; the message puts it in
    // front of the path.
    EXPECT_THAT(done.warnings[0], HasSubstr("Cannot open dir \u2068" + (root_ / "gone").string()));
    EXPECT_THAT(names(done.grouped_files[0], root_), ElementsAre("a.txt", "sibling/y.txt"));
}

TEST_F(DirTraversalTest, StopBeforeAndDuringTheWalk) {
    write_file(root_ / "a.txt", 1);
    write_file(root_ / "l1/l2/b.txt", 1);
    write_file(root_ / "named.txt", 1);

    // With folders to walk, a flag raised beforehand stops both kinds of walk: walk() reports
    // stopped, and walk_each_folder returns false.
    stop_->store(true);
    EXPECT_TRUE(walk([](const FileEntry&) { return 0; }).stopped());
    EXPECT_FALSE(walk_each_folder(tool_, CheckingMethod::Size, stop_, sender_,
                                  [](std::vector<FileEntry>&) {}));
    // With no folders left to read there is nothing to interrupt, so the walk completes with the
    // named file even though the flag is still raised.
    tool_.directories.included_folders.clear();
    tool_.directories.included_files = {root_ / "named.txt"};
    auto named_only = walk([](const FileEntry&) { return 0; });
    ASSERT_FALSE(named_only.stopped());
    EXPECT_EQ(named_only.completed().grouped_files[0].size(), 1u);

    // Raised while the first level's files are grouped: a deeper level exists, so it stops.
    stop_->store(false);
    tool_.directories.included_folders = {root_};
    tool_.directories.included_files.clear();
    auto stopped = walk([&](const FileEntry&) {
        stop_->store(true);
        return 0;
    });
    EXPECT_TRUE(stopped.stopped());

    // Raised while the first folder of the last level is grouped: the other folder of that level
    // has not been taken, so the walk is not complete either.
    stop_->store(false);
    // Gives l1 a second subfolder, so that the last level has two folders and one is still waiting
    // when the flag goes up.
    write_file(root_ / "l1/m2/d.txt", 1);
    // The grandparent test matches only files in l1/l2 and l1/m2, so the flag stays down while the
    // upper levels are grouped.
    auto last_level = walk([&](const FileEntry& file) {
        if (fs::path(file.path).parent_path().parent_path() == root_ / "l1")
            stop_->store(true);
        return 0;
    });
    EXPECT_TRUE(last_level.stopped());
}

// A name is bytes: one that is not UTF-8 is walked like any other, and never stands for the name
// that holds a real U+FFFD.
TEST_F(DirTraversalTest, KeepsEveryFileWhateverItsNameHolds) {
    write_file(root_ / "ok.txt", 1);
    // The byte FF cannot occur in UTF-8, while EF BF BD on the next line is U+FFFD itself.
    // Replacing bad bytes by that character would turn both names into one.
    write_file(root_ / "bad\xFF.txt", 1);
    write_file(root_ / "bad\xEF\xBF\xBD.txt", 1);
    write_file(root_ / "dir\xFE/in.txt", 1);
    auto result = walk([](const FileEntry&) { return 0; });
    auto& done = result.completed();
    // Names are ordered by their bytes: EF sorts before FF, and both before the "o" of ok.txt
    // because "b" comes first.
    EXPECT_THAT(names(done.grouped_files[0], root_),
                ElementsAre("bad\xEF\xBF\xBD.txt", "bad\xFF.txt", "ok.txt", "dir\xFE/in.txt"));
    EXPECT_TRUE(done.warnings.empty());
}

TEST_F(DirTraversalTest, PreEpochTimesAreRecordedAsZeroWithAWarning) {
    // One day before the epoch. The recorded date is unsigned, so it cannot hold this time, and
    // the walk records zero instead.
    write_file(root_ / "old.txt", 1, -86400);
    auto result = walk([](const FileEntry&) { return 0; });
    auto& done = result.completed();
    ASSERT_EQ(done.grouped_files[0].size(), 1u);
    EXPECT_EQ(done.grouped_files[0][0].modified_date, 0u);
    ASSERT_EQ(done.warnings.size(), 1u);
    EXPECT_THAT(done.warnings[0], HasSubstr("seems to have been modified before the Unix Epoch"));
}

TEST_F(DirTraversalTest, OtherDeviceFoldersAreSkippedWhenAsked) {
    write_file(root_ / "a.txt", 1);
    write_file(root_ / "sub/b.txt", 1);
    tool_.directories.skip_other_filesystems = true;
    tool_.directories.given_included = {root_};
    // The preparation step has to run before the walk, since the devices of the starting folders
    // must be known to compare with. Both files are on the root's device, so both stay.
    ASSERT_TRUE(tool_.directories.optimize_directories(true, false));
    auto same = walk([](const FileEntry&) { return 0; });
    EXPECT_EQ(same.completed().grouped_files[0].size(), 2u);

    // As if the walk had started on another volume: nothing here is on a recorded device.
    tool_.directories.root_device_ids = {~uint64_t{0}};
    auto other = walk([](const FileEntry&) { return 0; });
    // No group is created at all, not even an empty one under key 0.
    EXPECT_TRUE(other.completed().grouped_files.empty());
}

TEST_F(DirTraversalTest, CloudOnlyFilesAreListedNotRecorded) {
    write_file(root_ / "local.txt", 5);
    write_file(root_ / "cloud.txt", 5);
    write_file(root_ / "tiny.txt", 1);
    fs::path state = root_ / "sim.json";
    // Names two files as present only in the cloud. tiny.txt is also below the minimum size set
    // further down, so the size filter must drop it without reporting it as skipped.
    std::ofstream(state) << "{\"cloud_only\": [\"" << (root_ / "cloud.txt").string() << "\", \""
                         << (root_ / "tiny.txt").string() << "\"]}";
    test::ScopedEnv env("TOVRA_SIM_CLOUD_FILES", state.string());
    tool_.min_file_size = 2;
    (void)cloud::take_cloud_skipped();
    auto result = walk([](const FileEntry& e) { return e.size; });
    EXPECT_THAT(names(result.completed().grouped_files[5], root_), ElementsAre("local.txt"));
    EXPECT_THAT(cloud::take_cloud_skipped(), ElementsAre(root_ / "cloud.txt"));
    // Taking the list also empties it. The list is shared by the whole process, which is why the
    // test takes it once before the walk to clear what earlier walks left.
    EXPECT_TRUE(cloud::take_cloud_skipped().empty());
}

TEST_F(DirTraversalTest, ReportsWalkProgressOnTheChannel) {
    write_file(root_ / "a.txt", 1);
    auto channel = ProgressChannel::make();
    // Only a pointer is kept, so the channel must live until the walk has ended.
    sender_ = &channel.sender;
    auto result = walk([](const FileEntry&) { return 0; });
    ASSERT_FALSE(result.stopped());
    // The walk is over, so its reports are already waiting in the channel and the receiver need
    // not block.
    auto first = channel.receiver.try_recv();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->stage, 2);
    EXPECT_EQ(first->stage_step, static_cast<uint8_t>(CheckingMethod::Size));
}

TEST_F(DirTraversalTest, SymlinkModeRecordsTheLinksThemselves) {
    write_file(root_ / "file.txt", 100);
    fs::create_symlink(root_ / "file.txt", root_ / "link.txt");
    // The target does not exist; the link must be listed all the same, since the link itself is
    // what is recorded.
    fs::create_symlink(root_ / "nowhere", root_ / "dangling.txt");
    auto result = DirTraversalBuilder<>()
                      .common_data(tool_)
                      .grouping_function([](const FileEntry&) { return 0; })
                      .stop_flag(stop_)
                      .collect(CollectMode::Symlinks)
                      .build()
                      .run();
    auto& files = result.completed().grouped_files[0];
    EXPECT_THAT(names(files, root_), ElementsAre("dangling.txt", "link.txt"));
    // A link's own size is the length of the path stored in it, not the 100 bytes of the file it
    // points to.
    EXPECT_EQ(files[1].size, (root_ / "file.txt").string().size());  // the link's own size
}

TEST(InodeGroupingTest, OnePathPerInode) {
    base::TempDir dir;
    write_file(dir.path() / "a", 1);
    // A hard link gives one file two names, so both entries must yield the same identity.
    fs::create_hard_link(dir.path() / "a", dir.path() / "b");
    FileEntry a{dir.path() / "a", 1, 0};
    FileEntry b{dir.path() / "b", 1, 0};
    EXPECT_EQ(inode(a), inode(b));
    struct stat st {};
    ASSERT_EQ(::stat(a.path.c_str(), &st), 0);
    EXPECT_EQ(inode(a), (FileIdentity{st.st_dev, st.st_ino})) << "the device is part of the key";
    // A path that cannot be examined has no identity, which differs from sharing one with another
    // file.
    EXPECT_FALSE(inode(FileEntry{.path = dir.path() / "missing"}));
    // With a known identity the group is cut down to its first path. Without one, as on the next
    // line, nothing shows that the paths are the same file, so all are kept.
    EXPECT_THAT(take_1_per_inode({inode(a), {a, b}}), ElementsAre(a));
    EXPECT_THAT(take_1_per_inode({std::nullopt, {a, b}}), ElementsAre(a, b));
}

}  // namespace
}  // namespace tovra::finder
