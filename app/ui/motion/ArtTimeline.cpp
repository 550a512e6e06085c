/*
 * Turns a clock reading into time since begin; earlier or NaN readings give 0.
 */
#include "app/ui/motion/ArtTimeline.h"

#include <cmath>

namespace tovra::ui {

double ArtTimeline::time(double now) const {
    const double e = now - start_;
    double t = std::isnan(e) || e < 0 ? 0.0 : e;
    if (!play_.isForever && t > play_.seconds) {
        t = play_.seconds;
    }
    return t;
}

}  // namespace tovra::ui
