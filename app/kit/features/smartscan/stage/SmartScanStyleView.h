#pragma once

// The Smart Scan stage on screen: fits a 980 × 700 design into the space it is given and draws
// the snapshot in the style it names, with the texts and legend the styles share.

#include <QWidget>
#include <vector>

#include "app/kit/features/smartscan/stage/SmartScanStage.h"

namespace tovra::kit {

class SmartScanStyleView : public QWidget {
    Q_OBJECT

  public:
    SmartScanStyleView(SmartScanStage stage, std::vector<SmartScanStage::LegendEntry> legend,
                       QWidget* parent = nullptr);
    ~SmartScanStyleView() override;

    // A new snapshot and legend; an unchanged style keeps its pictures and only updates them.
    void setStage(SmartScanStage stage, std::vector<SmartScanStage::LegendEntry> legend);
    const SmartScanStage& stage() const { return stage_; }
    const std::vector<SmartScanStage::LegendEntry>& legend() const { return legend_; }

  private:
    SmartScanStage stage_;
    std::vector<SmartScanStage::LegendEntry> legend_;
};

}  // namespace tovra::kit
