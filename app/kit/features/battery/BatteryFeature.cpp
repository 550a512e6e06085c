/*
 * Builds the store behind the battery screen and hands it to the views. make() needs an engine and
 * gives no feature without one.
 */
#include "app/kit/features/battery/BatteryFeature.h"

#include "app/kit/features/battery/BatteryView.h"

namespace tovra::kit {

BatteryFeature::BatteryFeature(EngineRunning& engine, std::shared_ptr<BatteryHelperControl> helper,
                               std::shared_ptr<PowerSourceReading> power,
                               std::optional<QString> historyURL, const Clock& clock)
    : store_(std::make_unique<BatteryStore>(engine, std::move(helper), std::move(power),
                                            std::move(historyURL), clock)) {}

std::unique_ptr<ScreenFeature> BatteryFeature::make(const FeatureContext& context) {
    if (!context.engine)
        return nullptr;
    // Only the real engine gets the history file and the sampler (not a preview's).
    const bool real = !context.engineDir.isEmpty();
    auto feature = std::make_unique<BatteryFeature>(
        *context.engine, std::make_shared<SystemBatteryHelper>(),
        std::make_shared<SystemPowerSource>(),
        real ? std::optional<QString>(BatteryHistory::defaultURL()) : std::nullopt,
        context.clock ? *context.clock : SystemClock::shared());
    // The store takes its first sample inside this call, so a real feature may already have
    // written history when make() returns.
    if (real)
        feature->store().startSampling();
    return feature;
}

QWidget* BatteryFeature::makeView(const ShellActions&) {
    // A new view is made on every call, but over the same store, so drafts and a running command
    // outlast a single view.
    return new BatteryView(*store_);
}

}  // namespace tovra::kit
