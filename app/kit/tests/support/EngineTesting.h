#pragma once

// Helpers for tests of code that runs the engine: waiting for a run with the event loop, and a
// scripted fake engine that stores can be handed instead of the process engine.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <cerrno>
#include <csignal>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <vector>

#include "app/kit/engine/EngineReplies.h"
#include "app/kit/engine/EngineRunning.h"
#include "app/kit/shared/EventWait.h"
#include "base/tests/TempDir.h"

namespace tovra::kit::testing {

// The whole content of a file a fake engine wrote (empty when it is missing).
inline std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline QString q(const std::filesystem::path& p) {
    return QString::fromStdString(p.string());
}

// Spins the event loop until `done` holds; false when `timeoutMs` passed first.
inline bool spinUntil(const std::function<bool()>& done, int timeoutMs = 120000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        tovra::kit::awaitEvents(10);
    }
    return true;
}

// A process that no longer runs: gone, or a zombie whose parent has not reaped it yet. An orphan
// the test killed belongs to whoever adopted it (init, or a subreaper such as a cost meter), who
// may reap it late; only its running matters.
inline bool processEnded(pid_t pid) {
    if (::kill(pid, 0) != 0)
        return errno == ESRCH;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

struct RunOutcome {
    std::vector<EngineEvent> events;
    int batches = 0;
    bool finished = false;
    std::optional<EngineError> error;
};

// Collects what `run` delivers until it has finished (or `timeoutMs` passed), spinning the
// event loop. Connect before the first event can arrive: right after starting the run.
class RunRecorder {
  public:
    explicit RunRecorder(EngineRun& run) {
        QObject::connect(&run, &EngineRun::events, [this](const EngineEventBatch& batch) {
            outcome.events.insert(outcome.events.end(), batch.begin(), batch.end());
            ++outcome.batches;
        });
        QObject::connect(&run, &EngineRun::finished, [this](const std::optional<EngineError>& e) {
            ++finishCount;
            outcome.finished = true;
            outcome.error = e;
        });
    }
    // Spins until finished or the predicate holds; false on time-out.
    bool waitUntil(const std::function<bool()>& done, int timeoutMs = 120000) {
        return spinUntil(done, timeoutMs);
    }
    bool waitFinished(int timeoutMs = 120000) {
        return waitUntil([this] { return outcome.finished; }, timeoutMs);
    }

    RunOutcome outcome;
    int finishCount = 0;
};

inline RunOutcome runToEnd(EngineRunning& engine, const QString& command,
                           const QStringList& arguments = {},
                           const EngineEnvironment& environment = {},
                           std::shared_ptr<EngineReplies> replies = nullptr) {
    auto run = engine.run(command, arguments, environment, std::move(replies));
    RunRecorder recorder(*run);
    recorder.waitFinished();
    return recorder.outcome;
}

// A fake engine that plays scripted runs in the order they were queued. Each run delivers its
// batches, then finishes with `end` (unless `staysOpen`, when it waits for finishOpenRuns() or a
// stop, which ends it normally as an interrupted engine would).
class ScriptedEngine final : public EngineRunning {
  public:
    struct Script {
        std::vector<EngineEventBatch> batches;
        std::optional<EngineError> end;
        bool staysOpen = false;
    };
    struct Call {
        QString command;
        QStringList arguments;
        EngineEnvironment environment;
        std::shared_ptr<EngineReplies> replies;
    };

    void enqueue(Script script) { scripts_.push_back(std::move(script)); }

    using EngineRunning::run;
    std::unique_ptr<EngineRun> run(const QString& command, const QStringList& arguments,
                                   const EngineEnvironment& environment,
                                   std::shared_ptr<EngineReplies> replies) override {
        calls.push_back({command, arguments, environment, replies});
        Script script;
        if (!scripts_.empty()) {
            script = std::move(scripts_.front());
            scripts_.pop_front();
        }
        auto run = std::make_unique<EngineRun>();
        EngineRun* target = run.get();
        auto control = std::make_shared<Control>(target);
        control->stopsCounter = &stops_;
        run->setControl(control);
        for (auto& batch : script.batches) {
            QMetaObject::invokeMethod(
                target, [target, batch] { target->deliver(batch); }, Qt::QueuedConnection);
        }
        if (script.staysOpen) {
            open_.push_back(control);
        } else {
            QMetaObject::invokeMethod(
                target, [target, end = script.end] { target->finish(end); }, Qt::QueuedConnection);
        }
        return run;
    }

    // Ends every run still open with `end`.
    void finishOpenRuns(std::optional<EngineError> end = std::nullopt) {
        for (auto& control : open_)
            control->finish(end);
        open_.clear();
    }

    // Hands one more batch to every run still open, as a later read of the engine's output.
    void deliverToOpenRuns(const EngineEventBatch& batch) {
        for (auto& control : open_)
            control->deliver(batch);
    }

    std::vector<Call> calls;
    int stops() const { return stops_; }

  private:
    struct Control final : EngineRun::Control {
        explicit Control(EngineRun* run) : run(run) {}
        void stop() override {
            ++*stopsCounter;
            finish(std::nullopt);
        }
        void detach() override { run = nullptr; }
        void deliver(const EngineEventBatch& batch) {
            if (!run)
                return;
            EngineRun* target = run;
            QMetaObject::invokeMethod(
                target, [target, batch] { target->deliver(batch); }, Qt::QueuedConnection);
        }
        void finish(std::optional<EngineError> end) {
            if (!run)
                return;
            EngineRun* target = run;
            QMetaObject::invokeMethod(
                target, [target, end] { target->finish(end); }, Qt::QueuedConnection);
        }
        EngineRun* run;
        int* stopsCounter = nullptr;
    };

    std::deque<Script> scripts_;
    std::vector<std::shared_ptr<Control>> open_;
    int stops_ = 0;
};

// A temporary folder with an engine folder for a fake `tovra` script and an "out" folder the
// script writes to (passed as $OUT through env()).
class FakeEngineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::filesystem::create_directory(engineDir());
        std::filesystem::create_directory(out());
    }
    std::filesystem::path engineDir() const { return tmp_.path() / "engine"; }
    std::filesystem::path out() const { return tmp_.path() / "out"; }
    void writeScript(const std::string& text) const {
        std::ofstream(engineDir() / "tovra") << text;
        std::filesystem::permissions(engineDir() / "tovra", std::filesystem::perms::owner_all);
    }
    EngineEnvironment env() const { return {{"OUT", q(out())}}; }

    base::TempDir tmp_;
};

}  // namespace tovra::kit::testing
