/*
 * Ties one SmartScanStore to the shell: it builds the store, feeds the menu bar's record from the
 * store's change signal, and makes views that work on the store by reference. A view can therefore
 * come and go while a scan or clean carries on in the store. The hand-off methods package the
 * store's current events, plan and scan time for other screens.
 */
#include "app/kit/features/smartscan/SmartScanFeature.h"

#include "app/kit/engine/AskpassHelper.h"
#include "app/kit/features/menubar/MenuSummary.h"
#include "app/kit/features/smartscan/SmartScanView.h"
#include "app/kit/platform/AdminPrompt.h"
#include "app/kit/platform/AppPreferences.h"
#include "app/kit/shared/Clock.h"

namespace tovra::kit {

// The store takes a reference to *defaults_, so defaults_ has to be initialised before it and
// outlive it. The engine is dereferenced without a check, which is why make() tests it first.
// recorded_ starts at the store's own phase, so only later changes are recorded.
SmartScanFeature::SmartScanFeature(const FeatureContext& context,
                                   std::unique_ptr<QSettings> defaults, bool askpassAvailable)
    : defaults_(std::move(defaults)),
      store_(std::make_unique<SmartScanStore>(
          *context.engine, context.plansDirectory,
          context.clock ? *context.clock : static_cast<const Clock&>(SystemClock::shared()),
          *defaults_, askpassAvailable)),
      recorded_(store_->phase()) {
    store_->setAdminHeld([] { return AdminPrompt::shared().holdsUnlock(); });
    // The menu bar's last scan and last clean, each told once when the phase reaches it.
    QObject::connect(store_.get(), &SmartScanStore::changed, store_.get(), [this] {
        // The signal also fires for progress and other fields, so the phase is compared with the
        // last one seen.
        const auto phase = store_->phase();
        if (phase == recorded_)
            return;
        recorded_ = phase;
        // The scan's own time: the menu bar tells how old its findings are.
        if (phase.kind == SmartScanStore::Phase::results)
            MenuSummary::recordScan(store_->totalBytes(),
                                    store_->scannedAt().value_or(QDateTime::currentDateTime()));
        // A clean that freed nothing leaves the earlier record in place.
        if (phase.kind == SmartScanStore::Phase::done && store_->freedBytes() > 0)
            MenuSummary::recordClean(store_->freedBytes(), QDateTime::currentDateTime());
    });
}

std::unique_ptr<ScreenFeature> SmartScanFeature::make(const FeatureContext& context) {
    if (!context.engine)
        return nullptr;
    return std::make_unique<SmartScanFeature>(context, AppPreferences::defaults(),
                                              AskpassHelper::isAvailable());
}

QWidget* SmartScanFeature::makeView(const ShellActions& actions) {
    // Left empty when the shell gives no way to change screens; the done screen shows its history
    // button only for a callback that is set.
    std::function<void()> onHistory, onUpdates;
    if (actions.show) {
        onHistory = [show = actions.show] { show(TovraScreen::history); };
        onUpdates = [show = actions.show] { show(TovraScreen::updater); };
    }
    return new SmartScanView(*store_, actions.review, onHistory, onUpdates, actions.reviewPrivacy);
}

void SmartScanFeature::startScan() {
    // Results and a finished clean stay on show: the user leaves them, a link does not.
    const auto kind = store_->phase().kind;
    if (kind == SmartScanStore::Phase::idle || kind == SmartScanStore::Phase::failed)
        store_->scan();
}

ScanResult SmartScanFeature::part(SmartScanPart part) const {
    // The events are copied into the result, so it stays valid when the store scans again.
    const auto& events = store_->events(part);
    return {QList<EngineEvent>(events.begin(), events.end()), store_->part(part).planURL,
            store_->scannedAt()};
}

ScanResult SmartScanFeature::privacy() const {
    const auto& events = store_->privacyEvents();
    return {QList<EngineEvent>(events.begin(), events.end()), store_->privacyPlanURL(),
            store_->scannedAt()};
}

}  // namespace tovra::kit
