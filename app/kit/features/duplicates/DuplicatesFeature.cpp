/*
 * Wires the Duplicates screen together: one store built from the context's engine, plans directory
 * and clock, and a view made over that store at each request.
 */
#include "app/kit/features/duplicates/DuplicatesFeature.h"

#include <QDir>

#include "app/kit/features/duplicates/DuplicatesView.h"
#include "app/kit/platform/AppPreferences.h"
#include "app/kit/shared/Clock.h"

namespace tovra::kit {

// The store takes a reference to the settings, so defaults_ has to be declared before store_: it
// is then built first and destroyed last.
DuplicatesFeature::DuplicatesFeature(const FeatureContext& context,
                                     std::unique_ptr<QSettings> defaults)
    : defaults_(std::move(defaults)),
      store_(std::make_unique<DuplicatesStore>(
          *context.engine, context.plansDirectory, QDir::homePath(), *defaults_,
          context.clock ? *context.clock : static_cast<const Clock&>(SystemClock::shared()))) {}

std::unique_ptr<ScreenFeature> DuplicatesFeature::make(const FeatureContext& context) {
    if (!context.engine)
        return nullptr;
    return std::make_unique<DuplicatesFeature>(context, AppPreferences::defaults());
}

QWidget* DuplicatesFeature::makeView(const ShellActions& actions) {
    std::function<void()> onHistory;
    if (actions.show)
        onHistory = [show = actions.show] { show(TovraScreen::history); };
    return new DuplicatesView(*store_, onHistory);
}

}  // namespace tovra::kit
