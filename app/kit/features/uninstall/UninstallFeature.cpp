/*
 * Builds one Uninstall store from the shared context and gives each new view a reference to it, so
 * the views must not outlive this object.
 */
#include "app/kit/features/uninstall/UninstallFeature.h"

#include "app/kit/features/uninstall/UninstallView.h"
#include "app/kit/shared/Clock.h"

namespace tovra::kit {

UninstallFeature::UninstallFeature(const FeatureContext& context)
    : store_(std::make_unique<UninstallStore>(
          *context.engine, context.plansDirectory,
          context.clock ? *context.clock : static_cast<const Clock&>(SystemClock::shared()))) {}

std::unique_ptr<ScreenFeature> UninstallFeature::make(const FeatureContext& context) {
    // The constructor dereferences the engine, so a context without one gets no feature.
    if (!context.engine)
        return nullptr;
    return std::make_unique<UninstallFeature>(context);
}

QWidget* UninstallFeature::makeView(const ShellActions&) {
    return new UninstallView(*store_);
}

}  // namespace tovra::kit
