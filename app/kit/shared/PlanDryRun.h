#pragma once

// The dry run of a store whose results come with a plan: `<command> --dry-run --plan-out
// <plans folder>/<plan name>`. It makes the plans folder, removes the plan an earlier run left
// (a run that writes none must not be read as having written the old one), hands the store each
// batch of events, and at the end says how the run ended and whether it left a plan. What the
// ending means for the store's phase is the store's own.

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "app/kit/engine/EngineError.h"
#include "app/kit/engine/EngineRun.h"

namespace tovra::kit {

class EngineRunning;

class PlanDryRun {
  public:
    struct Ending {
        std::optional<EngineError> error;
        bool stopped = false;         // the store asked it to stop
        std::optional<QString> plan;  // the plan file, when the run wrote one
    };
    using Events = std::function<void(const EngineEventBatch&)>;
    using Finished = std::function<void(const Ending&)>;

    // `owner` is the store; the run's signals end with it.
    PlanDryRun(EngineRunning& engine, QObject& owner) : engine_(engine), owner_(owner) {}
    ~PlanDryRun();

    void start(const QString& command, const QString& plansDirectory, const QString& planName,
               Events events, Finished finished);
    // Asks the run under way to stop; false when there is none.
    bool stop();
    bool running() const { return task_ != nullptr; }
    // Spins the event loop until the run has ended.
    void waitUntilIdle();

  private:
    EngineRunning& engine_;
    QObject& owner_;
    std::unique_ptr<EngineRun> task_;
    bool stopped_ = false;
};

}  // namespace tovra::kit
