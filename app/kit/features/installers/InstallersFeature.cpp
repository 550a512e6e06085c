/*
 * Ties one installers store, built from the context's engine, plans directory and clock, to the
 * screen: views made here share it, so results and selection outlast a closed view, and a hand-off
 * fills it without a scan.
 */
#include "app/kit/features/installers/InstallersFeature.h"

#include <QDir>

#include "app/kit/features/installers/InstallersView.h"
#include "app/kit/shared/Clock.h"

namespace tovra::kit {

InstallersFeature::InstallersFeature(const FeatureContext& context)
    : store_(std::make_unique<InstallersStore>(
          *context.engine, context.plansDirectory, QDir::homePath(),
          context.clock ? *context.clock : static_cast<const Clock&>(SystemClock::shared()))) {}

std::unique_ptr<ScreenFeature> InstallersFeature::make(const FeatureContext& context) {
    // The constructor dereferences the engine, so a context without one is turned away first.
    if (!context.engine)
        return nullptr;
    return std::make_unique<InstallersFeature>(context);
}

QWidget* InstallersFeature::makeView(const ShellActions&) {
    return new InstallersView(*store_);
}

void InstallersFeature::adopt(const ScanResult& result) {
    store_->adopt(std::vector<EngineEvent>(result.events.begin(), result.events.end()),
                  result.planFile, result.scannedAt);
}

}  // namespace tovra::kit
