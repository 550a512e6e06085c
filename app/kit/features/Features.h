#pragma once

// The screens this build has, for the root view: one factory per feature screen.

#include "app/kit/shell/ScreenFeature.h"

namespace tovra::kit {

FeatureFactories builtFeatures();

}  // namespace tovra::kit
