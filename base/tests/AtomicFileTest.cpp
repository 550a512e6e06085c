/*
 * Tests atomic writing and guarded reading on real files in a temporary folder. The write tests
 * check content and permissions, and count directory entries to catch temporary files left behind.
 * A failing write is provoked in a forked child, whose exit status carries the verdict back to the
 * parent.
 */
#include "base/AtomicFile.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "base/tests/TempDir.h"

namespace fs = std::filesystem;
using namespace tovra::base;

namespace {

mode_t modeOf(const fs::path& p) {
    struct stat st {};
    // lstat looks at a link itself, not at its target; the mask drops the file type bits.
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

}  // namespace

TEST(AtomicFile, CreatesPrivateFoldersAndFiles) {
    TempDir tmp;
    fs::path file = tmp.path() / "a" / "b" / "plan.json";
    ASSERT_TRUE(writeFileAtomically(file, "{\"v\":1}\n"));
    EXPECT_EQ(modeOf(tmp.path() / "a"), 0700u);
    EXPECT_EQ(modeOf(tmp.path() / "a" / "b"), 0700u);
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(readRegularFile(file).value(), "{\"v\":1}\n");

    ASSERT_TRUE(writeFileAtomically(file, "second"));
    EXPECT_EQ(readRegularFile(file).value(), "second");
    EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), {}), 1)
        << "no temporary file left behind";
}

// A write that fails part-way (here: the file size limit) must leave the old file as it was.
TEST(AtomicFile, FailedWriteKeepsTheOldFile) {
    TempDir tmp;
    fs::path file = tmp.path() / "state.json";
    ASSERT_TRUE(writeFileAtomically(file, "old content"));

    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        // Set in the child, so the parent's own writes stay unlimited. With SIGXFSZ ignored, a
        // write past 4096 bytes fails with EFBIG instead of killing the process.
        rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // 1 MiB is far past the limit. _exit then leaves without running the test framework's
        // remaining work a second time.
        auto r = writeFileAtomically(file, std::string(1 << 20, 'x'));
        ::_exit(!r && r.error().code.value() == EFBIG ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the write should have failed with EFBIG";
    EXPECT_EQ(readRegularFile(file).value(), "old content");
    EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path()), {}), 1);
}

TEST(AtomicFile, ReadRefusesWhatIsNotAPlainFile) {
    TempDir tmp;
    fs::path real = tmp.path() / "real";
    ASSERT_TRUE(writeFileAtomically(real, "12345"));
    fs::create_symlink(real, tmp.path() / "link");
    ::mkfifo((tmp.path() / "fifo").c_str(), 0600);

    EXPECT_EQ(readRegularFile(tmp.path() / "link").error().code.value(), ELOOP);
    EXPECT_EQ(readRegularFile(tmp.path()).error().code.value(), EISDIR);
    // A plain open for reading would block on a FIFO without a writer, so this also shows that the
    // call returns.
    EXPECT_EQ(readRegularFile(tmp.path() / "fifo").error().code.value(), EINVAL);
    // Five bytes against a limit of four.
    EXPECT_EQ(readRegularFile(real, 4).error().code.value(), EFBIG);
    EXPECT_EQ(readRegularFile(tmp.path() / "missing").error().code.value(), ENOENT);
}

TEST(AtomicFile, WriteIntoAFileWhereAFolderShouldBeFails) {
    TempDir tmp;
    ASSERT_TRUE(writeFileAtomically(tmp.path() / "f", "x"));
    auto r = writeFileAtomically(tmp.path() / "f" / "g", "y");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code.value(), ENOTDIR);
}
