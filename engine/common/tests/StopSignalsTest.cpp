/*
 * Runs the events probe as a child, sends it SIGINT and then, in a fresh child, SIGTERM, and
 * checks the summary event and exit status 130.
 */
#include "engine/common/StopSignals.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "base/Process.h"

using tovra::base::Child;
using tovra::base::SpawnOptions;

namespace {

std::string readLine(int fd) {
    std::string s;
    char c;
    pollfd p{fd, POLLIN, 0};
    // Each wait for a byte ends after 10 seconds, so a silent child cannot hang the test.
    while (::poll(&p, 1, 10000) > 0 && ::read(fd, &c, 1) == 1 && c != '\n')
        s += c;
    return s;
}

}  // namespace

TEST(StopSignals, SignalBecomesCleanSummaryAndStatus130) {
    for (int sig : {SIGINT, SIGTERM}) {
        SpawnOptions opts;
        opts.argv = {TOVRA_EVENTS_PROBE, "stop"};
        auto child = Child::spawn(opts);
        ASSERT_TRUE(child);
        // The probe installs its handlers before it emits start, so the signal waits for this
        // line.
        ASSERT_NE(readLine(child->stdoutFd()).find("\"type\":\"start\""), std::string::npos);
        child->signal(sig);
        std::string summary = readLine(child->stdoutFd());
        auto status = child->wait();
        ASSERT_TRUE(status);
        EXPECT_EQ(status->code, 130) << sig;
        EXPECT_NE(summary.find("\"cancelled\":true,\"signal\":" + std::to_string(sig)),
                  std::string::npos)
            << summary;
    }
}
