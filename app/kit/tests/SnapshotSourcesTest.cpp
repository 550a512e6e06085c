// The process sources over fake engine scripts: the one-shot status sample and how each run
// shapes its environment, and the feed a screen reads: live samples, a stale state (never the
// old sample as live) with the reason, a retry, and a stop that leaves nothing running.

#include <gtest/gtest.h>

#include <signal.h>
#include <QAbstractButton>
#include <QDir>
#include <QWidget>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/kit/shared/L.h"
#include "app/kit/sources/SnapshotFeed.h"
#include "app/kit/sources/SnapshotSources.h"
#include "app/kit/tests/support/EngineTesting.h"
#include "base/tests/TempDir.h"

namespace tovra::kit {
namespace {

namespace fs = std::filesystem;

// Fixture that stands in for the real engine: tests write a shell script, hand its folder to a
// process source, and check what the source or feed makes of the script's output, exit status and
// environment. There is one script path per test, so each engine() call replaces the script before
// it.
class SnapshotSourcesTest : public ::testing::Test {
  protected:
    // Returns the folder, not the script, because the sources take a folder and look for tovra
    // inside it. The stream is a temporary, so the body is flushed and closed before the mode
    // changes and before anything can run it.
    QString engine(const std::string& body) {
        fs::create_directories(tmp_.path() / "engine");
        std::ofstream(tmp_.path() / "engine/tovra") << body;
        fs::permissions(tmp_.path() / "engine/tovra", fs::perms::owner_all);
        return QString::fromStdString((tmp_.path() / "engine").string());
    }
    // Gives each test its own folder, which also holds the files scripts use to report back.
    base::TempDir tmp_;
};

// A document counts even when the run then fails: the second case prints procs 5, exits 2 and
// still yields a sample. Without one, the last stderr line becomes the reason, so "first" is
// dropped for "the reason". Blank lines may precede the opening brace, but a tab on its line may
// not. Death by signal reports the signal number as the status, here 9.
TEST_F(SnapshotSourcesTest, SampleReadsOneDocumentOrSaysWhyNot) {
    struct Case {
        std::string script;
        std::optional<std::uint64_t> procs;  // the sample, or else the error below
        EngineError error{EngineError::Failed{0, ""}};
    };
    const Case cases[] = {
        {"printf '\\n\\n  {\\n \"procs\": 4\\n}\\n'", 4},
        {"echo '{\"procs\":5}'; echo late >&2; exit 2", 5},
        {"printf '\\t{\"procs\":4}'", std::nullopt,
         EngineError{EngineError::Failed{0, "status: no snapshot"}}},
        {"echo 'not json'", std::nullopt,
         EngineError{EngineError::Failed{0, "status: no snapshot"}}},
        {"echo first >&2; echo 'the reason' >&2; exit 2", std::nullopt,
         EngineError{EngineError::Failed{2, "the reason"}}},
        {"kill -KILL $$", std::nullopt, EngineError{EngineError::Failed{9, ""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        ProcessStatusSource source(engine(c.script + "\n"));
        const auto got = source.sample(std::nullopt);
        if (c.procs) {
            ASSERT_TRUE(got);
            EXPECT_EQ(got->procs, c.procs);
        } else {
            ASSERT_FALSE(got);
            EXPECT_EQ(got.error(), c.error);
        }
    }
    // The script still exists but can no longer be executed, and that is reported as NotFound with
    // the full tool path. This comes after the loop because engine() could not rewrite a read-only
    // script.
    fs::permissions(tmp_.path() / "engine/tovra", fs::perms::owner_read);
    const auto missing =
        ProcessStatusSource(testing::q(tmp_.path() / "engine")).sample(std::nullopt);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(),
              (EngineError{EngineError::NotFound{testing::q(tmp_.path() / "engine/tovra")}}));
}

TEST_F(SnapshotSourcesTest, StatusRunsStartAtHomeWithoutEventsWhileSensorsKeepTheApps) {
    const fs::path where = tmp_.path() / "where";
    // The form ${TOVRA_EVENTS-unset} prints "unset" only when the variable is absent, so an empty
    // value would show up differently.
    const QString dir = engine("echo \"$PWD|${TOVRA_EVENTS-unset}|$NO_COLOR|$TOVRA_BUNDLED\" > \"" +
                               where.string() + "\"\n");
    // Both values differ from what a status run should see: events must vanish, and NO_COLOR must
    // turn from 0 into 1.
    qputenv("TOVRA_EVENTS", "1");
    qputenv("NO_COLOR", "0");
    const std::string home = QDir::homePath().toStdString();
    const std::string here = QDir::currentPath().toStdString();
    ASSERT_NE(home, here) << "the test needs the app's folder to differ from home";

    auto status = ProcessStatusSource(dir).watch(1);
    ASSERT_TRUE(testing::spinUntil([&] { return !status->run().isRunning(); }, 120000));
    EXPECT_EQ(testing::slurp(where), home + "|unset|1|1\n");
    // The script prints nothing to stdout, so no sample is expected; the call matters for the
    // environment it records.
    ASSERT_FALSE(ProcessStatusSource(dir).sample(std::nullopt));
    EXPECT_EQ(testing::slurp(where), home + "|unset|1|1\n");

    auto sensors = ProcessSensorsSource(dir).watch(1);
    ASSERT_TRUE(testing::spinUntil([&] { return !sensors->run().isRunning(); }, 120000));
    // A sensors run keeps the app's folder and TOVRA_EVENTS, yet NO_COLOR is still forced to 1.
    EXPECT_EQ(testing::slurp(where), here + "|1|1|1\n");
    qunsetenv("TOVRA_EVENTS");
    qunsetenv("NO_COLOR");
}

TEST_F(SnapshotSourcesTest, ASampleOfOneFigureNamesItToTheToolAndNothingElseDoes) {
    const fs::path asked = tmp_.path() / "asked";
    const QString dir = engine("echo \"$*|${TOVRA_STATUS_READING-unset}\" > \"" + asked.string() +
                               "\"\necho '{\"procs\":3}'\n");
    // A stray one in the app's environment never narrows a whole snapshot.
    qputenv("TOVRA_STATUS_READING", "cpu");
    using R = StatusReading;
    const std::pair<std::optional<R>, const char*> cases[] = {
        {std::nullopt, "unset"}, {R::health, "health"}, {R::cpu, "cpu"},
        {R::memory, "memory"},   {R::disk, "disk"},     {R::temperature, "temperature"}};
    for (const auto& [only, want] : cases) {
        const auto got = ProcessStatusSource(dir).sample(only);
        ASSERT_TRUE(got) << want;
        EXPECT_EQ(got->procs, 3u);
        // The arguments stay the same for every reading; only the variable changes. For R::disk
        // the file holds "status --json|disk".
        EXPECT_EQ(testing::slurp(asked), std::string("status --json|") + want + "\n");
    }
    qunsetenv("TOVRA_STATUS_READING");
}

TEST_F(SnapshotSourcesTest, FeedGoesStaleWhenTheWatchEndsAndRetriesOnRequest) {
    // Two samples, then a failure; the gate file lets the test see the live state first.
    const fs::path gate = tmp_.path() / "gate";
    const QString dir = engine(
        "echo '{\"procs\":1}'\necho '{\"procs\":2}'\n"
        "while [ ! -e \"" +
        gate.string() +
        "\" ]; do sleep 0.05; done\n"
        "echo 'sampler crashed' >&2\nexit 3\n");
    ProcessStatusSource source(dir);
    // The feed calls this lambda on every start, including the retry, so source is declared first
    // and outlives it.
    StatusFeed feed([&] { return source.watch(1); });
    EXPECT_EQ(feed.state(), StatusFeed::State::idle);
    feed.start();
    ASSERT_TRUE(
        testing::spinUntil([&] { return feed.live() && feed.live()->procs == 2u; }, 120000));
    EXPECT_EQ(makeStaleFeedNotice(feed, [] {}), nullptr) << "no notice while live";

    std::ofstream(gate) << "go";
    ASSERT_TRUE(testing::spinUntil([&] { return feed.state() == StatusFeed::State::stale; }));
    EXPECT_EQ(feed.live(), nullptr) << "the old sample is never shown as live";
    ASSERT_TRUE(feed.lastSeen());
    EXPECT_EQ(feed.lastSeen()->procs, 2u);
    EXPECT_EQ(feed.endError(), (EngineError{EngineError::Failed{3, "sampler crashed"}}));
    // The notice is created without a parent, so the test owns it.
    std::unique_ptr<QWidget> notice(makeStaleFeedNotice(feed, [&] { feed.start(); }));
    ASSERT_TRUE(notice);
    auto* retry = notice->findChild<QAbstractButton*>();
    ASSERT_TRUE(retry);
    // With the gate gone, the retried script prints its samples and then blocks again. Left in
    // place, the run would exit 3 at once and the live state could be missed.
    fs::remove(gate);
    retry->click();
    // Checked before events are spun: a retry goes to waiting immediately and does not bring the
    // old sample back as live.
    EXPECT_EQ(feed.state(), StatusFeed::State::waiting);
    ASSERT_TRUE(testing::spinUntil([&] { return feed.live() != nullptr; }, 120000));

    // A watch that ends without an error is stale too, and says so without an error.
    StatusFeed quiet([&] { return ProcessStatusSource(engine("exit 0\n")).watch(1); });
    quiet.start();
    ASSERT_TRUE(testing::spinUntil([&] { return quiet.state() == StatusFeed::State::stale; }));
    EXPECT_FALSE(quiet.endError());
    EXPECT_EQ(staleFeedMessage(quiet.endError()), L::text("feed.ended"));
}

TEST_F(SnapshotSourcesTest, StoppingTheFeedEndsTheToolAndIsNotStale) {
    const fs::path pidFile = tmp_.path() / "sampler.pid";
    ProcessSensorsSource source(
        engine("sleep 300 &\necho $! > \"" + pidFile.string() + "\"\necho '{}'\nwait\n"));
    SensorsFeed feed([&] { return source.watch(2); });
    feed.start();
    // The shell creates the file before echo fills it, so existence alone is not enough: std::stoi
    // would throw on empty text.
    ASSERT_TRUE(testing::spinUntil(
        [&] { return fs::exists(pidFile) && fs::file_size(pidFile) > 0; }, 120000));
    const pid_t sampler = std::stoi(testing::slurp(pidFile));
    feed.stop();
    EXPECT_EQ(feed.state(), SensorsFeed::State::idle);
    EXPECT_TRUE(testing::spinUntil([&] { return testing::processEnded(sampler); }, 120000));
    // The condition never holds, so this spins events for the whole limit, giving a late exit
    // report the chance to turn the feed stale wrongly.
    testing::spinUntil([] { return false; }, 200);
    EXPECT_EQ(feed.state(), SensorsFeed::State::idle) << "a stop leaves no stale notice behind";
}

// A reason made only of spaces counts as none, so the message falls back to the status number, 7
// here.
TEST(StaleFeedMessage, NamesTheReason) {
    EXPECT_EQ(staleFeedMessage(EngineError{EngineError::Failed{1, "disk gone"}}), "disk gone");
    EXPECT_EQ(staleFeedMessage(EngineError{EngineError::Failed{7, " "}}),
              L::format("feed.failedStatus", 7));
    EXPECT_EQ(staleFeedMessage(EngineError{EngineError::NotFound{"/x/tovra"}}),
              L::format("feed.notFound", "/x/tovra"));
}

}  // namespace
}  // namespace tovra::kit
