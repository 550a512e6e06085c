/*
 * Checks the list of removed paths kept under the cache folder: noteRemovedPaths adds to it and
 * takeRemovedPaths returns and empties it. A temporary TOVRA_CACHE_DIR keeps the real cache out of
 * the test.
 */
#include "engine/common/RemovedPaths.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/tests/ScopedEnv.h"
#include "base/tests/TempDir.h"

namespace tovra::engine {
namespace {

namespace fs = std::filesystem;

TEST(RemovedPaths, NotedOnlyBesideTheAnalyzersKeptSizesAndTakenOnce) {
    base::TempDir tmp;
    base::ScopedEnv cache("TOVRA_CACHE_DIR", tmp.path().string());
    EXPECT_EQ(removedPathsFile(), tmp.path() / "analyzer/removed.list");

    // Where the analyzer never kept anything there is nothing to note, and no folder is made.
    noteRemovedPaths({"/home/u/a"});
    EXPECT_FALSE(fs::exists(tmp.path() / "analyzer"));

    fs::create_directories(tmp.path() / "analyzer");
    noteRemovedPaths({"/home/u/a", "/home/u/b"});
    noteRemovedPaths({});
    // The second /home/u/a and the empty path are dropped, while the path with a newline must come
    // back as one entry.
    noteRemovedPaths({"/home/u/new\nline", "/home/u/a", ""});
    EXPECT_EQ(takeRemovedPaths(),
              (std::vector<std::string>{"/home/u/a", "/home/u/b", "/home/u/new\nline"}));
    EXPECT_TRUE(takeRemovedPaths().empty());
    noteRemovedPaths({"/home/u/c"});
    EXPECT_EQ(takeRemovedPaths(), (std::vector<std::string>{"/home/u/c"}));
}

}  // namespace
}  // namespace tovra::engine
