#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/AtomicFile.h"
#include "base/Fd.h"
#include "base/tests/TempDir.h"
#include "engine/updates/core/Staging.h"

namespace tovra::updates {
namespace {

namespace fs = std::filesystem;

void makeOld(const fs::path& p) {
    const timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 3600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << p;
}

// What an update run stopped by a kill leaves: its unpacked archive, the name of its app and,
// when it stopped between its two moves, the app's previous version.
fs::path leftBehind(const fs::path& apps, const std::string& name, const std::string& app,
                    bool withPrevious) {
    const fs::path dir = apps / name;
    fs::create_directories(dir / "unpacked" / app / "Contents");
    base::writeFile(dir / "unpacked" / app / "Contents/new", "new");
    base::writeFile(dir / "app", app);
    if (withPrevious) {
        fs::create_directories(dir / "previous");
        base::writeFile(dir / "previous/old", "old");
    }
    makeOld(dir);
    return dir;
}

// Only what an update run of this user left and no update uses any more is settled: a previous
// version goes back to its place, or to the Trash when the place is taken; nothing else that
// merely looks like a staging folder is touched.
TEST(StagingTest, StaleFoldersOfThisUserAloneAreSettled) {
    base::TempDir apps, home;
    ::setenv("XDG_DATA_HOME", home.path().c_str(), 1);
    const fs::path a = apps.path();
    leftBehind(a, ".tovra-update-Stale1", "Free.app", true);
    fs::create_directories(a / "Taken.app");
    base::writeFile(a / "Taken.app/new", "new");
    leftBehind(a, ".tovra-update-Stale2", "Taken.app", true);
    leftBehind(a, ".tovra-update-Stale3", "Viewer.app", false);

    std::vector<std::string> kept;
    const fs::path locked = leftBehind(a, ".tovra-update-InUse1", "Busy.app", false);
    kept.push_back(locked.filename());
    base::UniqueFd lock(::open(locked.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_EQ(::flock(lock.get(), LOCK_EX), 0);
    fs::create_directories(a / ".tovra-update-Young1");
    kept.push_back(".tovra-update-Young1");
    for (const char* name : {".tovra-update-abc", ".tovra-update-abcdefg", ".tovra-update-ab_123",
                             ".tovra-updates-abc123"}) {
        leftBehind(a, name, "X.app", false);
        kept.push_back(name);
    }
    fs::create_directories(a / "elsewhere/inside");
    fs::create_directory_symlink(a / "elsewhere", a / ".tovra-update-Link01");
    kept.push_back(".tovra-update-Link01");
    base::writeFile(a / ".tovra-update-File01", "x");
    kept.push_back(".tovra-update-File01");
    if (::geteuid() == 0) {
        const fs::path foreign = leftBehind(a, ".tovra-update-Other1", "X.app", false);
        ASSERT_EQ(::lchown(foreign.c_str(), 65534, 65534), 0);
        makeOld(foreign);
        kept.push_back(foreign.filename());
    }  // else: a user cannot make a folder another user owns; the rest still holds

    EXPECT_EQ(sweepStaleStaging(a), 3);
    for (const std::string& name : kept)
        EXPECT_TRUE(fs::exists(fs::symlink_status(a / name))) << name;
    for (const char* name :
         {".tovra-update-Stale1", ".tovra-update-Stale2", ".tovra-update-Stale3"})
        EXPECT_FALSE(fs::exists(a / name)) << name;
    EXPECT_EQ(base::readFile(a / "Free.app/old"), "old");
    EXPECT_EQ(base::readFile(a / "Taken.app/new"), "new");
    EXPECT_EQ(base::readFile(home.path() / "Trash/files/Taken.app/old"), "old");
    EXPECT_TRUE(fs::exists(a / "elsewhere/inside"));
    EXPECT_TRUE(fs::exists(locked / "unpacked/Busy.app/Contents/new"));
}

// A folder bind-mounted into what an update left (same file system, same device number) is a
// mount all the same: the clean-up neither enters nor empties it, nor a staging folder that is
// itself a bind of another folder.
TEST(StagingTest, TheCleanUpNeverCrossesABindMount) {
    base::TempDir apps, home, elsewhere, documents;
    ::setenv("XDG_DATA_HOME", home.path().c_str(), 1);
    const fs::path dir = leftBehind(apps.path(), ".tovra-update-Bound1", "Viewer.app", false);
    const fs::path point = dir / "unpacked/Viewer.app/Contents/bound";
    fs::create_directories(point);
    base::writeFile(elsewhere.path() / "precious", "mine");
    // The user's documents, made to look like what an update leaves, mounted as a staging folder.
    const fs::path papers = documents.path() / "Documents";
    fs::create_directories(papers / "unpacked");
    base::writeFile(papers / "thesis.txt", "chapter one");
    base::writeFile(papers / "app", "Viewer.app");
    const fs::path stagingPoint = apps.path() / ".tovra-update-Bound2";
    fs::create_directories(stagingPoint);
    if (::geteuid() != 0 ||
        ::mount(elsewhere.path().c_str(), point.c_str(), nullptr, MS_BIND, nullptr) != 0)
        GTEST_SKIP() << "a bind mount needs root and a system that allows it";
    ASSERT_EQ(::mount(papers.c_str(), stagingPoint.c_str(), nullptr, MS_BIND, nullptr), 0);
    makeOld(dir);
    makeOld(papers);
    sweepStaleStaging(apps.path());
    EXPECT_EQ(base::readFile(point / "precious"), "mine");
    EXPECT_EQ(base::readFile(elsewhere.path() / "precious"), "mine");
    EXPECT_EQ(::umount2(point.c_str(), MNT_DETACH), 0);
    EXPECT_EQ(base::readFile(stagingPoint / "thesis.txt"), "chapter one");
    EXPECT_EQ(::umount2(stagingPoint.c_str(), MNT_DETACH), 0);
    EXPECT_EQ(base::readFile(papers / "thesis.txt"), "chapter one");
    EXPECT_TRUE(fs::exists(papers / "unpacked"));
}

}  // namespace
}  // namespace tovra::updates
