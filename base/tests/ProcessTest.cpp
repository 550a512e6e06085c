#include "base/Process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <sstream>
#include <thread>

#include "base/tests/TempDir.h"

using namespace tovra::base;
using namespace std::chrono_literals;

namespace {

RunOptions shell(const std::string& script) {
    RunOptions o;
    o.spawn.argv = {"/bin/sh", "-c", script};
    return o;
}

// A killed orphan may linger as a zombie until init reaps it; that counts as gone.
bool alive(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    auto close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

}  // namespace

TEST(Process, CollectsOutputAndExitStatus) {
    struct Case {
        const char* script;
        ExitStatus status;
        const char* out;
        const char* err;
    };
    const Case cases[] = {
        {"echo hello; echo oops >&2", {0, 0}, "hello\n", "oops\n"},
        {"exit 3", {3, 0}, "", ""},
        {"printf partial; kill -TERM $$", {-1, SIGTERM}, "partial", ""},
    };
    for (const auto& c : cases) {
        auto r = runProcess(shell(c.script));
        ASSERT_TRUE(r) << c.script;
        EXPECT_EQ(r->status, c.status) << c.script;
        EXPECT_EQ(r->out, c.out) << c.script;
        EXPECT_EQ(r->err, c.err) << c.script;
    }
}

TEST(Process, EndsWithTheChildNotWithWhatItLeftRunning) {
    // The background process keeps standard error open for 30 s after the shell has gone.
    auto started = std::chrono::steady_clock::now();
    auto r = runProcess(shell("echo out; sleep 30 >/dev/null & echo $! >&2; exit 0"));
    ASSERT_TRUE(r);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
    EXPECT_TRUE(r->status.success());
    EXPECT_EQ(r->out, "out\n");
    const pid_t background = std::atoi(r->err.c_str());
    ASSERT_GT(background, 0) << r->err;
    ::kill(background, SIGKILL);
}

TEST(Process, EndsWithTheChildWhateverHoldsItsOutput) {
    // One holder in a session of its own, out of the group's reach; one in the child's group,
    // ended with it when asked.
    TempDir tmp;
    const auto pids = tmp.path() / "pids";
    for (bool endGroup : {false, true}) {
        RunOptions o = shell("echo out; setsid sleep 600 & echo $! > " + pids.string() +
                             "; sleep 600 & echo $! >> " + pids.string() + "; exit 0");
        o.endGroupAfterExit = endGroup;
        auto running = std::async(std::launch::async, [&] { return runProcess(o); });
        if (running.wait_for(120s) != std::future_status::ready) {
            ADD_FAILURE() << "the run waits for what holds its output";
            std::ifstream list(pids);
            for (pid_t pid; list >> pid;)
                ::kill(pid, SIGKILL);
        }
        auto r = running.get();
        ASSERT_TRUE(r);
        EXPECT_TRUE(r->status.success());
        EXPECT_EQ(r->out, "out\n");
        pid_t session = 0, group = 0;
        std::ifstream(pids) >> session >> group;
        ASSERT_GT(session, 0);
        ASSERT_GT(group, 0);
        EXPECT_TRUE(alive(session));
        for (int i = 0; i < 1000 && endGroup && alive(group); ++i)
            std::this_thread::sleep_for(10ms);
        EXPECT_EQ(alive(group), !endGroup);
        ::kill(session, SIGKILL);
        ::kill(group, SIGKILL);
    }
}

TEST(Process, FeedsLargeInputWhileReadingOutput) {
    RunOptions o;
    o.spawn.argv = {"cat"};
    o.spawn.in = Stdio::pipe;
    o.input.assign(1 << 20, 'x');
    o.input += "end";
    auto r = runProcess(o);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->out, o.input);
}

TEST(Process, InputToAChildThatNeverReadsDoesNotKillUs) {
    RunOptions o = shell("exit 0");
    o.spawn.in = Stdio::pipe;
    o.input.assign(1 << 20, 'x');
    auto r = runProcess(o);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->status.success());
}

TEST(Process, TimeLimitKillsAGroupThatIgnoresSigint) {
    TempDir tmp;
    auto pidFile = tmp.path() / "grandchild";
    RunOptions o = shell("trap '' INT; sleep 30 & echo $! > " + pidFile.string() + "; wait");
    o.timeLimit = 300ms;
    o.killAfter = 300ms;
    auto started = std::chrono::steady_clock::now();
    auto r = runProcess(o);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->timedOut);
    EXPECT_EQ(r->status.signal, SIGKILL);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);

    pid_t grandchild = 0;
    std::ifstream(pidFile) >> grandchild;
    ASSERT_GT(grandchild, 0);
    for (int i = 0; i < 100 && alive(grandchild); ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(alive(grandchild)) << "the whole group is killed, not just the shell";
}

TEST(Process, OutputLimitStopsAChildThatGoesOnPrinting) {
    // Past the limit the child would only end at the time limit: the limit must end it first.
    RunOptions o = shell("head -c 3000000 /dev/zero; exec sleep 60");
    o.outputLimit = 1000000;
    o.timeLimit = 30s;
    o.stopSignal = SIGTERM;
    auto r = runProcess(o);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->overflowed);
    EXPECT_FALSE(r->timedOut);
    EXPECT_EQ(r->out.size(), 1000001u) << "one byte past the limit is kept, no more";
    RunOptions small = shell("printf 12345");
    small.outputLimit = 5;
    r = runProcess(small);
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->overflowed);
    EXPECT_EQ(r->out, "12345");
}

TEST(Process, StopRequestInterruptsTheGroup) {
    std::stop_source stop;
    // Not through a shell: `sh -c` catches SIGINT until it execs its command, and a signal that
    // lands in that window is lost with the shell's handler.
    RunOptions o;
    o.spawn.argv = {"/bin/sleep", "30"};
    o.stop = stop.get_token();
    stop.request_stop();
    auto r = runProcess(o);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->stopped);
    EXPECT_EQ(r->status.signal, SIGINT);
}

TEST(Process, WorkingDirectoryEnvironmentAndPassedFds) {
    TempDir tmp;
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    RunOptions o = shell("pwd; echo \"$ONLY\"; echo via3 >&3; echo ${HOME:-nohome}");
    o.spawn.workingDirectory = tmp.path();
    o.spawn.environment = std::vector<std::string>{"ONLY=yes", "PATH=/usr/bin:/bin"};
    o.spawn.passFds[fds[1]] = 3;
    auto r = runProcess(o);
    ::close(fds[1]);
    char buf[64] = {};
    ssize_t n = ::read(fds[0], buf, sizeof buf - 1);
    ::close(fds[0]);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->out, std::filesystem::canonical(tmp.path()).string() + "\nyes\nnohome\n");
    EXPECT_EQ(std::string(buf, n > 0 ? n : 0), "via3\n");
}

TEST(Process, MissingProgramIsAnError) {
    RunOptions o;
    o.spawn.argv = {"/nonexistent/tovra-nothing"};
    auto r = runProcess(o);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().value(), ENOENT);
}

// A child told of before it runs its program: while `beforeExec` runs it is still this program
// and has not started the other; afterwards it runs as a spawned child does (its own group, the
// descriptors and folder it was given, nothing else of ours); a program that cannot start is the
// same error as without the wait.
TEST(Process, BeforeExecRunsWhileTheChildWaitsToStartItsProgram) {
    TempDir tmp;
    const std::string mark = (tmp.path() / "started").string();
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const int stray = ::open("/dev/null", O_RDONLY);  // inherited by a plain fork, not here
    ASSERT_GE(stray, 0);
    RunOptions o = shell("touch '" + mark +
                         "'; pwd; echo \"$ONLY\"; echo via3 >&3; ls /proc/self/fd;"
                         " ps -o pgid= -p $$");
    o.spawn.workingDirectory = tmp.path();
    o.spawn.environment = std::vector<std::string>{"ONLY=yes", "PATH=/usr/bin:/bin"};
    o.spawn.passFds[fds[1]] = 3;
    pid_t told = 0;
    bool waiting = false;
    o.spawn.beforeExec = [&](pid_t pid) {
        told = pid;
        waiting = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe") ==
                      std::filesystem::read_symlink("/proc/self/exe") &&
                  !std::filesystem::exists(mark);
    };
    auto r = runProcess(o);
    ::close(fds[1]);
    ::close(stray);
    char buf[64] = {};
    ssize_t n = ::read(fds[0], buf, sizeof buf - 1);
    ::close(fds[0]);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->status.success()) << r->err;
    EXPECT_GT(told, 0);
    EXPECT_TRUE(waiting);
    std::istringstream out(r->out);
    std::string dir, only, fd, last;
    std::getline(out, dir);
    std::getline(out, only);
    EXPECT_EQ(dir, std::filesystem::canonical(tmp.path()).string());
    EXPECT_EQ(only, "yes");
    std::vector<std::string> open;
    while (out >> fd)
        open.push_back(fd);
    ASSERT_FALSE(open.empty());
    EXPECT_EQ(std::stoi(open.back()), told) << "in a process group of its own";
    open.pop_back();
    // 0-3 and the one ls opens to list them.
    EXPECT_EQ(open.size(), 5u) << r->out;
    EXPECT_EQ(std::string(buf, n > 0 ? n : 0), "via3\n");

    RunOptions missing;
    missing.spawn.argv = {"/nonexistent/tovra-nothing"};
    missing.spawn.beforeExec = [](pid_t) {};
    auto m = runProcess(missing);
    ASSERT_FALSE(m);
    EXPECT_EQ(m.error().value(), ENOENT);
    missing.spawn.argv = {"sh"};  // a name looked up in PATH is not allowed here
    EXPECT_FALSE(runProcess(missing));
}
