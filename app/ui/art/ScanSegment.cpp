/*
 * Finds the largest weight for scaling the others; the floor keeps weights of zero from giving a
 * zero divisor.
 */
#include "app/ui/art/ScanSegment.h"

#include <algorithm>

namespace tovra::ui {

double largestWeight(const std::vector<ScanSegment>& segments) {
    if (segments.empty()) {
        return 1;
    }
    double largest = segments.front().weight;
    for (const ScanSegment& s : segments) {
        largest = std::max(largest, s.weight);
    }
    return std::max(largest, 0.0001);
}

}  // namespace tovra::ui
