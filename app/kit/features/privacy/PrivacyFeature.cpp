/*
 * Builds the store from the shell's context and routes the shell's requests to it. Each makeView
 * call hands a new view a reference to that same store, so a scan started by a link or a result
 * taken from Smart Scan shows up in whichever view reads it next.
 */
#include "app/kit/features/privacy/PrivacyFeature.h"

#include "app/kit/features/privacy/PrivacyView.h"
#include "app/kit/shared/Clock.h"

namespace tovra::kit {

PrivacyFeature::PrivacyFeature(const FeatureContext& context)
    : store_(std::make_unique<PrivacyStore>(
          *context.engine, context.plansDirectory,
          context.clock ? *context.clock : static_cast<const Clock&>(SystemClock::shared()))) {}

std::unique_ptr<ScreenFeature> PrivacyFeature::make(const FeatureContext& context) {
    // The constructor dereferences the engine, so a context without one must yield no feature.
    if (!context.engine)
        return nullptr;
    return std::make_unique<PrivacyFeature>(context);
}

QWidget* PrivacyFeature::makeView(const ShellActions& actions) {
    std::function<void()> onHistory;
    if (actions.show)
        onHistory = [show = actions.show] { show(TovraScreen::history); };
    return new PrivacyView(*store_, {}, onHistory);
}

void PrivacyFeature::startScan() {
    // A link never throws away results on screen or a run's outcome.
    const auto kind = store_->phase().kind;
    // Idle and failed are the two phases this lets through.
    if (kind != PrivacyStore::Phase::results && kind != PrivacyStore::Phase::done &&
        kind != PrivacyStore::Phase::scanning && kind != PrivacyStore::Phase::removing)
        store_->scan();
}

void PrivacyFeature::adopt(const ScanResult& result) {
    store_->adopt(result.events, result.planFile, result.scannedAt);
}

}  // namespace tovra::kit
