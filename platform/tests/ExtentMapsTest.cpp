/*
 * Checks that extent maps, which tell how much of a file shares its blocks with others, come out
 * the same whether read in batches through io_uring or one file at a time. The fixture mounts one
 * XFS image for the suite and gives each test its own folder, whose descriptor is what the readers
 * open names against. Tests fill it with plain, cloned and rewritten files, then read on a
 * separate thread where privileges, system calls or the descriptor limit are changed first. The
 * process's open descriptors are counted around some reads to catch leaks.
 */
#include "platform/ExtentMaps.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fstream>
#include <memory>

#include "base/Fd.h"
#include "base/tests/TempDir.h"
#include "platform/Reflink.h"
#include "platform/tests/LoopMount.h"
#include "platform/tests/ThreadSetUp.h"

namespace tovra::platform {
namespace {
namespace fs = std::filesystem;
using testing::dropToNobody;
using testing::onOwnThread;

constexpr std::uint64_t kMiB = 1 << 20;

// Any nonzero setting counts as off, since 1 already bars unprivileged processes. Where the file
// is missing the extraction fails and the answer is false.
bool ringsTurnedOff() {
    std::ifstream in("/proc/sys/kernel/io_uring_disabled");
    int value = 0;
    return in >> value && value != 0;
}

std::uint64_t sharedBytes(const ExtentMap& map) {
    std::uint64_t n = 0;
    for (const auto& e : map.shared)
        n += e.length;
    return n;
}

void writeBytes(const fs::path& p, std::size_t n, char c) {
    base::writeFile(p, std::string(n, c));
}

class ExtentMapsTest : public ::testing::Test {
  protected:
    struct Case {
        const char* name;
        bool ok;
        std::uint64_t shared;
    };

    // The mount is shared because making an image is costly. It is released here and not at
    // program exit, after each test's fixture has closed its dirFd, which would otherwise keep the
    // mount busy.
    static void SetUpTestSuite() { xfs = std::make_unique<testing::XfsLoopMount>(); }
    static void TearDownTestSuite() { xfs.reset(); }

    void SetUp() override {
        if (!xfs->mounted())
            GTEST_SKIP() << xfs->skipReason();
        dir = xfs->root() / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // The mode is set again afterwards because the umask may have narrowed it, and tests read
        // these files as nobody.
        fs::create_directory(dir);
        ::chmod(dir.c_str(), 0755);
        // Opened while still root, so that later opens by name need no access to the folders above
        // this one.
        dirFd.reset(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }

    // The target must not exist yet (O_EXCL). A result that converts to false means the clone
    // succeeded.
    void clone(const char* from, const char* to) {
        base::UniqueFd src(::openat(dirFd.get(), from, O_RDONLY | O_CLOEXEC));
        base::UniqueFd dst(::openat(dirFd.get(), to, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
        ASSERT_FALSE(LinuxReflinks().clone(src.get(), dst.get()));
    }

    // One of each kind of file a walk meets; `written` says whether the rewrite of "fresh" is
    // on disk yet (a map read before then still shows its old, shared blocks).
    std::vector<Case> buildTable() {
        writeBytes(dir / "plain", 64 * 1024, 'p');
        writeBytes(dir / "original", 2 * kMiB, 'o');
        writeBytes(dir / "empty", 0, 0);
        writeBytes(dir / "unreadable", 64 * 1024, 'u');
        ::chmod((dir / "unreadable").c_str(), 0);
        ::sync();
        // All three clones share both MiB of "original". Rewriting the second half of two of them
        // leaves 1 MiB shared in each, while "original" still shares its full 2 MiB with "clone".
        clone("original", "clone");
        clone("original", "rewritten");
        clone("original", "fresh");
        fs::create_symlink("original", dir / "link");
        for (const char* name : {"rewritten", "fresh"}) {
            base::UniqueFd fd(::openat(dirFd.get(), name, O_WRONLY | O_CLOEXEC));
            const std::string half(kMiB, 'r');
            EXPECT_EQ(::pwrite(fd.get(), half.data(), half.size(), kMiB), ssize_t(kMiB));
            // "fresh" is left unflushed on purpose: its row expects the same 1 MiB as "rewritten",
            // so a reader must not report the old blocks.
            if (std::string(name) == "rewritten")
                ::fsync(fd.get());
        }
        return {
            {"plain", true, 0},
            {"original", true, 2 * kMiB},
            {"clone", true, 2 * kMiB},
            {"rewritten", true, kMiB},
            {"fresh", true, kMiB},
            {"empty", true, 0},
            {"unreadable", false, 0},
            {"vanished", false, 0},  // listed, gone by the time it is
                                     // opened
            {"link", false, 0},      // a link where a file was listed is not followed
        };
    }

    static std::unique_ptr<testing::XfsLoopMount> xfs;
    fs::path dir;
    base::UniqueFd dirFd;
};
std::unique_ptr<testing::XfsLoopMount> ExtentMapsTest::xfs;

// Batches read what one file at a time reads, across batch boundaries and in the caller's order.
TEST_F(ExtentMapsTest, BatchesReadWhatSingleFilesRead) {
    if (ringsTurnedOff())
        GTEST_SKIP() << "io_uring is turned off on this machine";
    const std::vector<Case> table = buildTable();
    // Nine rows repeated eight times make 72 names. The order is kept, so name i belongs to row i
    // % 9.
    std::vector<const char*> names;
    for (int round = 0; round < 8; ++round)  // several batches, each name many times
        for (const Case& c : table)
            names.push_back(c.name);

    std::vector<ExtentMap> batched(names.size()), single(names.size());
    // Root would be able to open "unreadable", whose row expects a failure, so both readers run as
    // nobody.
    onOwnThread([] { ASSERT_TRUE(dropToNobody()); },
                [&] {
                    EXPECT_TRUE(RingExtentMaps::batching());
                    RingExtentMaps().read(dirFd.get(), names, batched);
                    PlainExtentMaps().read(dirFd.get(), names, single);
                });
    for (std::size_t i = 0; i < names.size(); ++i) {
        const Case& c = table[i % table.size()];
        SCOPED_TRACE(::testing::Message() << c.name << " at " << i);
        EXPECT_EQ(batched[i], single[i]);
        EXPECT_EQ(batched[i].ok, c.ok);
        EXPECT_EQ(sharedBytes(batched[i]), c.shared);
    }
    // Descriptors are all given back.
    ASSERT_TRUE(RingExtentMaps::batching());
    // The batching() call above comes first so that a ring set up there is already in this count.
    // The iterator's own descriptor is in both counts and cancels out.
    const auto open = std::distance(fs::directory_iterator("/proc/self/fd"), {});
    RingExtentMaps().read(dirFd.get(), names, batched);
    EXPECT_EQ(std::distance(fs::directory_iterator("/proc/self/fd"), {}), open);
}

// Where no ring can be had, or the ring fails once in use, the same batches are read one file
// at a time, and no descriptor is left behind.
TEST_F(ExtentMapsTest, ThreadsWithoutRingsReadFileByFile) {
    // There is no skip for disabled rings here, since doing without them is what is tested.
    const std::vector<Case> table = buildTable();
    std::vector<const char*> names;
    for (const Case& c : table)
        names.push_back(c.name);
    struct Refusal {
        long syscall;
        int err;
    };
    // Refusing the setup call means no ring exists at all; refusing the enter call lets one be set
    // up and fail at first use.
    for (Refusal refusal :
         {Refusal{__NR_io_uring_setup, ENOSYS}, Refusal{__NR_io_uring_setup, EPERM},
          Refusal{__NR_io_uring_enter, EPERM}}) {
        SCOPED_TRACE(::testing::Message()
                     << "system call " << refusal.syscall << " refused with " << refusal.err);
        std::vector<ExtentMap> maps(names.size());
        long open = 0;
        onOwnThread(
            [&] {
                ASSERT_TRUE(dropToNobody());
                // Counted before any ring can exist on this thread, so a ring left open after its
                // failure would show up as one more.
                open = std::distance(fs::directory_iterator("/proc/self/fd"), {});
                ASSERT_TRUE(testing::forbidSyscall(refusal.syscall, refusal.err));
            },
            [&] {
                systemExtentMaps().read(dirFd.get(), names, maps);
                // Asked after the read, because a refused enter call only shows once the ring is
                // used.
                EXPECT_FALSE(RingExtentMaps::batching());
                EXPECT_EQ(std::distance(fs::directory_iterator("/proc/self/fd"), {}), open);
            });
        for (std::size_t i = 0; i < names.size(); ++i) {
            SCOPED_TRACE(table[i].name);
            EXPECT_EQ(maps[i].ok, table[i].ok);
            EXPECT_EQ(sharedBytes(maps[i]), table[i].shared);
        }
    }
}

// A batch larger than the descriptors left still reads every file (`ulimit -n` set low).
TEST_F(ExtentMapsTest, OpensBeyondTheDescriptorLimitAreRetried) {
    if (ringsTurnedOff())
        GTEST_SKIP() << "io_uring is turned off on this machine";
    std::vector<std::string> names;
    for (int i = 0; i < 40; ++i) {
        names.push_back("f" + std::to_string(i));
        writeBytes(dir / names.back(), 8192, 'f');
    }
    clone("f0", "f0-clone");
    names.push_back("f0-clone");
    // These pointers reach into the strings of `names`, so they are taken only once that vector
    // has stopped growing.
    std::vector<const char*> cnames;
    for (const auto& n : names)
        cnames.push_back(n.c_str());
    std::vector<ExtentMap> maps(names.size());
    onOwnThread(
        [] {},
        [&] {
            ASSERT_TRUE(RingExtentMaps::batching());  // its ring is set up while descriptors remain
            rlimit saved{};
            ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
            const auto open = std::distance(fs::directory_iterator("/proc/self/fd"), {});
            rlimit low = saved;
            // The count includes the iterator's own descriptor, closed again by now, so about five
            // are left for 41 files. Only the soft limit is lowered, which lets the old value be
            // put back.
            low.rlim_cur = static_cast<rlim_t>(open + 4);
            ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
            RingExtentMaps().read(dirFd.get(), cnames, maps);
            ::setrlimit(RLIMIT_NOFILE, &saved);
        });
    for (std::size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_TRUE(maps[i].ok);
        // Only "f0" and "f0-clone" begin this way; names such as "f10" do not. Each shares its
        // full 8192 bytes with the other.
        EXPECT_EQ(sharedBytes(maps[i]), names[i].starts_with("f0") ? 8192u : 0u);
    }
}

}  // namespace
}  // namespace tovra::platform
