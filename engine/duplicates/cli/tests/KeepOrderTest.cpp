/*
 * Checks how the copies in one duplicate group are ranked, which copy is kept and which may be
 * removed. The group tests build members with file or image, pass them through finish_group, and
 * read back the member order and the keep, selected and removable flags. A group made only of
 * library copies comes back as an empty optional. order_and_name then works on finished groups,
 * sorting and naming them in place. The last tests cover path_less and display_path on their own.
 */
#include "engine/duplicates/cli/KeepOrder.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "base/tests/ScopedEnv.h"
#include "base/tests/TempDir.h"

namespace tovra::duplicates::scan {
namespace {
namespace fs = std::filesystem;

// The removable sum of 100 expected in the flags test comes from this default size.
Member file(const char* path, std::uint64_t modified, std::uint64_t bytes = 100) {
    Member m;
    m.path = path;
    m.modified = modified;
    m.bytes = bytes;
    return m;
}

// Takes bytes before modified, the reverse of file, so the two are swapped when passed on.
Member image(const char* path, std::uint32_t w, std::uint32_t h, std::uint64_t bytes,
             std::uint64_t modified = 0) {
    Member m = file(path, modified, bytes);
    m.width = w;
    m.height = h;
    return m;
}

// An empty optional gives an empty list, so a dropped group shows up as a failed comparison
// instead of an invalid dereference.
std::vector<std::string> order(const std::optional<Group>& g) {
    std::vector<std::string> paths;
    if (g)
        for (const auto& m : g->members)
            paths.push_back(m.path);
    return paths;
}

class KeepOrderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ::setenv("TMPDIR", "/tmp", 1);
        // The paths under /home/u in the cases are ranked against this home, not that of the
        // account running the tests.
        options.home = "/home/u";
    }
    ScanOptions options;
};

TEST_F(KeepOrderTest, DuplicateFilesKeepTheBestPlacedCopy) {
    struct Case {
        const char* name;
        std::vector<Member> members;
        std::vector<const char*> originals;
        std::vector<std::string> expected;
    };
    // Each case sets a weaker criterion against the stronger one. In the first, the Downloads copy
    // is older (1 against 9) and still loses. With /o as original, /o2/a is oldest but only shares
    // leading characters, so it comes last, while the two copies inside /o go by age, 3 before 5.
    // In the equal-age case /zz is shortest; the other two are both six characters long, and
    // component a sorts before a-b.
    const Case cases[] = {
        {"transient place decides before age",
         {file("/home/u/Downloads/a.jpg", 1), file("/home/u/Pictures/a.jpg", 9)},
         {},
         {"/home/u/Pictures/a.jpg", "/home/u/Downloads/a.jpg"}},
        {"a library copy is kept even when newest",
         {file("/home/u/x/a", 1), file("/home/u/P.photoslibrary/m/a", 9), file("/home/u/y/a", 2)},
         {},
         {"/home/u/P.photoslibrary/m/a", "/home/u/x/a", "/home/u/y/a"}},
        {"an original folder wins over age, by whole components",
         {file("/o2/a", 1), file("/o/a", 5), file("/o/deeper/a", 3)},
         {"/o"},
         {"/o/deeper/a", "/o/a", "/o2/a"}},
        {"same age: shorter path, then component order",
         {file("/a-b/x", 1), file("/a/b/x", 1), file("/zz", 1)},
         {},
         {"/zz", "/a/b/x", "/a-b/x"}},
        {"a name with a line break is never kept, even over an original",
         {file("/o/photo.jpg", 9), file("/d/photo\n(1).jpg", 1)},
         {"/o"},
         {"/o/photo.jpg", "/d/photo\n(1).jpg"}},
        {"nor over a library copy",
         {file("/d/a\nb", 1), file("/x/L.photoslibrary/a", 9)},
         {},
         {"/x/L.photoslibrary/a", "/d/a\nb"}},
    };
    for (const auto& c : cases) {
        // A fresh copy for each case, so one case's originals do not carry over into the next.
        ScanOptions o = options;
        for (auto p : c.originals)
            o.originals.emplace_back(p);
        EXPECT_EQ(order(finish_group(Group{"", "hash", c.members}, o)), c.expected) << c.name;
    }
}

TEST_F(KeepOrderTest, FlagsFollowTheKeptCopyAndLibraries) {
    auto g = finish_group(
        Group{"",
              "h",
              {file("/x/L.photoslibrary/a", 1), file("/x/M.MUSICLIBRARY/b", 2), file("/x/c", 3)}},
        options);
    // Must stop the test here, since the lines below dereference g.
    ASSERT_TRUE(g);
    const auto& m = g->members;
    EXPECT_TRUE(m[0].keep);
    EXPECT_FALSE(m[0].selected);
    // The upper-case extension in the input shows that library folders are recognised whatever
    // their letter case.
    EXPECT_FALSE(m[1].keep);
    EXPECT_FALSE(m[1].removable);  // the other library copy is shown, never offered
    EXPECT_FALSE(m[1].selected);
    EXPECT_EQ(m[2].path, "/x/c");
    EXPECT_TRUE(m[2].selected);
    // Three members hold 300 bytes, but the kept copy and the second library copy do not count,
    // which leaves the 100 of /x/c.
    EXPECT_EQ(removable_bytes(*g), 100u);

    // Nothing left to remove: the group goes.
    EXPECT_FALSE(finish_group(
        Group{"", "h", {file("/x/L.photoslibrary/a", 1), file("/x/K.lrdata/b", 2)}}, options));
}

// With --original, the original stays and the copy with a line break is only shown; a group of
// such copies alone is still a group, offering nothing.
TEST_F(KeepOrderTest, CopiesThatCannotBeOfferedAreShownNeverKeptOrSelected) {
    ScanOptions o = options;
    o.originals.emplace_back("/home/u/Originals");
    auto g = finish_group(Group{"",
                                "h",
                                {file("/home/u/Originals/photo.jpg", 1),
                                 file("/home/u/Downloads/photo\n(1).jpg", 9)}},
                          o);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->members[0].path, "/home/u/Originals/photo.jpg");
    EXPECT_TRUE(g->members[0].keep);
    EXPECT_FALSE(g->members[0].selected);
    EXPECT_FALSE(g->members[1].keep || g->members[1].selected || g->members[1].removable);
    // The only copy that is not kept cannot be removed, so the sum is zero although the group
    // survives.
    EXPECT_EQ(removable_bytes(*g), 0u);

    auto odd = finish_group(Group{"", "h", {file("/d/a\n1", 1), file("/d/a\n2", 2)}}, options);
    ASSERT_TRUE(odd);
    for (const auto& m : odd->members)
        EXPECT_FALSE(m.selected || m.removable) << m.path;
}

TEST_F(KeepOrderTest, ImagesKeepTheLargestAndSelectNothing) {
    // 4000 x 3000 is 12,000,000 pixels against 1,920,000 for the others, so the Downloads image
    // leads despite having the fewest bytes and the newest date. The remaining two tie on pixels,
    // and the one in Pictures goes first although it has fewer bytes.
    auto g = finish_group(Group{"",
                                "",
                                {image("/home/u/Pictures/small.jpg", 1600, 1200, 900, 1),
                                 image("/home/u/Downloads/big.jpg", 4000, 3000, 500, 9),
                                 image("/p/same-pixels-more-bytes.jpg", 1600, 1200, 950, 5)}},
                          options);
    EXPECT_EQ(order(g),
              (std::vector<std::string>{"/home/u/Downloads/big.jpg", "/home/u/Pictures/small.jpg",
                                        "/p/same-pixels-more-bytes.jpg"}));
    for (const auto& m : g->members)
        EXPECT_FALSE(m.selected);
}

// Of one photo at the same size, the original stays: the one a camera took, then the one among
// the user's photos, then the oldest; a lossless conversion's extra bytes never make it the
// original.
TEST_F(KeepOrderTest, ImagesKeepTheOriginalOfOnePhoto) {
    // Takes and returns the member by value, so it can wrap an image call inside the tables below.
    auto camera = [](Member m) {
        m.camera = true;
        return m;
    };
    struct Case {
        const char* name;
        std::vector<Member> members;
        std::vector<std::string> expected;
    };
    // The winner is given worse values on the criteria that rank lower. The DCIM picture, for
    // instance, is newer and smaller than the one in work, so only its folder can put it first. In
    // the last case 1,920,000 pixels beat 480,000 even though the smaller picture is the camera's.
    const Case cases[] = {
        {"the camera's JPEG over its newer, larger PNG conversion in the same folder",
         {image("/home/u/Pictures/IMG_1.png", 4000, 3000, 12'000'000, 9),
          camera(image("/home/u/Pictures/IMG_1.jpg", 4000, 3000, 3'000'000, 1))},
         {"/home/u/Pictures/IMG_1.jpg", "/home/u/Pictures/IMG_1.png"}},
        {"a camera's picture wherever it lies, over a copy among the photos",
         {image("/home/u/Pictures/a.jpg", 800, 600, 90'000, 1),
          camera(image("/home/u/Downloads/a.jpg", 800, 600, 80'000, 5))},
         {"/home/u/Downloads/a.jpg", "/home/u/Pictures/a.jpg"}},
        {"among the user's photos, a camera folder included, over elsewhere",
         {image("/home/u/work/a.jpg", 800, 600, 90'000, 1),
          image("/media/u/card/DCIM/100/a.jpg", 800, 600, 80'000, 5)},
         {"/media/u/card/DCIM/100/a.jpg", "/home/u/work/a.jpg"}},
        {"the oldest before the one with more bytes",
         {image("/home/u/Pictures/b.png", 800, 600, 900'000, 7),
          image("/home/u/Pictures/a.jpg", 800, 600, 90'000, 2)},
         {"/home/u/Pictures/a.jpg", "/home/u/Pictures/b.png"}},
        {"but more pixels first of all",
         {camera(image("/home/u/Pictures/a.jpg", 800, 600, 90'000, 1)),
          image("/home/u/x/big.png", 1600, 1200, 900'000, 9)},
         {"/home/u/x/big.png", "/home/u/Pictures/a.jpg"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(order(finish_group(Group{"", "", c.members}, options)), c.expected) << c.name;

    // The desktop's own pictures folder counts as ~/Pictures does.
    base::TempDir config;
    base::writeFile(config.path() / "user-dirs.dirs",
                    "# written by xdg-user-dirs-update\nXDG_PICTURES_DIR=\"$HOME/Bilder\"\n");
    // Has to be in place before finish_group runs. Earlier calls in this test ran without it, so a
    // pictures folder remembered from the first call would fail the check below.
    base::ScopedEnv dirs("XDG_CONFIG_HOME", config.path().string());
    // The work copy is older and has more bytes, so Bilder can win only through the configured
    // folder, with $HOME read as /home/u.
    EXPECT_EQ(order(finish_group(Group{"",
                                       "",
                                       {image("/home/u/work/a.jpg", 800, 600, 90'000, 1),
                                        image("/home/u/Bilder/a.jpg", 800, 600, 80'000, 5)}},
                                 options)),
              (std::vector<std::string>{"/home/u/Bilder/a.jpg", "/home/u/work/a.jpg"}));
}

TEST_F(KeepOrderTest, GroupsSortByRemovableBytesAndGetStableNames) {
    std::vector<Group> groups;
    // The kept path gets the older time, which puts it first. One other copy remains, so the
    // group's removable sum equals bytes.
    auto add = [&](const char* hash, const char* kept, const char* other, std::uint64_t bytes) {
        groups.push_back(
            *finish_group(Group{"", hash, {file(kept, 1, bytes), file(other, 2, bytes)}}, options));
    };
    add("abcdef0123", "/b/1", "/b/2", 10);
    add("abcdef0199", "/a/1", "/a/2", 10);
    add("abcdef01ff", "/c/1", "/c/2", 30);
    add("short", "/d/1", "/d/2", 5);
    // Names are given after sorting, from the first eight characters of the hash, or all of a
    // shorter one. Three hashes share abcdef01: the 30-byte group takes the plain name, then /a/1
    // gets _2 and /b/1 gets _3.
    order_and_name(groups);
    std::vector<std::string> ids;
    for (const auto& g : groups)
        ids.push_back(g.id);
    // 30 bytes first; equal sums by the kept copy's path.
    EXPECT_EQ(ids,
              (std::vector<std::string>{"g_abcdef01", "g_abcdef01_2", "g_abcdef01_3", "g_short"}));
    EXPECT_EQ(groups[1].members[0].path, "/a/1");

    // Image groups are numbered by their sorted position. Images are never preselected, so the
    // 50-byte group can come first only if the sort counts more than selected members; otherwise
    // both sums would be zero and /s would lead by path.
    std::vector<Group> images;
    images.push_back(
        *finish_group(Group{"", "", {image("/s", 1, 1, 5), image("/t", 1, 1, 5)}}, options));
    images.push_back(
        *finish_group(Group{"", "", {image("/u", 1, 1, 50), image("/v", 1, 1, 50)}}, options));
    order_and_name(images);
    EXPECT_EQ(images[0].id, "s_1");
    EXPECT_EQ(images[0].members[0].bytes, 50u);
    EXPECT_EQ(images[1].id, "s_2");
}

TEST(PathOrderTest, ComparesComponentByComponent) {
    // A plain byte comparison would say the opposite, because '-' sorts before '/'.
    EXPECT_TRUE(path_less("/a/b", "/a-b"));
    EXPECT_FALSE(path_less("/a-b", "/a/b"));
    EXPECT_TRUE(path_less("/a", "/a/b"));
    // Repeated separators and "." components do not count, so neither path is less than the other
    // and they rank as equal.
    EXPECT_FALSE(path_less("/a//./b", "/a/b"));
    EXPECT_FALSE(path_less("/a/b", "/a//./b"));
}

TEST(DisplayPathTest, ShortensOnlyWholeComponentsUnderHome) {
    EXPECT_EQ(display_path("/Users/ab", "/Users/ab"), "~");
    EXPECT_EQ(display_path("/Users/ab/x/y", "/Users/ab"), "~/x/y");
    // The home path is a leading part of this string but ends in the middle of the component abc.
    EXPECT_EQ(display_path("/Users/abc/x", "/Users/ab"), "/Users/abc/x");
    // A byte that is not valid UTF-8 is shown as U+FFFD, whose encoding is EF BF BD.
    EXPECT_EQ(display_path("/Users/ab/\xff", "/Users/ab"), "~/\xEF\xBF\xBD");
}

}  // namespace
}  // namespace tovra::duplicates::scan
