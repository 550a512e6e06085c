#include "app/kit/features/Features.h"

#include "app/kit/features/clean/CleanFeature.h"
#include "app/kit/features/disk/DiskFeature.h"
#include "app/kit/features/duplicates/DuplicatesFeature.h"
#include "app/kit/features/health/HealthFeature.h"
#include "app/kit/features/history/HistoryFeature.h"

namespace tovra::kit {

FeatureFactories builtFeatures() {
    return {{TovraScreen::clean, &CleanFeature::make},
            {TovraScreen::disk, &DiskFeature::make},
            {TovraScreen::duplicates, &DuplicatesFeature::make},
            {TovraScreen::health, &HealthFeature::make},
            {TovraScreen::history, &HistoryFeature::make}};
}

}  // namespace tovra::kit
