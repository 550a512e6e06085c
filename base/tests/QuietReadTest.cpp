// Files read only to list or measure them keep their access time: read with O_NOATIME where the
// kernel allows it, else with the time put back after the read.

#include "base/QuietRead.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/tests/TempDir.h"

namespace tovra::base {
namespace {

constexpr time_t kLongAgo = 1500000000;  // older than a day: any read moves it under relatime

struct QuietReadTest : ::testing::Test {
    TempDir dir;
    std::string file = (dir.path() / "f").string();

    void SetUp() override {
        writeFile(dir.path() / "f", "some bytes");
        const struct timespec times[2] = {{kLongAgo, 0}, {0, UTIME_OMIT}};
        ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
        // A plain read on this file system must move it, or there is nothing to keep.
        {
            UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
            char c;
            ASSERT_EQ(::read(fd.get(), &c, 1), 1);
        }
        if (accessTime() == kLongAgo)
            GTEST_SKIP() << "this file system does not record reads (noatime)";
        ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    }
    time_t accessTime() const {
        struct stat st {};
        EXPECT_EQ(::stat(file.c_str(), &st), 0);
        return st.st_atim.tv_sec;
    }
    static void readAll(int fd) {
        char buf[64];
        while (::read(fd, buf, sizeof buf) > 0) {
        }
    }
};

TEST_F(QuietReadTest, AReadLeavesTheAccessTimeAndAPlainOneIsPutBack) {
    {
        QuietRead quiet = QuietRead::open(file.c_str(), O_CLOEXEC);
        ASSERT_TRUE(quiet.valid());
        readAll(quiet.get());
    }
    EXPECT_EQ(accessTime(), kLongAgo);

    // Where the flag is refused (another's file), the time the read moved is put back.
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat before {};
    ASSERT_EQ(::fstat(fd.get(), &before), 0);
    readAll(fd.get());
    ASSERT_NE(accessTime(), kLongAgo);
    EXPECT_TRUE(QuietRead::restoreAccessTime(fd.get(), before));
    EXPECT_EQ(accessTime(), kLongAgo);
    EXPECT_FALSE(QuietRead::restoreAccessTime(fd.get(), before)) << "nothing left to put back";

    // A file that is not there is a failure with its reason, as openat gives it.
    QuietRead missing = QuietRead::open((dir.path() / "none").c_str(), O_CLOEXEC);
    EXPECT_FALSE(missing.valid());
    EXPECT_EQ(errno, ENOENT);
}

}  // namespace
}  // namespace tovra::base
