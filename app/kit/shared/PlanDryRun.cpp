/*
 * Hands a dry run to the engine and holds it in `task_` until its `finished` signal, so `stop`,
 * `running` and `waitUntilIdle` all go by that one pointer.
 */
#include "app/kit/shared/PlanDryRun.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "app/kit/engine/EngineRunning.h"
#include "app/kit/shared/EventWait.h"

namespace tovra::kit {

PlanDryRun::~PlanDryRun() = default;

void PlanDryRun::start(const QString& command, const QString& plansDirectory,
                       const QString& planName, Events events, Finished finished) {
    stopped_ = false;
    QDir().mkpath(plansDirectory);  // a failure shows as a run without a plan
    const QString plan = QDir(plansDirectory).filePath(planName);
    QFile::remove(plan);
    auto run =
        engine_.run(command, {QStringLiteral("--dry-run"), QStringLiteral("--plan-out"), plan}, {});
    EngineRun* r = run.get();
    if (task_)
        task_.release()->deleteLater();  // an ended run still waiting to go
    task_ = std::move(run);
    QObject::connect(r, &EngineRun::events, &owner_, std::move(events));
    QObject::connect(
        r, &EngineRun::finished, &owner_,
        [this, r, plan, finished = std::move(finished)](const std::optional<EngineError>& error) {
            // The store is told while `task_` still holds this run, so it may start the next one
            // from in here; the check below then finds another run in `task_` and leaves it alone.
            finished({error, stopped_,
                      QFileInfo(plan).isFile() ? std::optional<QString>(plan) : std::nullopt});
            if (task_.get() == r)
                task_.release();
            r->deleteLater();
        });
}

bool PlanDryRun::stop() {
    if (!task_)
        return false;
    // Noted before the call, so that an ending delivered during it already reads as stopped.
    stopped_ = true;
    task_->stop();
    return true;
}

void PlanDryRun::waitUntilIdle() {
    while (task_)
        awaitEvents(10);
}

}  // namespace tovra::kit
