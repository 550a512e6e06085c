#include "engine/runner/apply/TreeWalk.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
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

// What a walk reports, in order: entries, mounts, folders it could not open, left-out paths.
std::vector<std::string> walkLog(const fs::path& root, const fs::path& top, FolderPrefetch* ahead) {
    base::UniqueFd base(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const std::function<bool()> never = [] { return false; };
    TreeWalk walk(never);
    walk.prefetchWith(ahead);
    EXPECT_TRUE(walk.base(base.get()));
    std::vector<std::string> log;
    TreeWalk::Visitor v;
    v.entry = [&](const std::string& p, const struct stat& st) {
        log.push_back("entry " + p + " " + std::to_string(st.st_ino));
    };
    v.mountPoint = [&](const std::string& p) { log.push_back("mount " + p); };
    v.unreadable = [&](const std::string& p) { log.push_back("unreadable " + p); };
    v.leaveOut = [&](const std::string& p) { return p == (top / "kept").string(); };
    if (ahead)
        ahead->hint({top.string()});
    EXPECT_TRUE(walk.walk(base.get(), top.string(), top.filename(), v));
    return log;
}

// Folders listed ahead by helpers give the walk exactly what it reports listing them itself, in
// the same order: files, links, a folder left out, a bind mount; and a folder replaced after the
// helpers listed it is listed anew by the walk, which reports what is there now.
TEST(TreeWalk, FoldersListedAheadGiveTheSameWalk) {
    base::TempDir dir;
    const fs::path top = dir.path() / "top";
    for (const char* sub : {"a/b", "a/c", "d", "kept"}) {
        fs::create_directories(top / sub);
        for (int i = 0; i < 40; ++i)
            base::writeFile(top / sub / ("f" + std::to_string(i)), "x");
    }
    fs::create_directories(top / "a/later");
    base::writeFile(top / "a/later/old", "old");
    fs::create_symlink(top / "d", top / "a/link");
    fs::create_directories(top / "mnt");
    testing::BindMount mount(dir.path() / "top/d", top / "mnt");
    const auto plain = walkLog(dir.path(), top, nullptr);
    ASSERT_GT(plain.size(), 120u);
    for (int helpers : {1, 3}) {
        SCOPED_TRACE(std::to_string(helpers) + " helpers");
        FolderPrefetch ahead(helpers);
        EXPECT_EQ(walkLog(dir.path(), top, &ahead), plain);
    }
    // `a/later` swapped for another folder after the helpers listed every folder: the walk
    // reports the folder that is there.
    FolderPrefetch ahead(2, 1 << 20);
    ahead.hint({top.string()});
    ahead.settle();
    fs::rename(top / "a/later", dir.path() / "aside");
    fs::create_directories(top / "a/later");
    base::writeFile(top / "a/later/new", "new");
    const auto swapped = walkLog(dir.path(), top, &ahead);
    const auto has = [&](const std::string& name) {
        return std::any_of(swapped.begin(), swapped.end(), [&](const std::string& l) {
            return l.starts_with("entry " + (top / "a/later" / name).string() + " ");
        });
    };
    EXPECT_TRUE(has("new"));
    EXPECT_FALSE(has("old"));
}

}  // namespace
}  // namespace tovra::engine
