#pragma once

// The Optimize screen as the root view sees it: one store per window over the engine's optimize
// command, the protect list and this machine's samplers, and a fresh view each time the screen
// is shown (which checks the first time).

#include <memory>

#include "app/kit/features/optimize/OptimizeStore.h"
#include "app/kit/shell/ScreenFeature.h"

namespace tovra::kit {

class OptimizeFeature final : public ScreenFeature {
  public:
    OptimizeFeature(const FeatureContext& context, QString protectFile, bool adminAvailable);
    static std::unique_ptr<ScreenFeature> make(const FeatureContext& context);

    QWidget* makeView(const ShellActions& actions) override;
    void adopt(const ScanResult& result) override;

    OptimizeStore& store() { return *store_; }

  private:
    std::unique_ptr<OptimizeStore> store_;
};

}  // namespace tovra::kit
