#pragma once

// The Clean screen as the root view sees it: built once per window with the engine, the plans
// folder and the clock; it keeps the store (and the app's settings the store saves into) and
// makes a fresh CleanView each time the screen is shown.

#include <QSettings>
#include <memory>

#include "app/kit/features/clean/CleanStore.h"
#include "app/kit/shell/ScreenFeature.h"

namespace tovra::kit {

class CleanFeature final : public ScreenFeature {
  public:
    CleanFeature(const FeatureContext& context, std::unique_ptr<QSettings> defaults,
                 bool askpassAvailable);
    static std::unique_ptr<ScreenFeature> make(const FeatureContext& context);

    QWidget* makeView(const ShellActions& actions) override;
    void startScan() override;
    void adopt(const ScanResult& result) override;

    CleanStore& store() { return *store_; }

  private:
    std::unique_ptr<QSettings> defaults_;
    std::unique_ptr<CleanStore> store_;
    bool recordedDone_ = false;
};

}  // namespace tovra::kit
