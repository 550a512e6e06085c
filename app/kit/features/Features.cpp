#include "app/kit/features/Features.h"

#include "app/kit/features/battery/BatteryFeature.h"
#include "app/kit/features/clean/CleanFeature.h"
#include "app/kit/features/disk/DiskFeature.h"
#include "app/kit/features/duplicates/DuplicatesFeature.h"
#include "app/kit/features/health/HealthFeature.h"
#include "app/kit/features/history/HistoryFeature.h"
#include "app/kit/features/optimize/OptimizeFeature.h"
#include "app/kit/features/smartscan/SmartScanFeature.h"
#include "app/kit/features/uninstall/UninstallFeature.h"

namespace tovra::kit {

FeatureFactories builtFeatures() {
    return {{TovraScreen::smartScan, &SmartScanFeature::make},
            {TovraScreen::clean, &CleanFeature::make},
            {TovraScreen::disk, &DiskFeature::make},
            {TovraScreen::duplicates, &DuplicatesFeature::make},
            {TovraScreen::health, &HealthFeature::make},
            {TovraScreen::battery, &BatteryFeature::make},
            {TovraScreen::history, &HistoryFeature::make},
            {TovraScreen::uninstall, &UninstallFeature::make},
            {TovraScreen::optimize, &OptimizeFeature::make}};
}

}  // namespace tovra::kit
