/*
 * Checks the path comparisons and the Directories class, which decides where a scan may look.
 * Paths first go through set_included_paths and set_excluded_paths, which file them into lists and
 * return warnings and errors. Then optimize_directories prunes the lists against each other, or
 * fails with a critical text when nothing is left to scan. The is_* lookups answer from the
 * resulting lists. A small tree in a temporary directory, built anew for each fixture test, backs
 * the checks, because filing a path depends on what is on disk.
 */
#include "engine/duplicates/core/common/Directories.h"

#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/tests/TempDir.h"
#include "engine/duplicates/core/tests/FinderTestUtil.h"

namespace tovra::finder {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

class DirectoriesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Resolved first, so that expected paths built from root_ still match where Directories
        // follows a symlink and files its target.
        root_ = fs::canonical(dir_.path());
        for (const char* folder : {"a/b", "x", "c"}) {
            fs::create_directories(root_ / folder);
        }
        test::write_file(root_ / "a/f.jpg", 1);
        test::write_file(root_ / "c/g.jpg", 1);
    }
    fs::path p(const char* rel) const { return root_ / rel; }

    base::TempDir dir_;
    fs::path root_;
    Directories d_;
};

TEST(PathRelationsTest, ComponentByComponent) {
    EXPECT_TRUE(path_equals("/a//b/", "/a/b"));
    EXPECT_FALSE(path_equals("/a/b", "/a/bc"));
    EXPECT_TRUE(path_starts_with("/a/b/c", "/a/b"));
    EXPECT_TRUE(path_starts_with("/a/b", "/a/b/"));
    EXPECT_FALSE(path_starts_with("/a/bc", "/a/b"));
    EXPECT_TRUE(path_less("/a/b", "/a/b/c"));
    EXPECT_TRUE(path_less("/a/b/z", "/a/bc"));  // by components, not by raw text
}

TEST_F(DirectoriesTest, IncludedPathsAreCheckedAndFiledByKind) {
    // A FIFO exists but is neither folder nor file, so it reaches the second warning and not the
    // "must exist" one.
    ASSERT_EQ(::mkfifo(p("pipe").c_str(), 0600), 0);
    fs::create_directory_symlink(p("x"), p("link"));
    Messages m = d_.set_included_paths({p("a"), p("missing"), p("pipe"), p("link"), p("c/g.jpg")});
    // The symlink is filed under its target, x, and not under its own name.
    EXPECT_THAT(d_.included_folders, ElementsAre(p("a"), p("x")));
    EXPECT_THAT(d_.included_files, ElementsAre(p("c/g.jpg")));
    // The given list keeps all five paths, even the two that were refused with a warning.
    EXPECT_EQ(d_.given_included.size(), 5u);
    ASSERT_EQ(m.warnings.size(), 2u);
    // The inserted path stands between U+2068 and U+2069, the invisible Unicode isolate marks, so
    // a plain-text comparison without them would fail.
    EXPECT_EQ(m.warnings[0],
              "Provided path must exist, ignoring \u2068" + p("missing").string() + "\u2069");
    EXPECT_THAT(m.warnings[1], HasSubstr("must point to a vaild directory or file"));
}

TEST_F(DirectoriesTest, ExcludingSlashStopsProcessingTheRest) {
    // The order matters: a is filed before "/" is met, while x after it is not filed and the
    // missing path after it gives no warning.
    Messages m = d_.set_excluded_paths({p("a"), "/", p("x"), p("missing")});
    EXPECT_THAT(d_.excluded_folders, ElementsAre(p("a")));
    EXPECT_THAT(m.errors, ElementsAre("Excluding / is pointless, because it means no files will "
                                      "be scanned"));
    EXPECT_TRUE(m.warnings.empty());
}

TEST_F(DirectoriesTest, OptimizeRemovesNestedAndExcludedPaths) {
    (void)d_.set_included_paths({p("a/b"), p("a"), p("a"), p("a/f.jpg"), p("c/g.jpg")});
    (void)d_.set_excluded_paths({p("c"), p("x")});
    auto ok = d_.optimize_directories(true, false);
    ASSERT_TRUE(ok);
    // The second a is a duplicate and a/b is reached by recursing from a, so one entry covers all
    // three.
    EXPECT_THAT(d_.included_folders, ElementsAre(p("a")));
    EXPECT_TRUE(d_.included_files.empty());    // inside an included or an excluded folder
    EXPECT_TRUE(d_.excluded_folders.empty());  // neither lies inside an included folder
}

TEST_F(DirectoriesTest, NestedFoldersStayWithoutRecursionOrWithTheDeviceRule) {
    (void)d_.set_included_paths({p("a"), p("a/b")});
    // With false as first argument the scan does not descend, so dropping a/b would lose its
    // files.
    ASSERT_TRUE(d_.optimize_directories(false, false));
    EXPECT_EQ(d_.included_folders.size(), 2u);

    Directories on;
    on.skip_other_filesystems = true;
    (void)on.set_included_paths({p("a"), p("a/b")});
    ASSERT_TRUE(on.optimize_directories(true, false));
    EXPECT_EQ(on.included_folders.size(), 2u);
    struct stat st {};
    ASSERT_EQ(::stat(p("a").c_str(), &st), 0);
    // One id is kept for each included folder, in step with the list; both folders share a file
    // system here, so the same id appears twice.
    EXPECT_THAT(on.root_device_ids,
                ElementsAre(static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_dev)));
}

TEST_F(DirectoriesTest, FailuresCarryACriticalText) {
    // One row per way to end up with nothing to scan; a fresh Directories is used for each, so no
    // list carries over.
    struct Case {
        std::vector<fs::path> included;
        std::vector<fs::path> excluded;
        std::string critical;
    };
    // The last two rows differ in how the folder is excluded, by its parent or by the root written
    // as "//", yet give the same text.
    const Case cases[] = {
        {{}, {}, "Cannot start scan, because there are no included paths"},
        {{p("missing")}, {}, "Cannot start scan, because all included paths do not exist"},
        {{p("a/b")},
         {p("a")},
         "No valid included path was chosen(excluded paths could have excluded all included "
         "paths)"},
        {{p("a")},
         {"//"},
         "No valid included path was chosen(excluded paths could have "
         "excluded all included paths)"},
    };
    for (const Case& c : cases) {
        Directories d;
        (void)d.set_included_paths(c.included);
        (void)d.set_excluded_paths(c.excluded);
        auto result = d.optimize_directories(true, false);
        ASSERT_FALSE(result) << c.critical;
        EXPECT_EQ(result.error().critical, c.critical);
    }
    Directories same;
    (void)same.set_included_paths({p("a")});
    // The sole included folder is also the reference, which leaves nothing to compare against it
    // and has a text of its own.
    same.reference_folders = {p("a")};
    auto result = same.optimize_directories(true, false);
    ASSERT_FALSE(result);
    EXPECT_THAT(*result.error().critical, HasSubstr("also referenced paths"));
}

TEST_F(DirectoriesTest, FolderThatVanishedBeforeTheSearchIsDropped) {
    (void)d_.set_included_paths({p("x")});
    // The folder passed the check in set_included_paths, so the failure shows that
    // optimize_directories looks at the disk again.
    fs::remove(p("x"));
    auto result = d_.optimize_directories(true, false);
    ASSERT_FALSE(result);
    EXPECT_THAT(*result.error().critical, HasSubstr("No valid included path"));
}

TEST_F(DirectoriesTest, LookupsDuringTheWalk) {
    (void)d_.set_included_paths({p("a"), p("c")});
    (void)d_.set_excluded_paths({p("a/b"), p("c/g.jpg")});
    d_.reference_folders = {p("c")};
    d_.reference_files = {p("a/f.jpg")};
    EXPECT_TRUE(d_.is_excluded_dir(p("a/b")));
    // Excluded folders match exactly and not by prefix, so a walk has to stop at a/b itself;
    // asking about something below it gives false.
    EXPECT_FALSE(d_.is_excluded_dir(p("a/b/deeper")));
    EXPECT_TRUE(d_.is_excluded_file(p("c/g.jpg")));
    // Reference folders match by prefix, and the path need not exist.
    EXPECT_TRUE(d_.is_in_referenced_directory(p("c/any/thing")));
    EXPECT_TRUE(d_.is_in_referenced_directory(p("a/f.jpg")));
    EXPECT_FALSE(d_.is_in_referenced_directory(p("a/other.jpg")));
    EXPECT_FALSE(Directories{}.is_in_referenced_directory(p("c")));
}

TEST_F(DirectoriesTest, OtherFileSystemsByFullDeviceNumber) {
    (void)d_.set_included_paths({p("a"), p("c/g.jpg")});
    // Must be set before optimize_directories, which collects the root device ids that the lookups
    // compare with.
    d_.skip_other_filesystems = true;
    ASSERT_TRUE(d_.optimize_directories(true, false));
    EXPECT_EQ(d_.is_on_other_filesystems(p("a/b")).value(), false);
    // A device number that differs only above the low 32 bits is another device.
    uint64_t own = d_.root_device_ids.front();
    // If own were 5, the new id would be 4294967301, whose low 32 bits are still 5; a comparison
    // cut to 32 bits would call them equal.
    d_.root_device_ids = {own + (uint64_t{1} << 32)};
    EXPECT_EQ(d_.is_on_other_filesystems(p("a/b")).value(), true);
    // The file's device no longer matches the altered list, but a file that was included by name
    // is accepted regardless.
    EXPECT_EQ(d_.is_on_other_filesystems(p("c/g.jpg")).value(), false);  // included file
    auto missing = d_.is_on_other_filesystems(p("missing"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(),
              "Unable to get device id from folder \u2068" + p("missing").string() + "\u2069");
}

}  // namespace
}  // namespace tovra::finder
