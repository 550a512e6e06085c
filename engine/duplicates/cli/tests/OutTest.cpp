/*
 * Runs the output functions in a forked child whose standard output and error are pipes, then
 * compares what arrives on each. After init, ordinary prints land on standard error, while data
 * and emit write in call order to the original standard output. A second test checks the state
 * before init.
 */
#include "engine/duplicates/cli/Out.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <nlohmann/json.hpp>

namespace tovra::duplicates::out {
namespace {

// Returns at end of file or on a read error, so the caller must first close its own write end of
// the pipe.
std::string drain(int fd) {
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0)
        text.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    return text;
}

// init rewires the process's own descriptors, so it runs in a forked child.
TEST(OutTest, AfterInitStrayOutputGoesToStandardErrorAndEventsShareTheDataStream) {
    int out[2], err[2];
    ASSERT_EQ(::pipe(out), 0);
    ASSERT_EQ(::pipe(err), 0);
    ::unsetenv("TOVRA_EVENTS_FD_READY");
    // Empties the stdio buffers so the child cannot write the parent's pending text again.
    std::fflush(nullptr);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        ::close(out[0]);
        ::close(err[0]);
        init(true, "r_5ca9");
        std::printf("stray\n");
        // _exit does not flush stdio, so the line would otherwise be lost.
        std::fflush(stdout);
        data("report\n");
        nlohmann::ordered_json fields;
        fields["run"] = "r_other";  // takes the envelope's place
        fields["x"] = "a\"/\xc3\xa9";
        emit("item", fields);
        emit("summary", nlohmann::ordered_json::array());
        ::_exit(0);
    }
    ::close(out[1]);
    ::close(err[1]);
    // Read before waitpid, since a child blocked on a full pipe would never exit.
    std::string stdoutText = drain(out[0]), stderrText = drain(err[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_EQ(stderrText, "stray\n");
    ASSERT_TRUE(stdoutText.starts_with("report\n{\"v\":1,\"type\":\"item\",\"ts\":\""));
    EXPECT_NE(stdoutText.find("Z\",\"run\":\"r_other\",\"x\":\"a\\\"/\xc3\xa9\"}\n{\"v\":1,"
                              "\"type\":\"summary\""),
              std::string::npos)
        << stdoutText;
    EXPECT_TRUE(stdoutText.ends_with("\"run\":\"r_5ca9\"}\n"));
}

// Holds in whatever order the tests run, because init is called only in the child process.
TEST(OutTest, BeforeInitNothingIsWritten) {
    EXPECT_FALSE(events_on());
    EXPECT_EQ(run_id(), "r_0");
    data("never");  // would corrupt the test runner's output if it went anywhere
}

}  // namespace
}  // namespace tovra::duplicates::out
