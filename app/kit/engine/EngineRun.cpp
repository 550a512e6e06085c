#include "app/kit/engine/EngineRun.h"

namespace tovra::kit {

EngineRun::EngineRun(QObject* parent) : QObject(parent) {}

EngineRun::~EngineRun() {
    if (!control_)
        return;
    if (!isFinished() && !stopSent_)
        control_->stop();
    control_->detach();
}

void EngineRun::stop() {
    if (isFinished() || stopped_)
        return;
    stopped_ = true;
    if (control_) {
        stopSent_ = true;
        control_->stop();
    }
}

void EngineRun::deliver(EngineEventBatch batch) {
    if (stopped_ || isFinished() || batch.empty())
        return;
    emit events(batch);
}

void EngineRun::finish(std::optional<EngineError> error) {
    if (isFinished())
        return;
    finished_ = error;
    emit finished(error);
}

}  // namespace tovra::kit
