#pragma once

// The Privacy screen as the root view sees it: one store per window over the engine's privacy
// command, a fresh view each time the screen is shown, scans asked for by links, and Smart
// Scan's privacy findings taken over.

#include <memory>

#include "app/kit/features/privacy/PrivacyStore.h"
#include "app/kit/shell/ScreenFeature.h"

namespace tovra::kit {

class PrivacyFeature final : public ScreenFeature {
  public:
    explicit PrivacyFeature(const FeatureContext& context);
    static std::unique_ptr<ScreenFeature> make(const FeatureContext& context);

    QWidget* makeView(const ShellActions& actions) override;
    void startScan() override;
    void adopt(const ScanResult& result) override;
    PrivacyStore& store() { return *store_; }

  private:
    std::unique_ptr<PrivacyStore> store_;
};

}  // namespace tovra::kit
