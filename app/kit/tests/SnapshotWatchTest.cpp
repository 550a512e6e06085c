// Watch runs over fake engine scripts: the arguments, lines that are not samples, the newest
// sample only, how the run's end is reported, and a stop that reaches the whole process group.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/kit/sources/SnapshotWatch.h"
#include "app/kit/tests/support/EngineTesting.h"
#include "base/tests/TempDir.h"

namespace tovra::kit {
namespace {

namespace fs = std::filesystem;

// Each test has its own folder with one fake engine script. A second engine() call overwrites that
// script and, once it runs, the recorded arguments, so a test waits for one run to end before it
// sets up the next.
class SnapshotWatchTest : public ::testing::Test {
  protected:
    // The script records its arguments, then runs `body`.
    QString engine(const std::string& body) {
        fs::create_directories(tmp_.path() / "engine");
        // The stream is a temporary, closed at the end of this statement, so the script is
        // complete before anything starts it.
        std::ofstream(tmp_.path() / "engine/tovra")
            << "echo \"$*\" > \"" << (tmp_.path() / "args").string() << "\"\n"
            << body;
        fs::permissions(tmp_.path() / "engine/tovra", fs::perms::owner_all);
        return QString::fromStdString((tmp_.path() / "engine").string());
    }
    std::string args() const { return testing::slurp(tmp_.path() / "args"); }
    template <typename W>
    static void waitForEnd(W& w) {
        // A failed ASSERT leaves only this helper; the calling test goes on to its own checks.
        ASSERT_TRUE(testing::spinUntil([&] { return !w.run().isRunning(); }, 120000));
    }
    base::TempDir tmp_;
};

TEST_F(SnapshotWatchTest, KeepsOnlyTheNewestSampleAndSkipsOtherLines) {
    // Of these lines only three count as samples: 1, 2 (ended by CR LF) and 3. The 9 is passed
    // over for its leading space, and the 3 has no line end, so it must still be taken when the
    // output closes.
    const QString dir = engine(
        "echo 'warming up'\necho '{\"procs\":1}'\necho ' {\"procs\":9}'\n"
        "printf '{\"procs\":2}\\r\\n{\"procs\":3}'\n");
    // An interval of 0 is raised to one second, as the recorded arguments show.
    auto w = watchStatus(dir, 0);
    waitForEnd(*w);
    EXPECT_EQ(args(), "status --watch --interval 1s\n");
    EXPECT_FALSE(w->run().error());
    const auto newest = w->takeNewest();
    ASSERT_TRUE(newest);
    EXPECT_EQ(newest->procs, 3u);
    EXPECT_FALSE(w->takeNewest()) << "a sample is taken once";

    auto s = watchSensors(engine("exit 0\n"), 10);
    waitForEnd(*s);
    EXPECT_EQ(args(), "sensors --json --watch --interval 10\n");
}

TEST_F(SnapshotWatchTest, ReportsHowTheRunEnded) {
    // The message is the last line of error output that is not blank: neither "first" nor the
    // empty line after the reason.
    auto failed =
        watchStatus(engine("echo first >&2\necho 'the reason' >&2\necho >&2\nexit 1\n"), 1);
    waitForEnd(*failed);
    EXPECT_EQ(failed->run().error(), (EngineError{EngineError::Failed{1, "the reason"}}));

    // A failed sensors run reports the fixed word "sensors", not what the tool wrote.
    auto sensors = watchSensors(engine("echo noise >&2\nexit 1\n"), 1);
    waitForEnd(*sensors);
    EXPECT_EQ(sensors->run().error(), (EngineError{EngineError::Failed{1, "sensors"}}));

    // For a run ended by a signal the code is the signal's number, here 9 for KILL.
    auto killed = watchStatus(engine("echo gone >&2\nkill -KILL $$\n"), 1);
    waitForEnd(*killed);
    EXPECT_EQ(killed->run().error(), (EngineError{EngineError::Failed{9, "gone"}}));

    // Ending by TERM is no error, even though this test never called stop().
    auto termed = watchStatus(engine("kill -TERM $$\n"), 1);
    waitForEnd(*termed);
    EXPECT_FALSE(termed->run().error());

    fs::permissions(tmp_.path() / "engine/tovra", fs::perms::owner_read);
    // Removed so that the last check can't be met by the arguments an earlier run left behind.
    fs::remove(tmp_.path() / "args");
    auto missing = watchStatus(QString::fromStdString((tmp_.path() / "engine").string()), 1);
    EXPECT_FALSE(missing->run().isRunning());
    EXPECT_EQ(missing->run().error(), (EngineError{EngineError::NotFound{QString::fromStdString(
                                          (tmp_.path() / "engine/tovra").string())}}));
    EXPECT_FALSE(fs::exists(tmp_.path() / "args"));
}

TEST_F(SnapshotWatchTest, StoppingEndsTheWholeProcessGroup) {
    // The script does not exec its tool: the sampler is a child that must not outlive the watch.
    const fs::path pidFile = tmp_.path() / "sampler.pid";
    // The pid is written before the sample is printed, so once a sample arrives the pid file can
    // be read. The final wait keeps the shell alive beside its child.
    auto w = watchStatus(
        engine("sleep 300 &\necho $! > \"" + pidFile.string() + "\"\necho '{\"procs\":1}'\nwait\n"),
        1);
    ASSERT_TRUE(testing::spinUntil([&] { return w->takeNewest().has_value(); }, 120000));
    const pid_t sampler = std::stoi(testing::slurp(pidFile));
    // Signal 0 delivers nothing and only tests that the process exists, which shows the sampler
    // was alive before the stop.
    ASSERT_EQ(::kill(sampler, 0), 0);
    w->run().stop();
    waitForEnd(*w);
    EXPECT_FALSE(w->run().error()) << "a stop is no failure";
    EXPECT_TRUE(testing::spinUntil([&] { return testing::processEnded(sampler); }, 120000));
}

}  // namespace
}  // namespace tovra::kit
