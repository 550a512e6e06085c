/*
 * Connects the disk store to the shell: the store is built from the context's engine and clock,
 * and each view borrows it by reference, so the feature must outlive its views.
 */
#include "app/kit/features/disk/DiskFeature.h"

#include "app/kit/features/disk/DiskView.h"
#include "app/kit/shared/Clock.h"

namespace tovra::kit {

// Dereferences the engine untested; make checks it first and returns null without one.
DiskFeature::DiskFeature(const FeatureContext& context)
    : store_(std::make_unique<DiskStore>(
          *context.engine,
          context.clock ? *context.clock : static_cast<const Clock&>(SystemClock::shared()))) {}

std::unique_ptr<ScreenFeature> DiskFeature::make(const FeatureContext& context) {
    if (!context.engine)
        return nullptr;
    return std::make_unique<DiskFeature>(context);
}

QWidget* DiskFeature::makeView(const ShellActions& actions) {
    std::function<void()> onClean;
    // Without a show action onClean stays empty. The action is copied, so the callback does not
    // depend on the actions reference.
    if (actions.show)
        onClean = [show = actions.show] { show(TovraScreen::clean); };
    return new DiskView(*store_, onClean);
}

}  // namespace tovra::kit
