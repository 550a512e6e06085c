/*
 * Checks IsRunning against real processes, a faked process list and a path pattern. The real tests
 * copy /bin/sleep under an application's name, run the copy, take a Processes list and ask whether
 * a rule matches it. The fake ones set TOVRA_PRIVACY_RUNNING, which the fixture otherwise keeps
 * unset so that actual processes are read.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "base/tests/ScopedEnv.h"
#include "base/tests/TempDir.h"
#include "engine/privacy/privacy/Running.h"

namespace tovra::privacy {
namespace {
namespace fs = std::filesystem;

// A process whose program is named `name`, run as `uid` when given (the test runs as root
// in CI; elsewhere the other-user case is skipped).
pid_t startNamed(const fs::path& folder, const std::string& name, int uid = -1) {
    const fs::path program = folder / name;
    fs::copy_file("/bin/sleep", program, fs::copy_options::overwrite_existing);
    // Everyone gets execute permission because the child may have switched to another uid before
    // it runs the copy.
    fs::permissions(program, fs::perms::all);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The child leaves through _exit on failure, so it never runs the test program's own exit
        // handlers or carries on with its tests.
        if (uid >= 0 && ::setuid(static_cast<uid_t>(uid)) != 0)
            ::_exit(126);
        ::execl(program.c_str(), name.c_str(), "30", nullptr);
        ::_exit(127);
    }
    // Until exec has happened the child still carries the test's name.
    for (int i = 0; i < 200; ++i) {
        std::string comm;
        if (FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/comm").c_str(), "r")) {
            char buf[64] = {};
            if (std::fgets(buf, sizeof buf, f))
                comm = buf;
            std::fclose(f);
        }
        // The kernel cuts comm to 15 bytes, so "tovra-fake-browser-long-name" reads as
        // "tovra-fake-brow". A prefix test also copes with the newline fgets keeps.
        if (comm.rfind(name.substr(0, 15), 0) == 0)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return pid;
}

// Waiting after the kill reaps the child; otherwise it would linger in /proc as a zombie and a
// later list could still contain it.
void stop(pid_t pid) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

defs::Cleaner cleanerWith(std::vector<defs::Running> rules) {
    defs::Cleaner c;
    c.ID = "app";
    c.RunningRules = std::move(rules);
    return c;
}

class RunningTest : public ::testing::Test {
  protected:
    // Home is the temporary folder, so "~" rules resolve inside it. Mode 0755 lets a process with
    // another uid reach the program copied there.
    RunningTest() {
        env.Home = tmp.path().string();
        env.Getenv = [](const std::string&) { return std::string(); };
        ::chmod(tmp.path().c_str(), 0755);
    }
    base::TempDir tmp;
    base::ScopedEnv real{"TOVRA_PRIVACY_RUNNING", std::nullopt};
    defs::Env env;
};

TEST_F(RunningTest, ProcessOfTheAppsNameStartedHere) {
    const auto rule = cleanerWith({{"exe", "tovra-fake-browser-long-name", true}});
    {
        Processes before;
        EXPECT_FALSE(IsRunning(env, before, rule));
    }
    const pid_t pid = startNamed(tmp.path(), "tovra-fake-browser-long-name");
    Processes during;
    EXPECT_TRUE(IsRunning(env, during, rule));
    // The name differs only in its capital T, so this pins down that matching is case-sensitive.
    EXPECT_FALSE(
        IsRunning(env, during, cleanerWith({{"exe", "Tovra-fake-browser-long-name", false}})));
    stop(pid);
    // The list is read once per run.
    EXPECT_TRUE(IsRunning(env, during, rule));
    Processes after;
    EXPECT_FALSE(IsRunning(env, after, rule));
}

TEST_F(RunningTest, SameUserIgnoresOtherAccounts) {
    if (::getuid() != 0)
        GTEST_SKIP() << "starting a process as another user needs root";
    const pid_t pid = startNamed(tmp.path(), "tovra-other-app", 65534);
    Processes list;
    // The same list gives both answers: with the flag set, the process of uid 65534 is not counted
    // for root; without it, any owner will do.
    EXPECT_FALSE(IsRunning(env, list, cleanerWith({{"exe", "tovra-other-app", true}})));
    EXPECT_TRUE(IsRunning(env, list, cleanerWith({{"exe", "tovra-other-app", false}})));
    stop(pid);
}

TEST_F(RunningTest, FakeListAndPathRules) {
    // Blanks around the names and the trailing comma are ignored, while case still counts.
    base::ScopedEnv fake("TOVRA_PRIVACY_RUNNING", " firefox-esr , Chromium,");
    Processes list;
    EXPECT_TRUE(IsRunning(env, list, cleanerWith({{"exe", "firefox-esr", true}})));
    EXPECT_TRUE(IsRunning(env, list, cleanerWith({{"exe", "Chromium", true}})));
    EXPECT_FALSE(IsRunning(env, list, cleanerWith({{"exe", "chromium", false}})));
    EXPECT_FALSE(IsRunning(env, list, cleanerWith({{"other", "firefox-esr", false}})));
    const auto byPath = cleanerWith({{"pathname", "~/profile/*.lock", false}});
    EXPECT_FALSE(IsRunning(env, list, byPath));
    fs::create_directories(tmp.path() / "profile");
    // The link's target is never created, so a rule that followed the link would find nothing; the
    // link itself has to count.
    fs::create_symlink(tmp.path() / "gone", tmp.path() / "profile/x.lock");
    EXPECT_TRUE(IsRunning(env, list, byPath));

    base::ScopedEnv empty("TOVRA_PRIVACY_RUNNING", "");
    Processes none;
    EXPECT_FALSE(IsRunning(env, none, cleanerWith({{"exe", "firefox-esr", false}})));
}

}  // namespace
}  // namespace tovra::privacy
