#pragma once

#include <QString>
#include <vector>

#include "app/ui/tokens/AppPalette.h"

namespace tovra::ui {

// One scanned part as the scan pictures show it. Waiting: neither found nor active.
struct ScanSegment {
    QString id;
    ColorPair tint;
    double weight = 0;
    bool found = false;
    bool active = false;
    friend bool operator==(const ScanSegment&, const ScanSegment&) = default;
};

// The common normaliser: 1 for no segments, else the largest weight but at least 0.0001.
double largestWeight(const std::vector<ScanSegment>& segments);

}  // namespace tovra::ui
