#include "app/kit/engine/EngineRun.h"

#include <QThreadPool>
#include <mutex>

namespace tovra::kit {
namespace {

// Below this a batch costs less to free than to hand over.
constexpr std::size_t kFreedElsewhere = 256;

// Batches to free, taken by one task on the shared pool at a time (a task per batch would
// cost more to queue than the batch to free).
struct Disposal {
    std::mutex mutex;
    std::vector<EngineEventBatch> pending;
    bool queued = false;
};

void freeElsewhere(EngineEventBatch batch) {
    static Disposal disposal;
    std::lock_guard lock(disposal.mutex);
    disposal.pending.push_back(std::move(batch));
    if (disposal.queued)
        return;
    disposal.queued = true;
    QThreadPool::globalInstance()->start([] {
        for (;;) {
            std::vector<EngineEventBatch> taken;
            {
                std::lock_guard inner(disposal.mutex);
                taken.swap(disposal.pending);
                if (taken.empty()) {
                    disposal.queued = false;
                    return;
                }
            }
        }
    });
}

}  // namespace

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
    if (take_)
        take_(batch);
    // Receivers keep what they need; freeing a large batch's records (a detail list delivers
    // 100,000 of them) is left to another thread instead of holding up the screen.
    if (batch.size() >= kFreedElsewhere)
        freeElsewhere(std::move(batch));
}

void EngineRun::finish(std::optional<EngineError> error) {
    if (isFinished())
        return;
    finished_ = error;
    emit finished(error);
}

}  // namespace tovra::kit
