#include "platform/ProcFs.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "base/Process.h"
#include "base/tests/TempDir.h"

using namespace tovra;
using namespace tovra::platform;

namespace {

// A child that lives until the test ends it; reaped on destruction. With `awaitLine` it is
// waited for until it has printed a line: a process just spawned may still be inside exec,
// where the kernel shows no arguments yet.
struct Sleeper {
    base::Child child;
    explicit Sleeper(std::vector<std::string> argv, bool awaitLine = false)
        : child([&] {
              base::SpawnOptions o;
              o.argv = std::move(argv);
              o.out = awaitLine ? base::Stdio::pipe : base::Stdio::null;
              o.err = base::Stdio::null;
              return std::move(base::Child::spawn(o).value());
          }()) {
        char c = 0;
        while (awaitLine && c != '\n' && ::read(child.stdoutFd(), &c, 1) == 1) {
        }
    }
    ~Sleeper() {
        child.signal(SIGKILL);
        (void)child.wait();
    }
    pid_t pid() const { return child.pid(); }
};

}  // namespace

TEST(ProcFs, ParsesStatAfterTheLastParenthesis) {
    // Fields 5 to 21 do not matter here; start time is field 22.
    auto line = [](const std::string& name, const std::string& stateAndParent) {
        std::string text = "42 (" + name + ") " + stateAndParent;
        for (int i = 5; i <= 21; ++i)
            text += " 0";
        return text + " 987654 1 2 3\n";
    };
    struct Case {
        std::string text;
        std::optional<ProcStat> expected;
    };
    const Case cases[] = {
        {line("bash", "S 7"), ProcStat{'S', 7, 987654, "bash"}},
        // A name chosen to look like fields must not shift them.
        {line("a) R 1 (x", "S 9"), ProcStat{'S', 9, 987654, "a) R 1 (x"}},
        {line("with space", "Z 3"), ProcStat{'Z', 3, 987654, "with space"}},
        {"42 (bash) S 7", std::nullopt},
        {line("bash", "S x"), std::nullopt},
        {"42 bash S 7 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseProcStat(c.text), c.expected) << c.text;
}

TEST(ProcFs, ReadsFactsOfLiveProcesses) {
    auto self = readProcStat(::getpid());
    ASSERT_TRUE(self);
    EXPECT_EQ(self->parent, ::getppid());
    EXPECT_EQ(processIds(::getpid()), (ProcIds{::getuid(), ::geteuid(), ::geteuid()}));

    // Not a lone command: dash would exec sleep in place of itself, under our feet.
    const std::vector<std::string> argv = {"/bin/sh", "-c", "echo up; sleep 30; :", "script words",
                                           "--events"};
    Sleeper child(argv, true);
    EXPECT_EQ(parentPid(child.pid()), ::getpid());
    ASSERT_TRUE(processStartTime(child.pid()));
    EXPECT_GE(*processStartTime(child.pid()), self->startTime);
    EXPECT_EQ(executablePath(child.pid()), std::filesystem::canonical("/bin/sh").string());
    EXPECT_EQ(processArguments(child.pid()), argv);
}

TEST(ProcFs, GoneProcessesGiveNothing) {
    pid_t gone;
    {
        Sleeper child({"/bin/sleep", "30"});
        gone = child.pid();
    }
    EXPECT_FALSE(readProcStat(gone));
    EXPECT_FALSE(parentPid(gone));
    EXPECT_FALSE(processStartTime(gone));
    EXPECT_FALSE(executablePath(gone));
    EXPECT_FALSE(processArguments(gone));
    EXPECT_FALSE(processIds(gone));
    EXPECT_FALSE(readProcStat(0));
    EXPECT_FALSE(executablePath(-1));
}

TEST(ProcFs, ExecutablePathFollowsLinksAndRefusesRemovedFiles) {
    base::TempDir dir;
    auto copy = dir.path() / "sleeper";
    std::filesystem::copy_file("/bin/sleep", copy);
    std::filesystem::create_symlink(copy, dir.path() / "link");

    Sleeper linked({(dir.path() / "link").string(), "30"});
    EXPECT_EQ(executablePath(linked.pid()), copy.string());

    // The file the path names now is not the one running.
    std::filesystem::remove(copy);
    EXPECT_FALSE(executablePath(linked.pid()));
}
