/*
 * Checks that a path set covers the paths it was given and whatever lies below them, going by
 * whole path components.
 */
#include "engine/runner/PathSet.h"

#include <gtest/gtest.h>

namespace tovra::engine::path_set {
namespace {

TEST(PathSet, CoversAPathAndEverythingInside) {
    // The first entry ends in a slash, yet the same path without it must count as covered.
    const PathSet set({"/h/.cache/app/sub/", "/h/.local/share/Trash/files/photo.jpg"});
    const std::pair<const char*, bool> cases[] = {
        {"/h/.cache/app/sub", true},
        {"/h/.cache/app/sub/deep/file", true},
        {"/h/.cache/app/subway", false},  // a name that only starts the same
        {"/h/.cache/app", false},         // the folder holding it
        {"/h/.local/share/Trash/files/photo.jpg", true},
        {"/h/.local/share/Trash/files/photo.jpg.1", false},
        {"/", false},
        {"relative/path", false},
    };
    for (const auto& [path, covered] : cases)
        EXPECT_EQ(set.covers(path), covered) << path;
    EXPECT_FALSE(PathSet().covers("/h"));
    // Root already ends in the separator, so it must cover paths without a second slash being
    // expected.
    EXPECT_TRUE(PathSet({"/"}).covers("/anything/below"));
}

}  // namespace
}  // namespace tovra::engine::path_set
