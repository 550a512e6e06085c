#include "app/kit/features/smartscan/stage/SmartScanStyleView.h"

namespace tovra::kit {

SmartScanStyleView::SmartScanStyleView(SmartScanStage stage,
                                       std::vector<SmartScanStage::LegendEntry> legend,
                                       QWidget* parent)
    : QWidget(parent), stage_(std::move(stage)), legend_(std::move(legend)) {}

SmartScanStyleView::~SmartScanStyleView() = default;

void SmartScanStyleView::setStage(SmartScanStage stage,
                                  std::vector<SmartScanStage::LegendEntry> legend) {
    stage_ = std::move(stage);
    legend_ = std::move(legend);
}

}  // namespace tovra::kit
