#pragma once

// The health screen as the root view sees it: one health store (a reading every 2 seconds) and
// one sensors store per window over the engine's status and sensors watches, and a fresh view
// each time the screen is shown.

#include <memory>

#include "app/kit/features/health/HealthStore.h"
#include "app/kit/features/health/SensorsStore.h"
#include "app/kit/shell/ScreenFeature.h"

namespace tovra::kit {

class HealthFeature final : public ScreenFeature {
  public:
    static constexpr int intervalSeconds = 2;

    HealthFeature(std::shared_ptr<StatusSource> status, std::shared_ptr<SensorsSource> sensors);
    static std::unique_ptr<ScreenFeature> make(const FeatureContext& context);

    QWidget* makeView(const ShellActions& actions) override;
    HealthStore& store() { return *store_; }
    SensorsStore* sensors() { return sensors_.get(); }

  private:
    std::unique_ptr<HealthStore> store_;
    std::unique_ptr<SensorsStore> sensors_;
};

}  // namespace tovra::kit
