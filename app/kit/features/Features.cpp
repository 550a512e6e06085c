/*
 * Maps each screen identifier to the static make function of its feature class, which gives the
 * root view one table to create screens from. This is where all the feature headers come together,
 * so code that needs just the table can include Features.h alone.
 */
#include "app/kit/features/Features.h"

#include "app/kit/features/battery/BatteryFeature.h"
#include "app/kit/features/clean/CleanFeature.h"
#include "app/kit/features/disk/DiskFeature.h"
#include "app/kit/features/duplicates/DuplicatesFeature.h"
#include "app/kit/features/health/HealthFeature.h"
#include "app/kit/features/history/HistoryFeature.h"
#include "app/kit/features/installers/InstallersFeature.h"
#include "app/kit/features/optimize/OptimizeFeature.h"
#include "app/kit/features/privacy/PrivacyFeature.h"
#include "app/kit/features/projects/ProjectsFeature.h"
#include "app/kit/features/slim/SlimFeature.h"
#include "app/kit/features/smartscan/SmartScanFeature.h"
#include "app/kit/features/uninstall/UninstallFeature.h"
#include "app/kit/features/updates/UpdatesFeature.h"

namespace tovra::kit {

// The rows hold function addresses, so calling this creates no feature. A new screen needs its
// header above and a row here. The updater screen is served by UpdatesFeature, the one pair whose
// names differ.
FeatureFactories builtFeatures() {
    return {{TovraScreen::smartScan, &SmartScanFeature::make},
            {TovraScreen::clean, &CleanFeature::make},
            {TovraScreen::disk, &DiskFeature::make},
            {TovraScreen::duplicates, &DuplicatesFeature::make},
            {TovraScreen::health, &HealthFeature::make},
            {TovraScreen::battery, &BatteryFeature::make},
            {TovraScreen::history, &HistoryFeature::make},
            {TovraScreen::uninstall, &UninstallFeature::make},
            {TovraScreen::optimize, &OptimizeFeature::make},
            {TovraScreen::privacy, &PrivacyFeature::make},
            {TovraScreen::slim, &SlimFeature::make},
            {TovraScreen::installers, &InstallersFeature::make},
            {TovraScreen::projects, &ProjectsFeature::make},
            {TovraScreen::updater, &UpdatesFeature::make}};
}

}  // namespace tovra::kit
