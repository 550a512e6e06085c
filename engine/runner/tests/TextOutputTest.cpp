/*
 * Checks the wording of byte sizes and counts, and the exact bytes a progress line sends to a pipe
 * and to a pseudo-terminal. The progress test holds both ends of each channel, so it can drain one
 * end after writing to the other.
 */
#include "engine/runner/TextOutput.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <thread>

namespace tovra::engine {
namespace {

TEST(TextOutput, SizesAndCounts) {
    // Units step by 1000, with one decimal below 100 of a unit: 99,949 gives 99.9 KB, 100,000
    // gives 100 KB. 999,999 would round to 1000 KB, so it moves up to 1.0 MB.
    const std::pair<std::int64_t, const char*> sizes[] = {
        {-1, "0 B"},           {999, "999 B"},
        {1000, "1.0 KB"},      {99'949, "99.9 KB"},
        {100'000, "100 KB"},   {999'999, "1.0 MB"},
        {1'500'000, "1.5 MB"}, {2'000'000'000'000, "2.0 TB"}};
    for (const auto& [bytes, text] : sizes)
        EXPECT_EQ(sizeText(bytes), text) << bytes;
    EXPECT_EQ(countText(1, "file", "files"), "1 file");
    EXPECT_EQ(countText(0, "file", "files"), "0 files");
    EXPECT_EQ(countText(1234567, "file", "files"), "1,234,567 files");
}

std::string drain(int fd) {
    std::string out;
    char buf[4096];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;)
        out.append(buf, static_cast<std::size_t>(n));
    return out;
}

// The progress line is for a person watching a terminal: nothing in a pipe or a log, nothing
// for work that ends within a second, and it is wiped before the result is printed.
TEST(TextOutput, ProgressLineOnlyOnATerminalAfterASecond) {
    int pipeFds[2];
    // Non-blocking because the write end is still open when drain reads: an empty pipe must end
    // its loop, not hang it.
    ASSERT_EQ(::pipe2(pipeFds, O_NONBLOCK), 0);
    {
        ProgressLine line(pipeFds[1]);
        std::this_thread::sleep_for(std::chrono::milliseconds(1100));
        line.show("Looking at User caches\u2026");
    }
    EXPECT_EQ(drain(pipeFds[0]), "");
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);

    int master = -1, slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    ::fcntl(master, F_SETFL, O_NONBLOCK);
    ProgressLine line(slave);
    line.show("too early");
    EXPECT_EQ(drain(master), "");
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    line.show(std::string(100, 'x'));
    // The 100 characters are cut to 77 plus the ellipsis, 78 columns in all, after a return and
    // erase of the line.
    EXPECT_EQ(drain(master), "\r\033[K" + std::string(77, 'x') + "\u2026");
    line.clear();
    EXPECT_EQ(drain(master), "\r\033[K");
    ::close(master);
    ::close(slave);
}

}  // namespace
}  // namespace tovra::engine
