/*
 * Grades a fraction into one of three severities and picks the colour of that severity for shapes
 * and for text.
 */
#include "app/ui/charts/MeterLevel.h"

namespace tovra::ui::Meter {

MeterLevel level(double fraction, double high, double critical, bool inverted) {
    // An inverted 0.08 becomes 0.92, which reaches a critical limit of 0.9. Both limits are
    // inclusive.
    const double graded = inverted ? 1 - fraction : fraction;
    if (graded >= critical) {
        return MeterLevel::critical;
    }
    if (graded >= high) {
        return MeterLevel::high;
    }
    return MeterLevel::fine;
}

ColorPair tint(MeterLevel level) {
    switch (level) {
        case MeterLevel::high:
            return AppPalette::accentWarning;
        case MeterLevel::critical:
            return AppPalette::accentDanger;
        case MeterLevel::fine:
            break;
    }
    return AppPalette::chart3;
}

ColorPair text(MeterLevel level) {
    return level == MeterLevel::critical ? AppPalette::accentDangerDeep : AppPalette::textPrimary;
}

}  // namespace tovra::ui::Meter
