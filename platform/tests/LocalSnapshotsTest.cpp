// Local snapshots: btrfs snapshots on a loop-mounted btrfs image (root only), no answer on
// other file systems, and the simulated tmutil list.

#include "platform/LocalSnapshots.h"

#include <sys/vfs.h>
#include <unistd.h>

#include <linux/magic.h>

#include <gtest/gtest.h>
#include <fstream>

#include "base/Process.h"
#include "base/tests/ScopedEnv.h"
#include "base/tests/TempDir.h"

namespace tovra::platform {
namespace {

namespace fs = std::filesystem;

// On failure `why` gets the command's name and, if it ran at all, its error output. Without a
// result there is no output to add.
bool run(std::vector<std::string> argv, std::string* why = nullptr) {
    base::RunOptions options;
    options.spawn.argv = std::move(argv);
    auto result = base::runProcess(options);
    if (result && result->status.success())
        return true;
    if (why)
        *why = options.spawn.argv.front() + " failed" + (result ? ": " + result->err : "");
    return false;
}

TEST(LocalSnapshots, BtrfsSnapshotsBelowTheVolumeAreListed) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "loop-mounting a btrfs image needs root";
    base::TempDir dir;
    const fs::path image = dir.path() / "btrfs.img", mnt = dir.path() / "mnt";
    fs::create_directory(mnt);
    std::string why;
    // The chain stops at the first command that fails, so `why` tells of that one and the test
    // skips instead of failing.
    if (!run({"truncate", "-s", "200M", image.string()}, &why) ||
        !run({"mkfs.btrfs", "-q", image.string()}, &why) ||
        !run({"mount", "-o", "loop", image.string(), mnt.string()}, &why))
        GTEST_SKIP() << "cannot set up a btrfs loop mount: " << why;
    // Declared after `dir`, so it is destroyed first: the volume is unmounted before the temporary
    // folder is removed. If a plain unmount fails, as when something still holds the mount, a lazy
    // one detaches it.
    struct Unmount {
        fs::path at;
        ~Unmount() {
            if (!run({"umount", at.string()}))
                run({"umount", "-l", at.string()});
        }
    } unmount{mnt};

    // "data" is the source of both snapshots; "other" is there to show that a subvolume nobody
    // took a snapshot of stays out of the list.
    ASSERT_TRUE(run({"btrfs", "-q", "subvolume", "create", (mnt / "data").string()}));
    ASSERT_TRUE(run({"btrfs", "-q", "subvolume", "create", (mnt / "other").string()}));
    fs::create_directory(mnt / ".snapshots");
    ASSERT_TRUE(run({"btrfs", "-q", "subvolume", "snapshot", "-r", (mnt / "data").string(),
                     (mnt / ".snapshots/1").string()}));
    ASSERT_TRUE(run({"btrfs", "-q", "subvolume", "snapshot", (mnt / "data").string(),
                     (mnt / ".snapshots/2").string()}));

    const auto list = listLocalSnapshots(mnt.string());
    ASSERT_TRUE(list) << list.error().message();
    EXPECT_EQ(list.value().naming, LocalSnapshotList::Naming::btrfs);
    // Plain subvolumes are not snapshots; read-only or not, a snapshot is.
    EXPECT_EQ(list.value().names, (std::vector<std::string>{".snapshots/1", ".snapshots/2"}));
    // The snapshots were taken of "data" but lie beside it in ".snapshots", so asking from within
    // "data" finds none.
    const auto inside = listLocalSnapshots((mnt / "data").string());
    ASSERT_TRUE(inside);
    EXPECT_TRUE(inside.value().names.empty());  // only what lies below that subvolume
}

TEST(LocalSnapshots, OtherFileSystemsCannotTellAndTheSimulatedListIsRead) {
    base::TempDir dir;
    struct statfs st {};
    ASSERT_EQ(::statfs(dir.path().c_str(), &st), 0);
    // The temporary folder may itself be on btrfs, where an answer is right, so the refusal is
    // checked only elsewhere. This must come before the variable below switches to the simulated
    // list.
    if (st.f_type != BTRFS_SUPER_MAGIC) {
        const auto none = listLocalSnapshots(dir.path().string());
        ASSERT_FALSE(none);
        EXPECT_EQ(none.error(), std::make_error_code(std::errc::not_supported));
    }
    const fs::path state = dir.path() / "snapshots.json";
    base::ScopedEnv sim("TOVRA_SIM_LOCAL_SNAPSHOTS", state.string());
    // The unnamed stream closes at the end of the statement, so the text is in the file before it
    // is read. The 7 is no name and must be dropped without spoiling the rest.
    std::ofstream(state)
        << R"({"snapshots": ["com.apple.TimeMachine.2024-01-02-030405.local", 7]})";
    const auto list = listLocalSnapshots("/");
    ASSERT_TRUE(list);
    EXPECT_EQ(list.value().naming, LocalSnapshotList::Naming::tmutil);
    EXPECT_EQ(list.value().names,
              std::vector<std::string>{"com.apple.TimeMachine.2024-01-02-030405.local"});
    // Valid JSON, but an array where an object with "snapshots" is expected: no answer, rather
    // than an empty list.
    std::ofstream(state) << "[]";
    EXPECT_FALSE(listLocalSnapshots("/"));
}

}  // namespace
}  // namespace tovra::platform
