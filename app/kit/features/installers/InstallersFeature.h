#pragma once

// The Installers screen as the root view sees it: one store per window over the engine's
// installer command, a fresh view each time the screen is shown, and Smart Scan's installers
// part taken over on a hand-off.

#include <memory>

#include "app/kit/features/installers/InstallersStore.h"
#include "app/kit/shell/ScreenFeature.h"

namespace tovra::kit {

class InstallersFeature final : public ScreenFeature {
  public:
    explicit InstallersFeature(const FeatureContext& context);
    static std::unique_ptr<ScreenFeature> make(const FeatureContext& context);

    QWidget* makeView(const ShellActions& actions) override;
    void adopt(const ScanResult& result) override;
    InstallersStore& store() { return *store_; }

  private:
    std::unique_ptr<InstallersStore> store_;
};

}  // namespace tovra::kit
