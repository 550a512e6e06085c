/*
 * Checks the path rules of the scan: which files lie in a media library, which places count as
 * transient, where home is, and which patterns are left out. The rules mostly work on path text,
 * so made-up paths do; real folders are needed just where home is resolved through a link.
 */
#include "engine/duplicates/cli/Rules.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "base/tests/ScopedEnv.h"
#include "base/tests/TempDir.h"

namespace tovra::duplicates::rules {
namespace {
namespace fs = std::filesystem;

TEST(RulesTest, LibrariesAreFoundAboveTheFileOnly) {
    struct Case {
        const char* path;
        bool inside;
    };
    // A parent folder's extension decides, in any letter case. A folder named plain "lrdata" has
    // no extension, and ".photoslibrary.bak" has a different one.
    const Case cases[] = {
        {"/u/P.photoslibrary/originals/a.jpg", true},
        {"/u/P.photoslibrary", false},  // the library folder itself
        {"/u/Music/Old.MUSICLIBRARY/x", true},
        {"/u/cat.lrdata/p.jpg", true},
        {"/u/lrdata/p.jpg", false},
        {"/u/x.fcpbundle/a/b/c.mov", true},
        {"/u/a.photoslibrary.bak/x", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(in_library(c.path), c.inside) << c.path;
}

TEST(RulesTest, TransientPlacesMatchWholeComponents) {
    base::ScopedEnv tmpdir("TMPDIR", "/var/tmp/me");
    const fs::path home = "/home/u";
    struct Case {
        const char* path;
        bool transient;
    };
    // /var/tmp/me counts because TMPDIR names it above. Downloads2 and tmpfile merely begin like a
    // transient place.
    const Case cases[] = {
        {"/home/u/Downloads/a", true},
        {"/home/u/Downloads2/a", false},
        {"/home/u/Desktop/x/y", true},
        {"/private/var/folders/zz/T/a", true},
        {"/tmp/a", true},
        {"/tmpfile", false},
        {"/var/tmp/me/x", true},
        {"/home/u/Pictures/a", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(in_transient_place(c.path, home), c.transient) << c.path;
    // Taken as a prefix, an empty value would match any path.
    tmpdir.set("");
    EXPECT_FALSE(in_transient_place("/home/u/Pictures/a", home)) << "an empty TMPDIR is no place";
}

TEST(RulesTest, HomeIsResolvedOrTakenAsGiven) {
    base::TempDir tmp;
    fs::create_directory(tmp.path() / "real");
    fs::create_directory_symlink(tmp.path() / "real", tmp.path() / "link");
    base::ScopedEnv home("HOME", (tmp.path() / "link").string());
    EXPECT_EQ(home_dir(), fs::canonical(tmp.path() / "real"));
    // A folder that does not exist cannot be resolved, so the value is used unchanged.
    home.set("/no/such/home");
    EXPECT_EQ(home_dir(), "/no/such/home");
    home.set(std::nullopt);
    EXPECT_EQ(home_dir(), "/");
    auto excluded = excluded_paths(home_dir());
    // With "/" as home, joining must not produce a double slash.
    EXPECT_EQ(excluded[0], "/Library");
    EXPECT_EQ(excluded[1], "/.Trash");
}

TEST(RulesTest, ExcludedItemsGiveThirtySevenPatternsPerFolder) {
    // Both folders end in a slash, which must not be doubled in the patterns. 74 is 37 for each
    // folder, so the second folder's patterns begin at index 37; within a folder, the checked
    // entries from 13 on reach deeper levels.
    auto patterns = excluded_items({"/data/", "/"});
    ASSERT_EQ(patterns.size(), 74u);
    EXPECT_EQ(patterns[0], "/data/.*");
    EXPECT_EQ(patterns[1], "/data/*.app/*");
    EXPECT_EQ(patterns[2], "/data/node_modules/*");
    EXPECT_EQ(patterns[12], "/data/__pycache__/*");
    EXPECT_EQ(patterns[13], "/data/*/.*");
    EXPECT_EQ(patterns[15], "/data/*/node_modules");
    EXPECT_EQ(patterns[16], "/data/*/node_modules/*");
    EXPECT_EQ(patterns[36], "/data/*/__pycache__/*");
    EXPECT_EQ(patterns[37], "/.*");
    EXPECT_EQ(patterns[38], "/*.app/*");
}

}  // namespace
}  // namespace tovra::duplicates::rules
