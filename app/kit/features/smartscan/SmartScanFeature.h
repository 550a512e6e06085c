#pragma once

// The Smart Scan screen as the root view sees it: the store, built once per window with the
// engine, the plans folder and the clock; a fresh SmartScanView each time the screen is shown;
// and the store's results for the hand-off to the parts' own screens.

#include <QSettings>
#include <memory>

#include "app/kit/features/smartscan/SmartScanStore.h"
#include "app/kit/shell/ScreenFeature.h"

namespace tovra::kit {

class SmartScanFeature final : public ScreenFeature, private SmartScanHandOff {
  public:
    SmartScanFeature(const FeatureContext& context, std::unique_ptr<QSettings> defaults,
                     bool askpassAvailable);
    static std::unique_ptr<ScreenFeature> make(const FeatureContext& context);

    QWidget* makeView(const ShellActions& actions) override;
    void startScan() override;
    const SmartScanHandOff* handOffSource() const override { return this; }

    SmartScanStore& store() { return *store_; }

  private:
    ScanResult part(SmartScanPart part) const override;
    ScanResult privacy() const override;

    std::unique_ptr<QSettings> defaults_;
    std::unique_ptr<SmartScanStore> store_;
    SmartScanStore::Phase recorded_;
};

}  // namespace tovra::kit
