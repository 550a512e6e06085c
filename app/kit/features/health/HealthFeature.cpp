/*
 * Creates the stores once and lends them to each view it makes, so they outlast a single view and
 * the feature must outlive its views.
 */
#include "app/kit/features/health/HealthFeature.h"

#include <QtGlobal>

#include "app/kit/features/health/HealthView.h"

namespace tovra::kit {

namespace {
// The reading interval; TOVRA_HEALTH_INTERVAL sets it for measurements (whole seconds, 1 up).
int healthInterval() {
    bool ok = false;
    const int v = qEnvironmentVariableIntValue("TOVRA_HEALTH_INTERVAL", &ok);
    // Unset, non-numeric, zero and negative settings all fall back to the default: "5" gives 5
    // seconds, "0" gives 2.
    return ok && v >= 1 ? v : HealthFeature::intervalSeconds;
}
}  // namespace

// Without a sensors source there is no sensors store, and makeView passes a null pointer on.
HealthFeature::HealthFeature(std::shared_ptr<StatusSource> status,
                             std::shared_ptr<SensorsSource> sensors)
    : store_(std::make_unique<HealthStore>(std::move(status), healthInterval())),
      sensors_(sensors ? std::make_unique<SensorsStore>(std::move(sensors), healthInterval())
                       : nullptr) {}

std::unique_ptr<ScreenFeature> HealthFeature::make(const FeatureContext& context) {
    if (context.engineDir.isEmpty())
        return nullptr;
    return std::make_unique<HealthFeature>(
        std::make_shared<ProcessStatusSource>(context.engineDir),
        std::make_shared<ProcessSensorsSource>(context.engineDir));
}

QWidget* HealthFeature::makeView(const ShellActions& actions) {
    std::function<void()> onClean;
    // With no show action the callback stays empty; otherwise it holds its own copy of the action.
    if (actions.show)
        onClean = [show = actions.show] { show(TovraScreen::clean); };
    return new HealthView(*store_, sensors_.get(), onClean);
}

}  // namespace tovra::kit
