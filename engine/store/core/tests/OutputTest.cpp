// Errors and the printer, process identity, the list helpers and the program runner.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <thread>

#include "engine/store/core/Printer.h"
#include "engine/store/core/ProcessIdentity.h"
#include "engine/store/core/Sequence.h"
#include "engine/store/core/StoreError.h"
#include "engine/store/core/Subprocess.h"

namespace tovra::store {
namespace {

// A pipe whose write end a printer writes to; read() drains what came.
struct Capture {
    // Index 0 is the end read() drains and index 1 is the end handed to the printer.
    int fds[2] = {-1, -1};
    // Non-blocking, so that read() can stop at an empty pipe while the write end is still open.
    // ASSERT macros return from the function and cannot be used in a constructor, hence EXPECT.
    Capture() { EXPECT_EQ(::pipe2(fds, O_NONBLOCK), 0); }
    ~Capture() {
        ::close(fds[0]);
        ::close(fds[1]);
    }
    // Takes out what has arrived, so successive calls check successive messages. The loop ends
    // when the empty pipe makes the system call return -1.
    std::string read() {
        std::string out;
        char buffer[4096];
        for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
            out.append(buffer, static_cast<std::size_t>(n));
        return out;
    }
};

// Fixes the exact wording. A cause is joined by a colon and a line feed, and without a cause
// neither is added.
TEST(StoreErrorTest, Texts) {
    const StoreError inner = StoreError::error("inner");
    EXPECT_EQ(StoreError::error("outer", inner.description()).description(), "outer:\ninner");
    EXPECT_EQ(StoreError::error("alone").description(), "alone");
    EXPECT_EQ(StoreError::invalidJSON("{}").description(), "Failed to parse JSON:\n{}");
    EXPECT_EQ(StoreError::invalidURL("x y").description(), "Failed to parse URL: x y");
    EXPECT_EQ(StoreError::noCatalogAppsFound("term").description(),
              "Failed to find apps in the App Store for search term: term");
    EXPECT_EQ(StoreError::unknownAppID(AppID::adamID(7)).description(),
              "Failed to find app in the App Store with ADAM ID 7");
}

// Checks the layout on a pipe, where no styling is written, and then that copies of a printer
// share one error count.
TEST(PrinterTest, PrefixesIndentationAndCounting) {
    Capture out, err;
    const Printer p(out.fds[1], err.fds[1]);
    const StoreError uid = StoreError::error("Failed to get sudo uid");
    // With no items the error's own text follows the prefix directly.
    p.error({}, &uid);
    EXPECT_EQ(err.read(), "Error: Failed to get sudo uid\n");
    // Later lines are indented by nine spaces, the width of "Warning: ", and an empty line stays
    // empty instead of getting trailing spaces.
    p.warning({"one\ntwo\n\nfour"});
    EXPECT_EQ(err.read(), "Warning: one\n         two\n\n         four\n");
    // When there are items as well, the error's text goes on a line of its own, without
    // indentation.
    p.warning({"item"}, &uid);
    EXPECT_EQ(err.read(), "Warning: item\nFailed to get sudo uid\n");
    p.warning({});
    // This error brings no text to print, so the pipe stays empty, yet it is counted: together
    // with the uid error above it makes two.
    const ExitStatusError exit(2);
    p.error({}, &exit);
    EXPECT_EQ(err.read(), "");
    p.notice({"a", "b"});
    EXPECT_EQ(out.read(), "==> a b\n");
    // Clearing a line makes sense on a terminal alone, so nothing reaches the pipe.
    p.clearCurrentLine();
    EXPECT_EQ(out.read(), "");
    EXPECT_EQ(p.errorCount(), 2u);
    // The copy adds to the same counter as the original: 2 before, plus 3 from the threads, gives
    // 5 on p.
    const Printer copy = p;
    std::vector<std::jthread> threads;
    for (int i = 0; i < 3; ++i)
        threads.emplace_back([&] { copy.error({"x"}); });
    // Destroying the jthreads joins them, so the count is final before it is read.
    threads.clear();
    EXPECT_EQ(p.errorCount(), 5u);
    EXPECT_EQ(p.exitStatus(), 5);
}

// A pseudo-terminal is needed because the escape sequences are left out for a pipe. The test reads
// on the master side what the printer wrote to the terminal side.
TEST(PrinterTest, StylesOnlyATerminal) {
    // O_NOCTTY keeps the new terminal from becoming the controlling terminal of the test process.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    // Access has to be granted and the pair unlocked before the terminal side can be opened.
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    Capture plain;
    const Printer p(terminal, terminal);
    const StoreError uid = StoreError::error("Failed to get sudo uid");
    p.error({}, &uid);
    p.clearCurrentLine();
    std::string seen;
    char buffer[256];
    // A read may return a part of the output, so reading goes on until the last sequence, the one
    // that moves the cursor to the first column, has come.
    while (seen.find("\x1b[0G") == std::string::npos) {
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        ASSERT_GT(n, 0);
        seen.append(buffer, static_cast<std::size_t>(n));
    }
    // The terminal turns line feeds into CR LF on its way out.
    EXPECT_EQ(seen, "\x1b[4;31mError:\x1b[0m Failed to get sudo uid\r\n\x1b[2K\x1b[0G");
    ::close(terminal);
    ::close(master);
}

TEST(ProcessIdentityTest, ReadsSudoIds) {
    // A sign is accepted as long as the value fits, so "-0" is 0 but "-1" is refused. A trailing
    // space is refused too. The largest 32-bit value, 4294967295, passes and the next number fails
    // instead of wrapping to 0.
    const std::pair<const char*, std::optional<std::uint32_t>> cases[] = {
        {"501", 501},
        {"+501", 501},
        {"-0", 0},
        {"501 ", std::nullopt},
        {"", std::nullopt},
        {"-1", std::nullopt},
        {"4294967296", std::nullopt},
        {"4294967295", 4294967295u}};
    for (const auto& [value, expected] : cases) {
        // The map takes the place of the process environment, so the test changes no real
        // variables.
        const std::map<std::string, std::string> env = {{"SUDO_UID", value}, {"SUDO_GID", value}};
        if (expected) {
            EXPECT_EQ(sudoUID(&env), *expected) << value;
            EXPECT_EQ(sudoGID(&env), *expected) << value;
        } else {
            EXPECT_THROW(sudoUID(&env), StoreError) << value;
        }
    }
    // A variable that is missing gives the same kind of error as one that cannot be read.
    const std::map<std::string, std::string> none;
    try {
        sudoGID(&none);
        ADD_FAILURE();
    } catch (const StoreError& e) {
        EXPECT_EQ(e.description(), "Failed to get sudo gid");
    }
}

TEST(ProcessIdentityTest, NamesIdsInRefusals) {
    // Fake name lookups for users and groups, each knowing one ID. The apostrophe shows that names
    // are escaped inside their quotes.
    const IdNames fake{[](std::uint32_t id) -> std::optional<std::string> {
                           if (id == 501)
                               return "o'brien";
                           return std::nullopt;
                       },
                       [](std::uint32_t id) -> std::optional<std::string> {
                           if (id == 20)
                               return "staff";
                           return std::nullopt;
                       }};
    EXPECT_EQ(groupNameAndID(20, fake), "'staff' (20)");
    EXPECT_EQ(userNameAndID(501, fake), "'o\\'brien' (501)");
    // The first call sets the ID and the second returns the current one. Returning -1 imitates a
    // refused system call, so no real ID is touched.
    const IdCalls refuse{[](std::uint32_t) { return -1; }, [] { return 20u; }};
    try {
        // The message names both sides: 20 is known as staff, while 777 has no name and appears as
        // the bare number in parentheses.
        setEffectiveGID(777, refuse, fake);
        ADD_FAILURE();
    } catch (const StoreError& e) {
        EXPECT_EQ(e.description(), "Failed to switch effective group from 'staff' (20) to (777)");
    }
    const IdCalls refuseUser{[](std::uint32_t) { return -1; }, [] { return 501u; }};
    try {
        setEffectiveUID(0, refuseUser, fake);
        ADD_FAILURE();
    } catch (const StoreError& e) {
        EXPECT_EQ(e.description(), "Failed to switch effective user from 'o\\'brien' (501) to (0)");
    }
    std::uint32_t set = 0;
    // The comma expression stores the requested ID and then returns 0, the value for success, so
    // no error is thrown.
    setEffectiveGID(5, {[&](std::uint32_t g) { return set = g, 0; }, [] { return 0u; }}, fake);
    EXPECT_EQ(set, 5u);
    EXPECT_EQ(groupNameAndID(0), "'root' (0)");  // the real database
}

TEST(ProcessIdentityTest, DropsRootForGoodInAChild) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root";
    // In a child: the test process keeps its ids.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        const std::map<std::string, std::string> env = {{"SUDO_UID", "65534"},
                                                        {"SUDO_GID", "65534"}};
        // Real, effective and saved IDs must all have changed, and setuid(0) must fail afterwards:
        // a saved ID of 0 would let the process become root again. The child leaves through _exit,
        // so it does not run the test program's exit handlers.
        const bool dropped = dropRootToSudoUser(&env);
        uid_t r, e, s;
        ::getresuid(&r, &e, &s);
        ::_exit(dropped && r == 65534 && e == 65534 && s == 65534 && ::setuid(0) != 0 ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // Without the sudo variables there is no user to switch to, so the call returns false.
    const std::map<std::string, std::string> noSudo;
    EXPECT_FALSE(dropRootToSudoUser(&noSudo));
}

TEST(SequenceTest, ForEachReportsAndGoesOn) {
    Capture out, err;
    const Printer p(out.fds[1], err.fds[1]);
    std::vector<std::string> ran;
    // An ordinary exception is reported as "Failed to", the given action and the element, with its
    // text below. A StoreError already explains itself and is printed alone. Both are counted and
    // neither stops the loop.
    forEachAttempt(
        std::vector<std::string>{"a", "b", "c", "d"}, "lookup app for",
        [&](const std::string& s) {
            // Recorded before the throws, so the list proves that c and d were still tried after b
            // had failed.
            ran.push_back(s);
            if (s == "b")
                throw std::runtime_error("network down");
            if (s == "c")
                throw StoreError::error("store says no");
        },
        p);
    EXPECT_EQ(ran, (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_EQ(err.read(),
              "Error: Failed to lookup app for b\nnetwork down\nError: store says no\n");
    EXPECT_EQ(p.errorCount(), 2u);
}

TEST(SequenceTest, ConcurrentMapBoundsKeepsOrderAndDropsFailures) {
    Capture out, err;
    const Printer p(out.fds[1], err.fds[1]);
    std::vector<int> input(40);
    for (int i = 0; i < 40; ++i)
        input[static_cast<std::size_t>(i)] = i;
    std::atomic<int> running{0}, most{0};
    const std::vector<int> result = concurrentCompactMap(
        input, "square", 16,
        [&](const int& i) -> std::optional<int> {
            const int now = ++running;
            // Raises the recorded maximum without a lock. A failed exchange reloads seen with the
            // current maximum, so the loop ends once that is at least now or the exchange
            // succeeds.
            for (int seen = most; now > seen && !most.compare_exchange_weak(seen, now);)
                ;
            // Later elements finish first: order must come from positions.
            std::this_thread::sleep_for(std::chrono::microseconds((40 - i) * 50));
            --running;
            // Throws for 3, 13, 23 and 33, which gives four counted errors and leaves 36 of the 40
            // results.
            if (i % 10 == 3)
                throw std::runtime_error("odd one");
            return i * i;
        },
        p);
    EXPECT_LE(most.load(), 16);
    ASSERT_EQ(result.size(), 36u);
    EXPECT_EQ(result[0], 0);
    EXPECT_EQ(result[3], 16);  // 3 was left out
    // Squares of rising inputs rise as well, so a sorted result means that input order was kept
    // despite the reversed finishing times.
    EXPECT_TRUE(std::is_sorted(result.begin(), result.end()));
    EXPECT_EQ(p.errorCount(), 4u);
    EXPECT_TRUE(
        concurrentCompactMap(std::vector<int>{}, "x", 16, [](const int&) -> std::optional<int> {
            return 1;
        }).empty());
    // Unlike the map above, this variant does not print and go on: the exception reaches the
    // caller.
    EXPECT_THROW(concurrentCompactTransform(input, 16,
                                            [](const int& i) -> std::optional<int> {
                                                if (i == 5)
                                                    throw std::runtime_error("stop");
                                                return i;
                                            }),
                 std::runtime_error);
}

TEST(SequenceTest, PriorityMerge) {
    const std::map<std::string, double> scores = {{"a", 0.9}, {"b", 0.5}, {"c", 0.9}, {"d", 0.7}};
    const auto score = [&](const std::string& s) { return scores.at(s); };
    using L = std::vector<std::string>;
    // At each step the list whose head scores higher gives the next element, and a tie goes to the
    // first list. a ties with c at 0.9 and goes first, then c and d (0.7) both beat b (0.5).
    EXPECT_EQ(priorityMerge(L{"a", "b"}, L{"c", "d"}, score), (L{"a", "c", "d", "b"}));
    EXPECT_EQ(priorityMerge(L{}, L{"c", "d"}, score), (L{"c", "d"}));
    // Equal elements are not merged into one, so three copies go in and three come out.
    EXPECT_EQ(priorityMerge(L{"a", "a"}, L{"a"}, score), (L{"a", "a", "a"}));
}

TEST(SubprocessTest, CapturesTrimsAndReportsFailures) {
    // The message function must run for a failure alone; this one fails the test if a successful
    // run calls it.
    const auto never = []() -> std::string {
        ADD_FAILURE() << "message computed for a success";
        return "";
    };
    EXPECT_EQ(run("/bin/sh", {"-c", "printf '\\n'"}, never),
              (std::pair<std::string, std::string>{"", ""}));
    EXPECT_EQ(run("/bin/sh", {"-c", "printf '  ok\\n'"}, never).first, "ok");
    // The C locale and no standard input, whatever the tool has.
    EXPECT_EQ(run("/bin/sh", {"-c", "echo $LC_ALL; cat; echo end"}, never).first, "C\nend");
    // The report consists of the caller's message, the exit status and the trimmed error output.
    try {
        run("/bin/sh", {"-c", "echo '  bad thing ' >&2; exit 1"},
            [] { return "Failed to index x"; });
        ADD_FAILURE();
    } catch (const StoreError& e) {
        EXPECT_EQ(e.description(),
                  "Failed to index x\nExit status: exited(1)\n\nStandard error:\nbad thing");
    }
    // With nothing on standard error, its heading is left out as well.
    try {
        run("/bin/sh", {"-c", "exit 3"}, [] { return "Failed"; });
        ADD_FAILURE();
    } catch (const StoreError& e) {
        EXPECT_EQ(e.description(), "Failed\nExit status: exited(3)");
    }
    // The shell kills itself, so the status shows the signal number and not an exit code.
    try {
        run("/bin/sh", {"-c", "kill -9 $$"}, [] { return "Failed"; });
        ADD_FAILURE();
    } catch (const StoreError& e) {
        EXPECT_EQ(e.description(), "Failed\nExit status: signaled(9)");
    }
    // A program that cannot be started gives a ProcessError, and the caller's message is not
    // computed.
    try {
        run("/no/such/program", {}, never);
        ADD_FAILURE();
    } catch (const ProcessError& e) {
        EXPECT_STREQ(e.what(),
                     "Executable \"/no/such/program\" is not found or cannot be executed.");
    }
    // One byte more than the default limit of 1048576, so this is the smallest output that is
    // refused.
    try {
        run("/bin/sh", {"-c", "head -c 1048577 /dev/zero"}, never);
        ADD_FAILURE();
    } catch (const ProcessError& e) {
        EXPECT_STREQ(e.what(), "Child process output exceeded the limit of 1048576 bytes.");
    }
}

TEST(SubprocessTest, AProgramPastItsTimeLimitIsStopped) {
    // The program waits for nothing but its own end, which only the limit brings.
    try {
        // The last argument replaces the default limits and allows 100 ms, far less than the 600
        // seconds of the sleep.
        run("/bin/sleep", {"600"}, [] { return "Failed to wait"; },
            {1024, std::chrono::milliseconds(100)});
        ADD_FAILURE();
    } catch (const StoreError& e) {
        // Signal 15 is SIGTERM. The sleep does not handle it, so it ends at once and the status
        // shows that signal.
        EXPECT_EQ(std::string(e.description()),
                  "Failed to wait\nTime limit: the program ran longer than 100 ms and was "
                  "stopped\nExit status: signaled(15)");
    }
}

}  // namespace
}  // namespace tovra::store
