#pragma once

// The Uninstall screen as the root view sees it: one store per window over the engine's
// uninstall command, and a fresh view each time the screen is shown (the view lists the apps
// when the store has not yet).

#include <memory>

#include "app/kit/features/uninstall/UninstallStore.h"
#include "app/kit/shell/ScreenFeature.h"

namespace tovra::kit {

class UninstallFeature final : public ScreenFeature {
  public:
    explicit UninstallFeature(const FeatureContext& context);
    static std::unique_ptr<ScreenFeature> make(const FeatureContext& context);

    QWidget* makeView(const ShellActions& actions) override;
    UninstallStore& store() { return *store_; }

  private:
    std::unique_ptr<UninstallStore> store_;
};

}  // namespace tovra::kit
