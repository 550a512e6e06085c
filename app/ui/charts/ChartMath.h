#pragma once

#include <algorithm>
#include <cmath>

// Values are made safe where they are drawn: nothing not finite or out of range reaches a painter.
namespace tovra::ui::ChartMath {

struct ClosedRange {
    double lower = 0;
    double upper = 0;
    friend bool operator==(const ClosedRange&, const ClosedRange&) = default;
};

// A fraction for drawing: not finite counts as 0, then clamped to 0…1.
inline double clampFraction(double f) {
    return std::isfinite(f) ? std::clamp(f, 0.0, 1.0) : 0.0;
}

// Where a value sits in a range, 0 at the lower bound and 1 at the upper: a value that is not
// finite counts as the lower bound, others are clamped; an empty range puts everything at 0.
inline double fractionIn(double value, ClosedRange range) {
    const double v = std::isfinite(value) ? value : range.lower;
    const double clamped =
        std::clamp(v, std::min(range.lower, range.upper), std::max(range.lower, range.upper));
    const double span = range.upper - range.lower;
    return span > 0 ? (clamped - range.lower) / span : 0.0;
}

}  // namespace tovra::ui::ChartMath
