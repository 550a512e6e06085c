// Event runs against real child processes: small fake `tovra` scripts in a temporary engine
// folder that print scripted lines, read answers, exit with each status or die by a signal.

#include "app/kit/engine/ProcessEngine.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <QElapsedTimer>
#include <QFile>
#include <algorithm>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/kit/engine/EngineDiskSpace.h"
#include "app/kit/engine/EngineReplies.h"
#include "app/kit/platform/AdminPrompt.h"
#include "app/kit/platform/AppPreferences.h"
#include "app/kit/shared/DetachedWork.h"
#include "app/kit/tests/support/EngineTesting.h"
#include "base/tests/ScopedEnv.h"
#include "base/tests/TempDir.h"
#include "platform/ProcFs.h"

namespace tovra::kit {
namespace {

using testing::RunRecorder;
using testing::runToEnd;
using E = EngineEvent;
using namespace std::chrono_literals;

using testing::q;
using testing::slurp;

// A fake engine that runs until it is stopped starts with the first and ends with the second,
// so that no command is in the foreground when the stop comes: bash takes a SIGINT that comes
// while a foreground child (a `sleep`, any program, even one it waits for on its own) is just
// ending normally as the child's own business, runs no trap and does not die of it (about one
// run in 2,000 at load), and the "stopped" engine went on. It holds both ends of a pipe that
// nothing writes to and waits in a builtin read of it.
const std::string kHoldOpen = R"(mkfifo "$OUT/hold.$$" && exec 9<>"$OUT/hold.$$"
rm -f "$OUT/hold.$$"
)";
const std::string kRunUntilStopped = "while :; do read -r -u 9 _; done";

// A hint event line as the engine would print it (the text must not need escaping).
std::string hint(const std::string& text) {
    return R"({"v":1,"type":"hint","run":"r_000000000001","section":"s","text":")" + text + R"("})";
}

class ProcessEngineTest : public testing::FakeEngineTest {
  protected:
    void script(const std::string& body) { writeScript("#!/bin/bash\n" + body + "\n"); }

    ProcessEngine engine(std::optional<QString> askpass = std::nullopt) {
        ProcessEngine e(q(engineDir()), std::move(askpass));
        e.setStopGracePeriod(400ms);
        return e;
    }
};

TEST_F(ProcessEngineTest, StartsBashWithTheScriptCommandEventsAndArgumentsInTheHomeFolder) {
    script(R"(printf '%s\n' "$@" > "$OUT/args"; pwd > "$OUT/cwd"; env > "$OUT/env")");
    base::ScopedEnv askpass("SUDO_ASKPASS", "/inherited/askpass");
    base::ScopedEnv bashEnv("BASH_ENV", (tmp_.path() / "bashenv").string());
    base::ScopedEnv debug("TOVRA_DEBUG", std::nullopt);
    base::ScopedEnv latin1("TOVRA_LATIN1", "/home/u/caf\xe9");  // not UTF-8: passed on as it is
    { std::ofstream(tmp_.path() / "bashenv") << "touch \"$OUT/bashenv-ran\"\n"; }
    AppPreferences::setDebugLogging(true);
    EngineEnvironment callerEnv = env();
    callerEnv["TOVRA_REQUEST_ADMIN"] = "1";
    auto e = engine("/opt/tovra/TovraAskpass");
    auto outcome = runToEnd(e, "clean", {"--dry-run", "-x", "with space"}, callerEnv);
    AppPreferences::setDebugLogging(false);

    EXPECT_TRUE(outcome.finished);
    EXPECT_FALSE(outcome.error.has_value());
    EXPECT_EQ(slurp(out() / "args"), "clean\n--events\n--dry-run\n-x\nwith space\n");
    EXPECT_EQ(slurp(out() / "cwd"), qgetenv("HOME").toStdString() + "\n");
    const std::string environment = slurp(out() / "env");
    for (const char* expected : {"\nTOVRA_EVENTS=1\n", "\nNO_COLOR=1\n", "\nTOVRA_BUNDLED=1\n",
                                 "\nSUDO_ASKPASS=/opt/tovra/TovraAskpass\n", "\nTOVRA_DEBUG=1\n",
                                 "\nTOVRA_REQUEST_ADMIN=1\n", "\nTOVRA_LATIN1=/home/u/caf\xe9\n"}) {
        EXPECT_NE(("\n" + environment).find(expected), std::string::npos) << expected;
    }
    EXPECT_EQ(environment.find("BASH_ENV="), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(out() / "bashenv-ran"));
}

TEST_F(ProcessEngineTest, AskpassIsNeverInheritedAndTheCallerMayBlankIt) {
    script(R"(env > "$OUT/env")");
    base::ScopedEnv askpass("SUDO_ASKPASS", "/inherited/askpass");
    auto withoutHelper = engine();
    runToEnd(withoutHelper, "clean", {}, env());
    EXPECT_EQ(slurp(out() / "env").find("SUDO_ASKPASS"), std::string::npos);

    EngineEnvironment blank = env();
    blank["SUDO_ASKPASS"] = "";
    auto withHelper = engine("/opt/tovra/TovraAskpass");
    runToEnd(withHelper, "clean", {}, blank);
    EXPECT_NE(("\n" + slurp(out() / "env")).find("\nSUDO_ASKPASS=\n"), std::string::npos);
}

TEST_F(ProcessEngineTest, DeliversEveryValidLineInOrderWhateverTheWritesAndDropsTheRest) {
    script(
        "printf '%s\\r\\n\\n' '" + hint("one") + "'\n" +
        "printf '%s\\n' 'not json' "
        "'{\"v\":2,\"type\":\"hint\",\"run\":\"r\",\"section\":\"s\",\"text\":\"v2\"}'\n"
        "printf '%s' '" +
        hint("two").substr(0, 20) + "'; sleep 0.2\n" + "printf '%s\\n' '" + hint("two").substr(20) +
        "'\n" +
        "printf '%s\\n' "
        "'{\"v\":1,\"type\":\"hint\",\"run\":\"r_other\",\"section\":\"s\",\"text\":\"three\"}'\n"
        "printf '%s\\n' '{\"v\":1,\"type\":\"novel\",\"run\":\"r\"}'\n"
        "printf "
        "'{\"v\":1,\"type\":\"hint\",\"run\":\"r\",\"section\":\"s\",\"text\":"
        "\"a\\xe2\\x80\\xa8b\"}\\n'\n"
        "printf '%s' '" +
        hint("last") + "'");
    auto e = engine();
    auto outcome = runToEnd(e, "clean", {}, env());
    ASSERT_TRUE(outcome.finished);
    EXPECT_FALSE(outcome.error.has_value());
    std::vector<E> expected = {E{E::Hint{"s", "one", {}}},
                               E{E::Hint{"s", "two", {}}},
                               E{E::Hint{"s", "three", {}}},
                               E{E::Unknown{"novel"}},
                               E{E::Hint{"s",
                                         "a\xE2\x80\xA8"
                                         "b",
                                         {}}},
                               E{E::Hint{"s", "last", {}}}};
    EXPECT_EQ(outcome.events, expected);
}

TEST_F(ProcessEngineTest, BatchesEventsPerReadInsteadOfOneDeliveryPerLine) {
    script("for i in $(seq 1 3000); do printf '%s\\n' '" + hint("x") + "'; done");
    auto e = engine();
    auto outcome = runToEnd(e, "clean", {}, env());
    EXPECT_EQ(outcome.events.size(), 3000u);
    EXPECT_LT(outcome.batches, 3000);
    EXPECT_GE(outcome.batches, 1);
}

TEST_F(ProcessEngineTest, AnEngineWritingLineByLineReachesTheConsumerOncePerPace) {
    // A line every few milliseconds: read as it comes, every line would cost a read and a turn
    // of the consumer's loop. Paced, there is a read at the first line, then at most one per
    // pace; no read fills the buffer.
    script("for i in $(seq 1 300); do printf '%s\\n' '" + hint("x") + "'; sleep 0.002; done");
    auto e = engine();
    e.setReadPace(50ms);
    QElapsedTimer clock;
    clock.start();
    auto outcome = runToEnd(e, "clean", {}, env());
    const qint64 tookMs = clock.elapsed();
    ASSERT_EQ(outcome.events.size(), 300u);
    EXPECT_LE(outcome.batches, tookMs / 50 + 3) << "in " << tookMs << " ms";
}

class RecordingObserver : public EngineProcessObserver {
  public:
    void engineProcessStarted(pid_t pid, std::optional<std::uint64_t> startTime) override {
        std::lock_guard lock(mutex);
        started.emplace_back(pid, startTime);
    }
    void engineProcessEnded(pid_t pid) override {
        std::lock_guard lock(mutex);
        ended.push_back(pid);
    }
    bool hasEnded() {
        std::lock_guard lock(mutex);
        return !ended.empty();
    }
    std::mutex mutex;
    std::vector<std::pair<pid_t, std::optional<std::uint64_t>>> started;
    std::vector<pid_t> ended;
};

TEST_F(ProcessEngineTest, WhatIsReadWhileTheConsumerIsBusyArrivesInOneBatchInOrder) {
    // About 300 KB: many reads of the pipe.
    script("for i in $(seq 1 3000); do printf '%s\\n' '" + hint("x") + "'; done; printf '%s\\n' '" +
           hint("last") + "'");
    auto observer = std::make_shared<RecordingObserver>();
    auto e = engine();
    e.setProcessObserver(observer);
    e.setBacklogLimit(1'000'000);  // the whole output may wait: this is about turns, not room
    auto run = e.run("clean", {}, env());
    RunRecorder recorder(*run);
    // The consumer's loop stands still until the reader has read the whole output and reaped
    // the process (it tells the observer only then).
    QElapsedTimer waited;
    waited.start();
    while (!observer->hasEnded() && waited.elapsed() < 120000)
        std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(observer->hasEnded());
    ASSERT_TRUE(recorder.waitFinished());
    EXPECT_EQ(recorder.outcome.batches, 1);
    ASSERT_EQ(recorder.outcome.events.size(), 3001u);
    EXPECT_EQ(recorder.outcome.events.back(), (E{E::Hint{"s", "last", {}}}));
}

// The bytes a process has written so far, or -1 once it is gone.
long long bytesWritten(pid_t pid) {
    std::ifstream io("/proc/" + std::to_string(pid) + "/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value)
        if (key == "wchar:")
            return value;
    return -1;
}

TEST_F(ProcessEngineTest, AConsumerThatFallsBehindHoldsTheEngineBackAndLosesNothing) {
    // 40,000 lines (2.8 MB, well over what the pipe holds) while the consumer sits in its first
    // delivery until the engine has written them all, or stands still in a write: past 100
    // waiting events the reader leaves the rest in the pipe, so the engine cannot finish
    // writing and no delivery carries the pile.
    script("for i in $(seq 1 40000); do printf '%s\\n' '" + hint("x") +
           "'; done; touch \"$OUT/written\"; printf '%s\\n' '" + hint("last") + "'");
    auto observer = std::make_shared<RecordingObserver>();
    auto e = engine();
    e.setProcessObserver(observer);
    e.setBacklogLimit(100);
    auto run = e.run("clean", {}, env());
    std::size_t largest = 0;
    bool writtenWhileHeld = false;
    bool first = true;
    QObject::connect(run.get(), &EngineRun::events, [&](const EngineEventBatch& batch) {
        largest = std::max(largest, batch.size());
        if (std::exchange(first, false)) {
            const pid_t pid = [&] {
                std::lock_guard lock(observer->mutex);
                return observer->started.at(0).first;
            }();
            // Held back, the engine's writes stop: half a second with no byte written ends the
            // hold (a reader that took everything would let it write on to the end well within
            // that); only a failure waits the full minute.
            QElapsedTimer held, still;
            held.start();
            still.start();
            long long seen = bytesWritten(pid);
            while (!std::filesystem::exists(out() / "written") && held.elapsed() < 60000 &&
                   still.elapsed() < 500) {
                std::this_thread::sleep_for(10ms);
                if (const long long now = bytesWritten(pid); now != seen) {
                    seen = now;
                    still.restart();
                }
            }
            writtenWhileHeld = std::filesystem::exists(out() / "written");
        }
    });
    RunRecorder recorder(*run);
    ASSERT_TRUE(recorder.waitFinished(120000));
    EXPECT_FALSE(writtenWhileHeld) << "the engine wrote everything while nobody read";
    EXPECT_LT(largest, 5000u);
    ASSERT_EQ(recorder.outcome.events.size(), 40001u);
    EXPECT_EQ(recorder.outcome.events.back(), (E{E::Hint{"s", "last", {}}}));
}

struct StatusCase {
    const char* name;
    std::string body;
    std::optional<EngineError> expected;
};

TEST_F(ProcessEngineTest, MapsEveryWayOfEndingToTheRunsEnd) {
    using Err = EngineError;
    const StatusCase cases[] = {
        {"exit 0", "exit 0", std::nullopt},
        {"exit 130 after a stop", "exit 130", std::nullopt},
        {"exit 2 with trailing empty lines", "printf 'first\\nthe reason\\n\\n\\n' >&2; exit 2",
         Err{Err::Refused{"the reason"}}},
        {"exit 2 silent", "exit 2", Err{Err::Refused{""}}},
        {"exit 3", "echo 'No space left' >&2; exit 3", Err{Err::DiskFull{}}},
        {"exit 1", "echo 'it broke' >&2; exit 1", Err{Err::Failed{1, "it broke"}}},
        {"exit 4", "exit 4", Err{Err::Failed{4, ""}}},
        {"exit 131", "exit 131", Err{Err::Failed{131, ""}}},
        {"killed", "echo dying >&2; kill -KILL $$", Err{Err::Failed{SIGKILL, "dying"}}},
        // A signal is never read as the exit status of the same number.
        {"died of SIGINT", "kill -INT $$", Err{Err::Failed{SIGINT, ""}}},
        {"died of SIGQUIT", "ulimit -c 0; exec /bin/kill -s QUIT $$",
         Err{Err::Failed{SIGQUIT, ""}}},
    };
    for (const auto& c : cases) {
        script(c.body);
        auto e = engine();
        auto outcome = runToEnd(e, "analyze", {}, env());
        ASSERT_TRUE(outcome.finished) << c.name;
        EXPECT_EQ(outcome.error, c.expected)
            << c.name << ": "
            << (outcome.error ? debugText(*outcome.error).toStdString() : "normal end");
    }
}

TEST_F(ProcessEngineTest, StatusThreeSetsTheDiskFullFlagAndACleaningRunClearsIt) {
    auto e = engine();
    script("exit 3");
    runToEnd(e, "analyze", {}, env());
    EXPECT_TRUE(EngineDiskSpace::shared().full());
    script("ulimit -c 0; exec /bin/kill -s QUIT $$");  // signal 3 is not a full disk
    runToEnd(e, "clean", {}, env());
    EXPECT_TRUE(EngineDiskSpace::shared().full());
    script("exit 0");
    runToEnd(e, "clean", {}, env());
    EXPECT_FALSE(EngineDiskSpace::shared().full());
}

// The free space and the last clean every screen shows are read again at the end of every run,
// and the screens are told only when one of them really changed.
TEST(EngineDiskSpaceFigures, EveryRunEndReadsTheFreeSpaceAndTheLastCleanAgain) {
    std::optional<platform::DiskSpace> free = platform::DiskSpace{9000, 2000, 1000};
    std::optional<EngineDiskSpace::LastClean> last;
    EngineDiskSpace space({[&] { return free; }, [&] { return last; }});
    int told = 0, flag = 0;
    QObject::connect(&space, &EngineDiskSpace::figuresChanged, [&] { ++told; });
    QObject::connect(&space, &EngineDiskSpace::changed, [&] { ++flag; });
    EXPECT_EQ(space.freeBytes(), 1000);
    free = platform::DiskSpace{9000, 6000, 5000};
    EXPECT_EQ(space.freeBytes(), 1000) << "read at a run's end, not on every look";
    space.report(QStringLiteral("installer"), 0);
    EXPECT_EQ(space.freeBytes(), 5000);
    EXPECT_EQ(told, 1);
    space.report(QStringLiteral("status"), 0);
    EXPECT_EQ(told, 1) << "nothing changed";
    last = EngineDiskSpace::LastClean{QDateTime::fromSecsSinceEpoch(1'700'000'000), 4000};
    space.report(QStringLiteral("clean"), 1);
    EXPECT_EQ(space.lastClean(), last);
    EXPECT_EQ(told, 2);
    free.reset();
    space.refresh();
    EXPECT_EQ(space.freeBytes(), std::nullopt);
    EXPECT_EQ(told, 3);
    EXPECT_EQ(flag, 0) << "the screens that show only the disk-full flag are not told";
}

TEST(EngineDiskSpaceFigures, OnlyAWholeRecordIsALastClean) {
    base::TempDir tmp;
    const QString file = q(tmp.path() / "last-clean.json");
    EXPECT_FALSE(EngineDiskSpace::readLastClean(file)) << "no record: never cleaned";
    struct Case {
        const char* text;
        std::optional<qint64> bytes;
    } cases[] = {
        {R"({"at":"2026-03-01T10:00:00Z","bytes":70000,"items":2,"run":"r_1"})", 70000},
        {R"({"at":"2026-03-01T10:00:00Z","bytes":0})", 0},
        {R"({"at":"2026-03-01T10:00:00Z","bytes":"7"})", std::nullopt},
        {R"({"at":"2026-03-01T10:00:00Z","bytes":-1})", std::nullopt},
        // A figure no byte count can be: out of range, or with a fraction.
        {R"({"at":"2026-03-01T10:00:00Z","bytes":1e30})", std::nullopt},
        {R"({"at":"2026-03-01T10:00:00Z","bytes":9223372036854775808})", std::nullopt},
        {R"({"at":"2026-03-01T10:00:00Z","bytes":7.5})", std::nullopt},
        {R"({"at":"2026-03-01T10:00:00Z","bytes":4096.0})", 4096},
        {R"({"at":"yesterday","bytes":7})", std::nullopt},
        {R"({"bytes":7})", std::nullopt},
        {R"([{"at":"2026-03-01T10:00:00Z","bytes":7}])", std::nullopt},
        {R"({"at":"2026-03-01T10:00:00Z","by)", std::nullopt},
    };
    for (const auto& c : cases) {
        std::ofstream(tmp.path() / "last-clean.json", std::ios::trunc) << c.text;
        const auto read = EngineDiskSpace::readLastClean(file);
        EXPECT_EQ(read ? std::optional<qint64>(read->bytes) : std::nullopt, c.bytes) << c.text;
        if (read)
            EXPECT_EQ(read->at, QDateTime(QDate(2026, 3, 1), QTime(10, 0), Qt::UTC)) << c.text;
    }
}

TEST_F(ProcessEngineTest, AMissingOrNonExecutableScriptEndsTheRunAtOnce) {
    auto e = engine();
    auto missing = runToEnd(e, "clean");
    EXPECT_EQ(missing.error, (EngineError{EngineError::NotFound{q(engineDir() / "tovra")}}));
    script("exit 0");
    std::filesystem::permissions(engineDir() / "tovra", std::filesystem::perms::owner_read |
                                                            std::filesystem::perms::owner_write);
    auto notExecutable = runToEnd(e, "clean");
    EXPECT_EQ(notExecutable.error, (EngineError{EngineError::NotFound{q(engineDir() / "tovra")}}));
    EXPECT_TRUE(notExecutable.events.empty());
}

TEST_F(ProcessEngineTest, WithoutARepliesChannelStandardInputIsEmptyAndClosed) {
    script("if read -r line; then echo '" + hint("got input") + "'; else echo '" + hint("eof") +
           "'; fi");
    auto e = engine();
    auto outcome = runToEnd(e, "uninstall", {}, env());
    EXPECT_EQ(outcome.events, (std::vector<E>{E{E::Hint{"s", "eof", {}}}}));
}

TEST_F(ProcessEngineTest, AnswersReachTheEngineAsExactLinesAndEndOfFileFollowsTheRun) {
    script(R"(echo '{"v":1,"type":"need","run":"r","kind":"close_app","id":"7","detail":"Safari"}'
IFS= read -r first; printf '%s\n' "$first" > "$OUT/answers"
IFS= read -r second; printf '%s\n' "$second" >> "$OUT/answers"
echo ')" + hint("done") +
           "'");
    auto replies = std::make_shared<EngineReplies>();
    replies->answer("early/1", "retry");  // before the run starts: queued, sent at the start
    auto e = engine();
    auto run = e.run("uninstall", {}, env(), replies);
    RunRecorder recorder(*run);
    ASSERT_TRUE(recorder.waitUntil([&] { return !recorder.outcome.events.empty(); }));
    const auto* need = recorder.outcome.events.front().get<E::Need>();
    ASSERT_NE(need, nullptr);
    replies->answer(QString::fromStdString(need->id), "skip");
    ASSERT_TRUE(recorder.waitFinished());
    EXPECT_FALSE(recorder.outcome.error);
    EXPECT_EQ(slurp(out() / "answers"),
              "{\"answer\":\"retry\",\"id\":\"early\\/1\"}\n{\"answer\":\"skip\",\"id\":\"7\"}\n");
    EXPECT_EQ(replies->sent(), (QStringList{"early/1=retry", "7=skip"}));
    replies->answer("8", "skip");  // after the run: recorded, written nowhere, no SIGPIPE
    EXPECT_EQ(replies->sent().size(), 3);
}

TEST_F(ProcessEngineTest, AChildHoldingStandardOutputKeepsTheRunOpenUntilItCloses) {
    script("( sleep 0.3; echo '" + hint("from the child") + "' ) &\nexit 0");
    auto e = engine();
    auto outcome = runToEnd(e, "clean", {}, env());
    EXPECT_EQ(outcome.events, (std::vector<E>{E{E::Hint{"s", "from the child", {}}}}));
    EXPECT_FALSE(outcome.error);
}

bool processGone(pid_t pid) {
    return testing::processEnded(pid);
}

pid_t readPid(const std::filesystem::path& p) {
    try {
        return static_cast<pid_t>(std::stol(slurp(p)));
    } catch (...) {
        return -1;
    }
}

// The script ignores SIGINT (its own trap) and starts a grandchild that, as a background job,
// ignores it too and keeps standard output open: only SIGKILL to the whole group ends the run.
TEST_F(ProcessEngineTest, StopInterruptsTheWholeGroupThenKillsItAfterTheGracePeriod) {
    script(kHoldOpen + R"(trap 'echo int >> "$OUT/signals"' INT
sleep 1000 &
echo $! > "$OUT/grandchild"
echo ')" + hint("started") +
           R"('
)" + kRunUntilStopped);
    auto e = engine();
    // Room for the trap to run on a busy machine before the kill.
    e.setStopGracePeriod(2s);
    auto run = e.run("clean", {}, env());
    RunRecorder recorder(*run);
    ASSERT_TRUE(recorder.waitUntil([&] { return !recorder.outcome.events.empty(); }));
    QElapsedTimer timer;
    timer.start();
    run->stop();
    run->stop();  // once is enough
    ASSERT_TRUE(recorder.waitFinished(120000));
    EXPECT_GE(timer.elapsed(), 1950);
    EXPECT_EQ(recorder.finishCount, 1);
    EXPECT_EQ(slurp(out() / "signals"), "int\n");
    EXPECT_EQ(recorder.outcome.error, (EngineError{EngineError::Failed{SIGKILL, ""}}));
    const pid_t grandchild = readPid(out() / "grandchild");
    ASSERT_GT(grandchild, 0);
    QElapsedTimer reap;
    reap.start();
    while (!processGone(grandchild) && reap.elapsed() < 60000)
        ::usleep(10000);
    EXPECT_TRUE(processGone(grandchild));
    // Events after the stop are not delivered.
    EXPECT_EQ(recorder.outcome.events.size(), 1u);
}

TEST_F(ProcessEngineTest, AnEngineThatEndsOnInterruptEndsTheStoppedRunNormally) {
    script(kHoldOpen + R"(trap 'exit 130' INT
echo ')" + hint("started") +
           R"('
)" + kRunUntilStopped);
    auto e = engine();
    e.setStopGracePeriod(120s);
    auto run = e.run("clean", {}, env());
    RunRecorder recorder(*run);
    ASSERT_TRUE(recorder.waitUntil([&] { return !recorder.outcome.events.empty(); }));
    QElapsedTimer timer;
    timer.start();
    run->stop();
    ASSERT_TRUE(recorder.waitFinished(120000));
    // Well inside the grace period: the trap ended it, not the kill.
    EXPECT_LT(timer.elapsed(), 60000);
    EXPECT_FALSE(recorder.outcome.error);
}

// An engine stopped before it could handle SIGINT dies of it; the run was asked to stop, so
// that is its stop (a death by SIGINT the app did not ask for stays a failure, above).
TEST_F(ProcessEngineTest, AnEngineThatDiesOfTheStopEndsTheStoppedRunNormally) {
    script(kHoldOpen + R"(echo ')" + hint("started") + R"('
)" + kRunUntilStopped);
    auto e = engine();
    e.setStopGracePeriod(60s);
    auto run = e.run("clean", {}, env());
    RunRecorder recorder(*run);
    ASSERT_TRUE(recorder.waitUntil([&] { return !recorder.outcome.events.empty(); }));
    run->stop();
    ASSERT_TRUE(recorder.waitFinished(120000));
    EXPECT_FALSE(recorder.outcome.error) << debugText(*recorder.outcome.error).toStdString();
}

TEST_F(ProcessEngineTest, DroppingARunStillEndsTheProcessAndReportsItsStatus) {
    script(kHoldOpen + R"(trap 'exit 3' INT
echo $$ > "$OUT/pid"
echo ')" + hint("started") +
           R"('
)" + kRunUntilStopped);
    EngineDiskSpace::shared().report("clean", 0);
    ASSERT_FALSE(EngineDiskSpace::shared().full());
    auto e = engine();
    // Its trap's exit is the status looked for: a busy machine must not turn it into a kill.
    e.setStopGracePeriod(60s);
    auto run = e.run("analyze", {}, env());
    {
        RunRecorder recorder(*run);
        ASSERT_TRUE(recorder.waitUntil([&] { return !recorder.outcome.events.empty(); }));
    }
    const pid_t pid = readPid(out() / "pid");
    run.reset();
    ASSERT_TRUE(testing::spinUntil([&] { return EngineDiskSpace::shared().full(); }, 120000));
    EXPECT_TRUE(processGone(pid));
    EngineDiskSpace::shared().report("clean", 0);
}

// What a program's exit relies on: once the wait says so, no engine process is left and no
// reader thread will touch anything again, although nobody held the runs any more.
TEST_F(ProcessEngineTest, WaitingForDetachedWorkOutlastsDroppedRunsThatEndSlowly) {
    // The trap holds the end back until the test lets it go, however slow the machine.
    script(kHoldOpen + R"(trap 'while [ ! -e "$OUT/go" ]; do sleep 0.05; done; exit 130' INT
echo $$ > "$OUT/pid.$1"
echo ')" + hint("started") +
           R"('
)" + kRunUntilStopped);
    auto e = engine();
    e.setStopGracePeriod(60s);
    std::vector<pid_t> pids;
    for (const QString command : {"one", "two"}) {
        auto run = e.run(command, {}, env());
        {
            RunRecorder recorder(*run);
            ASSERT_TRUE(recorder.waitUntil([&] { return !recorder.outcome.events.empty(); }));
        }
        pids.push_back(readPid(out() / ("pid." + command.toStdString())));
        run.reset();
    }
    EXPECT_FALSE(DetachedWork::waitForAll(200ms));  // both still in their INT traps
    EXPECT_FALSE(processGone(pids[0]));
    EXPECT_FALSE(processGone(pids[1]));
    { std::ofstream(out() / "go") << "go\n"; }
    ASSERT_TRUE(DetachedWork::waitForAll(60s));
    for (pid_t pid : pids)
        EXPECT_TRUE(processGone(pid)) << pid;
}

TEST_F(ProcessEngineTest, ManyRunsAtOnceStayApartAndDroppedOnesLeaveNoTrace) {
    script(
        R"(for i in $(seq 1 200); do echo '{"v":1,"type":"section_end","run":"r","id":"'"$1"'"}'; done)");
    auto e = engine();
    std::vector<std::unique_ptr<EngineRun>> runs;
    std::vector<std::unique_ptr<RunRecorder>> recorders;
    for (int i = 0; i < 16; ++i) {
        runs.push_back(e.run("x" + QString::number(i), {}, env()));
        recorders.push_back(std::make_unique<RunRecorder>(*runs.back()));
    }
    for (int i = 0; i < 16; i += 2)
        runs[static_cast<std::size_t>(i)].reset();
    for (int i = 1; i < 16; i += 2) {
        auto& recorder = *recorders[static_cast<std::size_t>(i)];
        ASSERT_TRUE(recorder.waitFinished());
        ASSERT_EQ(recorder.outcome.events.size(), 200u);
        for (const auto& event : recorder.outcome.events) {
            ASSERT_EQ(event, (E{E::SectionEnd{"x" + std::to_string(i)}}));
        }
    }
    for (int i = 0; i < 16; i += 2)
        EXPECT_FALSE(recorders[static_cast<std::size_t>(i)]->outcome.finished);
}

TEST_F(ProcessEngineTest, TellsTheObserverOfEveryProcessItStartsAndReaps) {
    script(R"(echo $$ > "$OUT/pid")");
    auto observer = std::make_shared<RecordingObserver>();
    auto e = engine();
    e.setProcessObserver(observer);
    runToEnd(e, "clean", {}, env());
    std::lock_guard lock(observer->mutex);
    ASSERT_EQ(observer->started.size(), 1u);
    EXPECT_EQ(observer->started[0].first, readPid(out() / "pid"));
    EXPECT_TRUE(observer->started[0].second.has_value());
    EXPECT_EQ(observer->ended, std::vector<pid_t>{observer->started[0].first});
}

// With a helper and an observer, the engine tells of each tool that runs its sudo, and of each
// child about to become sudo, on a socket of the run's own, and waits for the answer: the
// prompt's record takes only a child of that engine (or, for a sudo, of a tool it vouched for),
// and holds it only while the run lasts. A run without a helper has no such socket.
TEST_F(ProcessEngineTest, TheEngineTellsOfToolsThatRunItsSudoAndOnlyItsOwnChildrenCount) {
    script(R"(
if [ -z "${TOVRA_TOOL_RECORD_FD-}" ]; then echo none > "$OUT/none"; exit 0; fi
fd=$TOVRA_TOOL_RECORD_FD
sleep 600 & tool=$!
sleep 600 & sudo=$!
echo "tool $tool" >&$fd; read -r own <&$fd
echo "tool 1" >&$fd; read -r init <&$fd
echo "sudo $sudo" >&$fd; read -r forSudo <&$fd
echo "sudo 1" >&$fd; read -r initSudo <&$fd
echo "$tool $own $init $sudo $forSudo $initSudo" > "$OUT/answers"
while [ ! -e "$OUT/go" ]; do sleep 0.01; done
kill $tool $sudo)");
    AdminPrompt prompt;
    auto withoutHelper = engine();
    withoutHelper.setProcessObserver(prompt.processObserver());
    EXPECT_FALSE(runToEnd(withoutHelper, "updates", {}, env()).error);
    EXPECT_EQ(slurp(out() / "none"), "none\n");

    auto e = engine("/opt/tovra/TovraAskpass");
    e.setProcessObserver(prompt.processObserver());
    auto run = e.run("updates", {}, env());
    RunRecorder recorder(*run);
    ASSERT_TRUE(testing::spinUntil([&] { return std::filesystem::exists(out() / "answers"); }));
    std::istringstream answers(slurp(out() / "answers"));
    pid_t tool = 0, sudo = 0;
    std::string own, init, forSudo, initSudo;
    answers >> tool >> own >> init >> sudo >> forSudo >> initSudo;
    EXPECT_EQ(own, "1");
    EXPECT_EQ(init, "0");
    EXPECT_EQ(forSudo, "1");
    EXPECT_EQ(initSudo, "0");
    const auto toolRun = askpass::RunRegistry::of(tool);
    const auto sudoRun = askpass::RunRegistry::of(sudo);
    ASSERT_TRUE(toolRun && sudoRun);
    EXPECT_TRUE(prompt.runs().contains(*toolRun));
    EXPECT_FALSE(prompt.runs().sudoParent(*toolRun)) << "told of as a tool, not as a sudo";
    const auto engineRun = prompt.runs().sudoParent(*sudoRun);
    ASSERT_TRUE(engineRun);
    EXPECT_EQ(engineRun->pid, platform::parentPid(sudo));
    { std::ofstream(out() / "go") << "go"; }
    ASSERT_TRUE(recorder.waitFinished());
    EXPECT_FALSE(recorder.outcome.error);
    EXPECT_FALSE(prompt.runs().contains(*toolRun));
    EXPECT_FALSE(prompt.runs().sudoParent(*sudoRun));
}

TEST_F(ProcessEngineTest, BundledHonoursOnlyATrustedEngineFolderFromTheEnvironment) {
    const QString appDir = q(tmp_.path() / "bin");
    std::filesystem::create_directory(tmp_.path() / "bin");
    base::ScopedEnv engineDirEnv("TOVRA_ENGINE_DIR", engineDir().string());
    auto fromEnv = ProcessEngine::bundled(appDir);
    ASSERT_TRUE(fromEnv.has_value());
    EXPECT_EQ(fromEnv->engineDirectory(), q(engineDir()));
    // No script there yet: the engine exists, its runs end at once.
    EXPECT_EQ(runToEnd(*fromEnv, "clean").error,
              (EngineError{EngineError::NotFound{q(engineDir() / "tovra")}}));

    std::filesystem::permissions(engineDir(), std::filesystem::perms::others_write,
                                 std::filesystem::perm_options::add);
    EXPECT_FALSE(ProcessEngine::bundled(appDir).has_value());  // world-writable: ignored
    std::filesystem::permissions(engineDir(), std::filesystem::perms::others_write,
                                 std::filesystem::perm_options::remove);

    engineDirEnv.set("");
    EXPECT_FALSE(ProcessEngine::bundled(appDir).has_value());  // empty: the install is used
    std::filesystem::create_directories(tmp_.path() / "share/tovra/engine");
    EXPECT_FALSE(ProcessEngine::bundled(appDir).has_value());  // no script there
    { std::ofstream(tmp_.path() / "share/tovra/engine/tovra") << "exit 0\n"; }
    std::filesystem::permissions(tmp_.path() / "share/tovra/engine/tovra",
                                 std::filesystem::perms::owner_all);
    auto installed = ProcessEngine::bundled(appDir);
    ASSERT_TRUE(installed.has_value());
    EXPECT_EQ(installed->engineDirectory(), q(tmp_.path() / "share/tovra/engine"));
}

// A consumer that keeps the records may move them out, but only after every reader of the
// batch has seen it whole.
TEST(EngineRunTaker, TakesEachBatchAfterItsReadersSawItWhole) {
    EngineRun run;
    std::vector<std::string> read, taken;
    auto reader = [&](const EngineEventBatch& batch) {
        for (const auto& e : batch)
            read.push_back(e.get<E::Item>()->path.value_or("?"));
    };
    QObject::connect(&run, &EngineRun::events, reader);
    run.setTaker([&](EngineEventBatch& batch) {
        for (auto& e : batch)
            taken.push_back(std::move(*e.get<E::Item>()->path));
    });
    QObject::connect(&run, &EngineRun::events, reader);  // connected after the taker was set
    for (const char* path : {"/a/first-path-longer-than-a-short-string", "/b"}) {
        E::Item item;
        item.path = path;
        run.deliver({E{item}});
    }
    EXPECT_EQ(read,
              (std::vector<std::string>{"/a/first-path-longer-than-a-short-string",
                                        "/a/first-path-longer-than-a-short-string", "/b", "/b"}));
    EXPECT_EQ(taken, (std::vector<std::string>{"/a/first-path-longer-than-a-short-string", "/b"}));
    run.finish(std::nullopt);
    run.deliver({E{E::Item{}}});
    EXPECT_EQ(taken.size(), 2u) << "nothing is taken after the end";
}

}  // namespace
}  // namespace tovra::kit
