#pragma once

// The battery screen as the root view sees it: one store per window over the engine's battery
// command, sampling the battery every five minutes into its day of history, and a fresh view
// each time the screen is shown.

#include <memory>

#include "app/kit/features/battery/BatteryStore.h"
#include "app/kit/shell/ScreenFeature.h"

namespace tovra::kit {

class BatteryFeature final : public ScreenFeature {
  public:
    BatteryFeature(EngineRunning& engine, std::shared_ptr<BatteryHelperControl> helper,
                   std::shared_ptr<PowerSourceReading> power, std::optional<QString> historyURL,
                   const Clock& clock);
    static std::unique_ptr<ScreenFeature> make(const FeatureContext& context);

    QWidget* makeView(const ShellActions& actions) override;
    void offerChargeToFull() override { store_->offerChargeToFull(); }
    BatteryStore& store() { return *store_; }

  private:
    std::unique_ptr<BatteryStore> store_;
};

}  // namespace tovra::kit
