/*
 * Makes the slim store from the screen's context and hands out views that all work on that one
 * store.
 */
#include "app/kit/features/slim/SlimFeature.h"

#include "app/kit/features/slim/SlimView.h"
#include "app/kit/shared/Clock.h"

namespace tovra::kit {

SlimFeature::SlimFeature(const FeatureContext& context)
    : store_(std::make_unique<SlimStore>(
          *context.engine, context.plansDirectory,
          context.clock ? *context.clock : static_cast<const Clock&>(SystemClock::shared()))) {}

std::unique_ptr<ScreenFeature> SlimFeature::make(const FeatureContext& context) {
    // The constructor dereferences the engine, so a context without one must stop here, with null
    // as the answer.
    if (!context.engine)
        return nullptr;
    return std::make_unique<SlimFeature>(context);
}

QWidget* SlimFeature::makeView(const ShellActions&) {
    return new SlimView(*store_);
}

}  // namespace tovra::kit
