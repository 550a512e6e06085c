#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <set>
#include <thread>

#include "engine/common/term/Loop.h"
#include "engine/common/term/Renderer.h"
#include "engine/common/term/Terminal.h"

namespace tovra::term {
namespace {

TEST(Renderer, SendsOnlyChangedLines) {
    Renderer r;
    EXPECT_EQ(r.render({"a", "b"}), "\x1b[H\x1b[2J\x1b[1;1Ha\x1b[0m\x1b[K\x1b[2;1Hb\x1b[0m\x1b[K");
    EXPECT_EQ(r.render({"a", "c"}), "\x1b[2;1Hc\x1b[0m\x1b[K");
    EXPECT_EQ(r.render({"a"}), "\x1b[2;1H\x1b[K");
    EXPECT_EQ(r.render({"a"}), "");
    r.invalidate();
    EXPECT_EQ(r.render({"a"}), "\x1b[H\x1b[2J\x1b[1;1Ha\x1b[0m\x1b[K");
    EXPECT_EQ(splitLines("x\ny\n"), (std::vector<std::string>{"x", "y"}));
}

TEST(Loop, KeysPostsAndTimersOneAtATime) {
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    Loop loop(p[0]);
    std::vector<std::string> seen;
    std::vector<Loop::Clock::time_point> draws;
    std::thread worker([&] { loop.post([&] { seen.push_back("posted"); }); });
    worker.join();
    loop.after(std::chrono::milliseconds(150), [&] { seen.push_back("timer"); });
    ASSERT_EQ(::write(p[1], "j\x1b", 2), 2);  // the Escape alone: decided after the wait
    loop.after(std::chrono::milliseconds(300), [&] {
        seen.push_back("late");
        loop.quit();
    });
    loop.run({[&](const Key& k) { seen.push_back(keyName(k)); },
              {},
              [&] { draws.push_back(Loop::Clock::now()); }});
    ::close(p[0]);
    ::close(p[1]);
    // Keys and a post that arrive together form one batch in either order; the Escape waits
    // for its timeout, the timers for theirs.
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ((std::set<std::string>{seen[0], seen[1]}), (std::set<std::string>{"posted", "j"}));
    EXPECT_EQ(std::vector<std::string>(seen.begin() + 2, seen.end()),
              (std::vector<std::string>{"esc", "timer", "late"}));
    // How many frames the events share depends on how busy the machine is; that two frames are
    // never closer than one frame's time does not.
    ASSERT_FALSE(draws.empty());
    for (std::size_t i = 1; i < draws.size(); ++i)
        EXPECT_GE(draws[i] - draws[i - 1], Loop::kFrame) << "frame " << i;
}

TEST(Loop, ABurstOfMessagesIsDrawnAsAFewFramesEndingWithTheLast) {
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    Loop loop(p[0]);
    constexpr int kMessages = 200;
    int applied = 0, draws = 0, lastDrawn = -1;
    std::thread worker([&] {
        for (int i = 0; i < kMessages; ++i) {
            loop.post([&] { ++applied; });
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        loop.after(std::chrono::milliseconds(100), [&] { loop.quit(); });
    });
    loop.run({{}, {}, [&] {
                  ++draws;
                  lastDrawn = applied;
              }});
    worker.join();
    ::close(p[0]);
    ::close(p[1]);
    EXPECT_EQ(lastDrawn, kMessages);
    // One draw a message would be 200; a frame is 16 ms and the burst lasts 200 ms or more.
    EXPECT_LT(draws, kMessages / 2);
}

TEST(Loop, EndsWithItsInput) {
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    ASSERT_EQ(::write(p[1], "q", 1), 1);
    ::close(p[1]);
    Loop loop(p[0]);
    std::string keys;
    loop.run({[&](const Key& k) { keys += keyName(k); }, {}, {}});
    ::close(p[0]);
    EXPECT_EQ(keys, "q");
}

TEST(TerminalSession, RawModeAndTheAlternateScreenAreUndone) {
    int master = -1, slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    termios before{};
    ASSERT_EQ(::tcgetattr(slave, &before), 0);
    {
        auto session = TerminalSession::open(slave, slave);
        ASSERT_TRUE(session);
        termios raw{};
        ::tcgetattr(slave, &raw);
        EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ISIG), 0u);
        session->write("hello");
    }
    termios after{};
    ASSERT_EQ(::tcgetattr(slave, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    // The output may arrive in pieces: read until the screen is left or nothing more comes.
    std::string out;
    for (;;) {
        pollfd pfd{master, POLLIN, 0};
        if (::poll(&pfd, 1, 500) <= 0)
            break;
        char buf[256];
        ssize_t n = ::read(master, buf, sizeof buf);
        if (n <= 0)
            break;
        out.append(buf, static_cast<std::size_t>(n));
        if (out.find("\x1b[?1049l") != std::string::npos)
            break;
    }
    EXPECT_NE(out.find("\x1b[?1049h"), std::string::npos);
    EXPECT_NE(out.find("hello"), std::string::npos);
    EXPECT_NE(out.find("\x1b[?1049l"), std::string::npos);
    int notTty[2];
    ASSERT_EQ(::pipe(notTty), 0);
    EXPECT_FALSE(TerminalSession::open(notTty[0], notTty[1]));
    for (int fd : {master, slave, notTty[0], notTty[1]})
        ::close(fd);
}

}  // namespace
}  // namespace tovra::term
