/*
 * Builds the updates store and makes views over it. make() returns nothing for a context without
 * an engine, and makeView() gives each new view the same store plus, if the shell can show
 * screens, a way to the history screen.
 */
#include "app/kit/features/updates/UpdatesFeature.h"

#include "app/kit/features/menubar/MenuSummary.h"
#include "app/kit/features/updates/UpdatesView.h"
#include "app/kit/platform/AppPreferences.h"
#include "app/kit/shared/Clock.h"

namespace tovra::kit {

// The store works on a reference to the settings, so defaults_ is built before store_ and
// destroyed after it.
UpdatesFeature::UpdatesFeature(const FeatureContext& context, std::unique_ptr<QSettings> defaults)
    : defaults_(std::move(defaults)),
      store_(std::make_unique<UpdatesStore>(
          *context.engine, context.plansDirectory, *defaults_,
          context.clock ? *context.clock : static_cast<const Clock&>(SystemClock::shared()),
          [](int count, const QDateTime& at) { MenuSummary::recordUpdates(count, at); })) {}

std::unique_ptr<ScreenFeature> UpdatesFeature::make(const FeatureContext& context) {
    if (!context.engine)
        return nullptr;
    return std::make_unique<UpdatesFeature>(context, AppPreferences::defaults());
}

QWidget* UpdatesFeature::makeView(const ShellActions& actions) {
    std::function<void()> onHistory;
    if (actions.show)
        onHistory = [show = actions.show] { show(TovraScreen::history); };
    return new UpdatesView(*store_, std::move(onHistory));
}

}  // namespace tovra::kit
