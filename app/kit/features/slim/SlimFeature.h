#pragma once

// The Slim screen as the root view sees it: one store per window over the engine's slim
// command, and a fresh view each time the screen is shown. The root view offers the screen only
// where the platform says apps carry code for more than one processor.

#include <memory>

#include "app/kit/features/slim/SlimStore.h"
#include "app/kit/shell/ScreenFeature.h"

namespace tovra::kit {

class SlimFeature final : public ScreenFeature {
  public:
    explicit SlimFeature(const FeatureContext& context);
    static std::unique_ptr<ScreenFeature> make(const FeatureContext& context);

    QWidget* makeView(const ShellActions& actions) override;
    SlimStore& store() { return *store_; }

  private:
    std::unique_ptr<SlimStore> store_;
};

}  // namespace tovra::kit
