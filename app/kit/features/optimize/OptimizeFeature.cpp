/*
 * Builds one optimize store from the context's engine, clock and this machine's samplers, and
 * gives that same store to each view and to adopted scan results, so the state outlasts a single
 * view.
 */
#include "app/kit/features/optimize/OptimizeFeature.h"

#include "app/kit/engine/AskpassHelper.h"
#include "app/kit/features/optimize/OptimizeSamplers.h"
#include "app/kit/features/optimize/OptimizeView.h"
#include "app/kit/shared/Clock.h"

namespace tovra::kit {

// `context.engine` is dereferenced here and must not be null; make() checks that first. A missing
// clock is replaced by the shared system clock.
OptimizeFeature::OptimizeFeature(const FeatureContext& context, QString protectFile,
                                 bool adminAvailable)
    : store_(std::make_unique<OptimizeStore>(
          *context.engine, std::move(protectFile), adminAvailable,
          &OptimizeSamplers::currentSystemInfo, &OptimizeSamplers::currentRunningApps,
          context.clock ? *context.clock : static_cast<const Clock&>(SystemClock::shared()))) {}

std::unique_ptr<ScreenFeature> OptimizeFeature::make(const FeatureContext& context) {
    if (!context.engine)
        return nullptr;
    return std::make_unique<OptimizeFeature>(context, OptimizeStore::defaultProtectFile(),
                                             AskpassHelper::isAvailable());
}

QWidget* OptimizeFeature::makeView(const ShellActions&) {
    return new OptimizeView(*store_);
}

void OptimizeFeature::adopt(const ScanResult& result) {
    store_->adopt(std::vector<EngineEvent>(result.events.begin(), result.events.end()),
                  result.scannedAt);
}

}  // namespace tovra::kit
