#pragma once

#include "app/ui/tokens/AppPalette.h"

namespace tovra::ui {

// The three-step severity of every meter: decides the colour of arcs, bars, badges and values.
enum class MeterLevel { fine, high, critical };

namespace Meter {

// `inverted` grades 1 - fraction (little free space is bad). The critical test runs first; a
// NaN grades fine.
MeterLevel level(double fraction, double high, double critical, bool inverted);
ColorPair tint(MeterLevel level);  // arcs, bars, badges
ColorPair text(MeterLevel level);  // the value text

}  // namespace Meter
}  // namespace tovra::ui
