#pragma once

#include "app/ui/tests/support/Eventually.h"

namespace tovra::kit::testing {
using tovra::ui::testing::eventually;
}  // namespace tovra::kit::testing
