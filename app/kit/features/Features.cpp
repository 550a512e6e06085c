#include "app/kit/features/Features.h"

#include "app/kit/features/clean/CleanFeature.h"
#include "app/kit/features/duplicates/DuplicatesFeature.h"

namespace tovra::kit {

FeatureFactories builtFeatures() {
    return {{TovraScreen::clean, &CleanFeature::make},
            {TovraScreen::duplicates, &DuplicatesFeature::make}};
}

}  // namespace tovra::kit
