// The kit against the real engine folder of this build: the entry script, tovra-engine and its
// tools, started and read exactly as the app starts and reads them. HOME and the XDG folders
// point into a temporary folder, so nothing of the user's is read or written.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/utsname.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>

#include "app/kit/engine/EngineCommand.h"
#include "app/kit/engine/EngineDiskSpace.h"
#include "app/kit/engine/EngineSettings.h"
#include "app/kit/engine/ProcessEngine.h"
#include "app/kit/engine/ProcessSettingsSource.h"
#include "app/kit/sources/SnapshotSources.h"
#include "app/kit/tests/support/EngineTesting.h"
#include "app/kit/tests/support/RealEngineHome.h"
#include "base/tests/ScopedEnv.h"

namespace tovra::kit {
namespace {

namespace fs = std::filesystem;
using testing::q;
using testing::RunRecorder;
using testing::runToEnd;
using E = EngineEvent;
using namespace std::chrono_literals;

const QString kEngineDir = QStringLiteral(TOVRA_REAL_ENGINE_DIR);

void writeBytes(const fs::path& p, std::size_t size, char fill) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << std::string(size, fill);
}

std::string machine() {
    utsname u{};
    ::uname(&u);
    return u.machine;
}

// Whether any process still has `needle` on its command line.
bool anyProcessMentions(const std::string& needle) {
    std::error_code ec;
    for (const auto& p : fs::directory_iterator("/proc", ec)) {
        const std::string cmdline = testing::slurp(p.path() / "cmdline");
        if (cmdline.find(needle) != std::string::npos)
            return true;
    }
    return false;
}

bool noProcessMentionsSoon(const std::string& needle) {
    return testing::spinUntil([&] { return !anyProcessMentions(needle); }, 120000);
}

// Hands the test the pid (and so the process group) of each engine it starts.
struct PidObserver final : EngineProcessObserver {
    void engineProcessStarted(pid_t pid, std::optional<std::uint64_t>) override { last = pid; }
    void engineProcessEnded(pid_t) override {}
    std::atomic<pid_t> last{0};
};

class RealEngineTest : protected testing::RealEngineHome, public ::testing::Test {
  protected:
    fs::path tree() const { return tmp_.path() / "tree"; }

    void SetUp() override {
        fs::create_directories(home());
        requireTool("tovra-engine");
    }

    // A build configured without a tool's module has no such tool to run.
    static void requireTool(const std::string& tool) {
        if (!fs::exists(kEngineDir.toStdString() + "/bin/" + tool))
            GTEST_SKIP() << tool << " is not part of this build";
    }

    // The arguments of a duplicate scan of tree() that writes its plan into the temporary folder.
    QStringList scanArguments() const {
        return {"--dry-run", "--kind", "files", "--plan-out", q(tmp_.path() / "plan.json"),
                "--folder",  q(tree())};
    }

    ProcessEngine engine() const {
        ProcessEngine e(kEngineDir, std::nullopt);
        e.setStopGracePeriod(10s);  // a stop that needs SIGKILL is a failure here
        return e;
    }

    // A finder cache of the test's own, so runs never share their records.
    base::ScopedEnv finderCache_{"TOVRA_FINDER_CACHE_DIR", (home() / "finder-cache").string()};
};

TEST_F(RealEngineTest, DuplicateDryRunIsDecodedEndToEndIntoTypedEvents) {
    requireTool("tovra-duplicates");
    if (IsSkipped())
        return;
    const std::size_t mb = 1024 * 1024;
    writeBytes(tree() / "a/one.bin", 2 * mb, 'x');
    writeBytes(tree() / "b/two.bin", 2 * mb, 'x');
    writeBytes(tree() / "c/alone.bin", 2 * mb, 'y');
    writeBytes(tree() / "a/small.bin", mb / 2, 's');  // below the tool's floor: never reported
    writeBytes(tree() / "b/small.bin", mb / 2, 's');

    auto e = engine();
    auto outcome = runToEnd(e, "duplicates", scanArguments());
    ASSERT_TRUE(outcome.finished);
    ASSERT_FALSE(outcome.error) << debugText(*outcome.error).toStdString();
    ASSERT_FALSE(outcome.events.empty());

    const auto* start = outcome.events.front().get<E::Start>();
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(start->command, "duplicates");
    EXPECT_TRUE(start->dryRun);
    EXPECT_EQ(start->platform, "linux");
    EXPECT_EQ(start->arch, machine());
    EXPECT_TRUE(start->freeBytes.has_value());

    std::set<std::string> itemPaths;
    int starts = 0, summaries = 0;
    for (const auto& event : outcome.events) {
        EXPECT_EQ(event.get<E::Unknown>(), nullptr) << "an event the kit cannot read";
        starts += event.get<E::Start>() != nullptr;
        summaries += event.get<E::Summary>() != nullptr;
        if (const auto* item = event.get<E::Item>(); item && item->path)
            itemPaths.insert(*item->path);
    }
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(summaries, 1);
    EXPECT_EQ(itemPaths, (std::set<std::string>{(tree() / "a/one.bin").string(),
                                                (tree() / "b/two.bin").string()}));
    const auto* summary = outcome.events.back().get<E::Summary>();
    ASSERT_NE(summary, nullptr);
    EXPECT_FALSE(summary->cancelled);
    EXPECT_FALSE(summary->partial);
    EXPECT_EQ(summary->groups, 1);
    EXPECT_TRUE(fs::exists(tmp_.path() / "plan.json"));
}

// A scan large enough that an interrupt sent once the tool has spoken arrives mid-way.
class InterruptedScanTest : public RealEngineTest {
  protected:
    void SetUp() override {
        RealEngineTest::SetUp();
        requireTool("tovra-duplicates");
        if (IsSkipped())
            return;
        for (int i = 0; i < 48; ++i)
            writeBytes(tree() / std::to_string(i % 6) / ("f" + std::to_string(i)), 2 * 1024 * 1024,
                       static_cast<char>('a' + i % 2));
    }
    // True once the tool itself (not only the engine's own start) has written an event.
    static bool toolHasSpoken(const RunRecorder& recorder) {
        return recorder.outcome.events.size() > 1;
    }
};

// The interrupt is sent right after the engine's own start event (before the tool may even
// exist) and again once the tool has spoken: either way the run ends as one cancelled summary.
TEST_F(InterruptedScanTest, AnInterruptedScanEndsNormallyWithOneCancelledSummary) {
    for (const std::size_t eventsBeforeInterrupt : {std::size_t{1}, std::size_t{2}}) {
        SCOPED_TRACE(eventsBeforeInterrupt == 1 ? "right after start" : "once the tool spoke");
        auto e = engine();
        auto observer = std::make_shared<PidObserver>();
        e.setProcessObserver(observer);
        auto run = e.run("duplicates", scanArguments());
        RunRecorder recorder(*run);
        ASSERT_TRUE(recorder.waitUntil([&] {
            return recorder.outcome.events.size() >= eventsBeforeInterrupt ||
                   recorder.outcome.finished;
        }));
        ASSERT_FALSE(recorder.outcome.finished) << "the scan ended before it could be interrupted";
        // The interrupt a stop sends, but without the run's own stop, which would hide the
        // events that follow it.
        ASSERT_GT(observer->last.load(), 0);
        ASSERT_EQ(::kill(-observer->last.load(), SIGINT), 0);
        ASSERT_TRUE(recorder.waitFinished());

        EXPECT_FALSE(recorder.outcome.error) << debugText(*recorder.outcome.error).toStdString();
        int summaries = 0;
        for (const auto& event : recorder.outcome.events)
            summaries += event.get<E::Summary>() != nullptr;
        EXPECT_EQ(summaries, 1);
        const auto* summary = recorder.outcome.events.back().get<E::Summary>();
        ASSERT_NE(summary, nullptr);
        EXPECT_TRUE(summary->cancelled);
        EXPECT_TRUE(summary->partial);
        EXPECT_TRUE(noProcessMentionsSoon(tree().string()));
    }
}

TEST_F(InterruptedScanTest, StoppingTheRunEndsItNormallyWithNoToolLeft) {
    auto e = engine();
    auto run = e.run("duplicates", scanArguments());
    RunRecorder recorder(*run);
    ASSERT_TRUE(
        recorder.waitUntil([&] { return toolHasSpoken(recorder) || recorder.outcome.finished; }));
    ASSERT_FALSE(recorder.outcome.finished) << "the scan ended before it could be stopped";
    const std::size_t seen = recorder.outcome.events.size();
    run->stop();
    ASSERT_TRUE(recorder.waitFinished());
    EXPECT_EQ(recorder.finishCount, 1);
    EXPECT_FALSE(recorder.outcome.error) << debugText(*recorder.outcome.error).toStdString();
    EXPECT_EQ(recorder.outcome.events.size(), seen);
    EXPECT_TRUE(noProcessMentionsSoon(tree().string()));
}

// A stop sent in the first milliseconds, while the entry script or the engine may still be
// starting, ends the run as a stop: normally, never as a failure.
TEST_F(RealEngineTest, StopsInTheFirstMillisecondsEndTheRunAsAStop) {
    for (int d = 0; d < 20; ++d)
        for (int f = 0; f < 50; ++f)
            writeBytes(home() / "xdg-cache" / ("app" + std::to_string(d)) / std::to_string(f), 1,
                       'x');
    constexpr int kRuns = 20;
    for (int delayMs : {0, 1, 5, 10, 20}) {
        int failures = 0;
        for (int i = 0; i < kRuns; ++i) {
            auto e = engine();
            auto run = e.run("clean", {"--dry-run"});
            RunRecorder recorder(*run);
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
            run->stop();
            ASSERT_TRUE(recorder.waitFinished());
            EXPECT_EQ(recorder.finishCount, 1);
            failures += recorder.outcome.error.has_value();
        }
        EXPECT_EQ(failures, 0) << "stop at " << delayMs << " ms";
    }
}

TEST_F(RealEngineTest, SettingsDocumentIsReadWithEveryKey) {
    // Through the one-shot command the settings reader uses, then through the reader itself.
    auto raw = EngineCommand::run(kEngineDir, {"settings", "--json"}, {});
    ASSERT_TRUE(raw.hasValue()) << debugText(raw.error()).toStdString();
    auto decoded = EngineSettings::decode(raw.value().toStdString());
    ASSERT_TRUE(decoded.hasValue()) << decoded.error().message.toStdString();

    ProcessSettingsSource source(kEngineDir);
    auto read = source.read();
    ASSERT_TRUE(read.hasValue());
    const EngineSettings& s = read.value();
    EXPECT_EQ(s, decoded.value());

    // Every path the engine names lies in the temporary home, and each list starts untouched.
    const std::string root = home().string() + "/";
    for (const std::string& path : {s.configDir, s.logDir, s.cleanList.file, s.optimizeList.file,
                                    s.purgePaths.file, s.engineConf.file}) {
        EXPECT_EQ(path.rfind(root, 0), 0u) << path;
    }
    // Nothing saved yet: every list is in its default state and only the defaults are filled.
    EXPECT_EQ(s.cleanList.state, EngineSettings::ListState::default_);
    EXPECT_EQ(s.optimizeList.state, EngineSettings::ListState::default_);
    EXPECT_EQ(s.purgePaths.state, EngineSettings::ListState::default_);
    EXPECT_TRUE(s.cleanList.patterns.empty());
    EXPECT_FALSE(s.cleanList.defaults.empty());
    EXPECT_TRUE(s.purgePaths.paths.empty());
    EXPECT_FALSE(s.purgePaths.defaults.empty());
    EXPECT_TRUE(s.engineConf.values.empty());
    EXPECT_EQ(s.timeouts.size(), 8u);
    EXPECT_EQ(fs::canonical(s.router), fs::canonical(kEngineDir.toStdString() + "/tovra"));

    // What the kit writes, the engine reads back as the user's own.
    ASSERT_TRUE(source.write(SettingsList::cleanList, {"~/keep me"}).hasValue());
    ASSERT_TRUE(source.write(SettingsList::engineConf, {"TOVRA_NO_OPLOG=1"}).hasValue());
    auto again = source.read();
    ASSERT_TRUE(again.hasValue());
    EXPECT_EQ(again.value().cleanList.state, EngineSettings::ListState::custom);
    EXPECT_EQ(again.value().cleanList.patterns, std::vector<std::string>{"~/keep me"});
    EXPECT_EQ(again.value().engineConf.values,
              (std::map<std::string, std::int64_t>{{"TOVRA_NO_OPLOG", 1}}));
}

// The agent's once-a-minute sample: the engine hands the asked figure to the status tool, whose
// snapshot holds that figure and nothing it was not asked for.
TEST_F(RealEngineTest, AStatusSampleOfOneFigureHoldsThatFigureAlone) {
    requireTool("tovra-status");
    ProcessStatusSource source(kEngineDir);
    const auto memory = source.sample(StatusReading::memory);
    ASSERT_TRUE(memory) << debugText(memory.error()).toStdString();
    ASSERT_TRUE(memory->memory && memory->memory->usedPercent);
    EXPECT_GT(*memory->memory->usedPercent, 0);
    EXPECT_FALSE(memory->cpu);
    EXPECT_FALSE(memory->topProcesses);
    EXPECT_FALSE(memory->healthScore);

    const auto health = source.sample(StatusReading::health);
    ASSERT_TRUE(health) << debugText(health.error()).toStdString();
    EXPECT_TRUE(health->healthScore);
    EXPECT_FALSE(health->memory);
    EXPECT_FALSE(health->disks);
}

TEST_F(RealEngineTest, UnsupportedBatteryCommandIsStatusFiveNeverAFullDisk) {
    requireTool("tovra-battery");
    if (IsSkipped())
        return;
    const fs::path fake = tmp_.path() / "machine.json";
    // A battery whose driver has no charge-limit control.
    std::ofstream(fake) << R"({"keys":{"adapter":"chie"}})";
    const EngineEnvironment env = {{"TOVRA_BATTERY_FAKE", q(fake)},
                                   {"TOVRA_BATTERY_CONF", q(tmp_.path() / "battery.conf")}};
    EngineDiskSpace::shared().report("clean", 0);  // whatever earlier tests left
    ASSERT_FALSE(EngineDiskSpace::shared().full());

    auto e = engine();
    auto outcome = runToEnd(e, "battery", {"maintain", "80"}, env);
    ASSERT_TRUE(outcome.finished);
    ASSERT_TRUE(outcome.error);
    const auto* failed = outcome.error->get<EngineError::Failed>();
    ASSERT_NE(failed, nullptr) << debugText(*outcome.error).toStdString();
    EXPECT_EQ(failed->status, 5);
    EXPECT_FALSE(failed->text.isEmpty());
    EXPECT_FALSE(EngineDiskSpace::shared().full());
    EXPECT_FALSE(fs::exists(tmp_.path() / "battery.conf"));
}

}  // namespace
}  // namespace tovra::kit
