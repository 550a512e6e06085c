/*
 * Ties one long-lived CleanStore to the short-lived views that show it. Scans, adopted results and
 * the phase live in the store, so they outlast any single view. A listener on the store's change
 * signal passes a finished clean on to the menu summary.
 */
#include "app/kit/features/clean/CleanFeature.h"

#include "app/kit/engine/AskpassHelper.h"
#include "app/kit/features/clean/CleanView.h"
#include "app/kit/features/menubar/MenuSummary.h"
#include "app/kit/platform/AdminPrompt.h"
#include "app/kit/platform/AppPreferences.h"
#include "app/kit/shared/Clock.h"

namespace tovra::kit {

// The store is given a reference to the settings, so defaults_ must be declared before store_: it
// is then built first and destroyed last.
CleanFeature::CleanFeature(const FeatureContext& context, std::unique_ptr<QSettings> defaults,
                           bool askpassAvailable)
    : defaults_(std::move(defaults)),
      store_(std::make_unique<CleanStore>(
          *context.engine, context.plansDirectory,
          context.clock ? *context.clock : static_cast<const Clock&>(SystemClock::shared()),
          *defaults_, askpassAvailable)) {
    store_->setAdminHeld([] { return AdminPrompt::shared().holdsUnlock(); });
    // A clean that freed something is the menu bar's "last clean", told once per clean.
    QObject::connect(store_.get(), &CleanStore::changed, store_.get(), [this] {
        const bool done = store_->phase().kind == CleanStore::Phase::done;
        // The signal can fire repeatedly in the done phase. recordedDone_ lets the first one
        // through and falls back to false once the phase changes, ready for the next clean.
        if (done && !recordedDone_ && store_->freedBytes() > 0)
            MenuSummary::recordClean(store_->freedBytes(), QDateTime::currentDateTime());
        recordedDone_ = done;
    });
}

std::unique_ptr<ScreenFeature> CleanFeature::make(const FeatureContext& context) {
    if (!context.engine)
        return nullptr;
    return std::make_unique<CleanFeature>(context, AppPreferences::defaults(),
                                          AskpassHelper::isAvailable());
}

QWidget* CleanFeature::makeView(const ShellActions& actions) {
    std::function<void()> onHistory;
    if (actions.show)
        onHistory = [show = actions.show] { show(TovraScreen::history); };
    return new CleanView(*store_, {}, onHistory);
}

void CleanFeature::startScan() {
    // A scan starts from idle or failed alone, so running work and results on show are not thrown
    // away.
    const auto kind = store_->phase().kind;
    if (kind == CleanStore::Phase::idle || kind == CleanStore::Phase::failed)
        store_->scan();
}

void CleanFeature::adopt(const ScanResult& result) {
    std::vector<EngineEvent> events(result.events.begin(), result.events.end());
    store_->adopt(events, result.planFile, result.scannedAt);
}

}  // namespace tovra::kit
