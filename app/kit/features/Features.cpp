#include "app/kit/features/Features.h"

#include "app/kit/features/clean/CleanFeature.h"

namespace tovra::kit {

FeatureFactories builtFeatures() {
    return {{TovraScreen::clean, &CleanFeature::make}};
}

}  // namespace tovra::kit
