#include "engine/runner/apply/TreeWalk.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <set>

#include "base/AtomicFile.h"
#include "base/Fd.h"
#include "base/tests/TempDir.h"
#include "engine/runner/tests/BindMount.h"

namespace tovra::engine {
namespace {

namespace fs = std::filesystem;

// A bind mount of a folder of the same file system inside the walked tree is met, said, and not
// entered, whether the kernel tells mount ids or only the mount table does.
TEST(TreeWalk, StopsAtABindMountByKernelIdsAndByTheMountTable) {
    base::TempDir dir;
    const fs::path tree = dir.path() / "tree", kept = dir.path() / "kept";
    for (const fs::path& f : {tree / "a/file", tree / "a/mnt/.keep", kept / "precious"}) {
        fs::create_directories(f.parent_path());
        base::writeFile(f, "x");
    }
    fs::remove(tree / "a/mnt/.keep");
    testing::BindMount mount(kept, tree / "a/mnt");
    if (!mount.mounted())
        GTEST_SKIP() << mount.skipReason();
    for (bool kernelIds : {true, false}) {
        SCOPED_TRACE(kernelIds ? "kernel ids" : "mount table");
        base::UniqueFd base(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        const std::function<bool()> never = [] { return false; };
        TreeWalk walk(never, kernelIds);
        ASSERT_TRUE(walk.base(base.get()));
        std::set<std::string> listed, mounts;
        TreeWalk::Visitor v;
        v.entry = [&](const std::string& p, const struct stat&) { listed.insert(p); };
        v.mountPoint = [&](const std::string& p) { mounts.insert(p); };
        EXPECT_TRUE(walk.walk(base.get(), tree.string(), "tree", v));
        EXPECT_EQ(listed, (std::set<std::string>{tree.string(), (tree / "a").string(),
                                                 (tree / "a/file").string()}));
        EXPECT_EQ(mounts, std::set<std::string>{(tree / "a/mnt").string()});
        // A mount as the top itself is not walked either.
        mounts.clear();
        base::UniqueFd a(::open((tree / "a").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        EXPECT_FALSE(walk.walk(a.get(), (tree / "a/mnt").string(), "mnt", v));
        EXPECT_EQ(mounts, std::set<std::string>{(tree / "a/mnt").string()});
    }
}

}  // namespace
}  // namespace tovra::engine
