/*
 * Evaluates Bézier easing curves and interpolates key values with them. Both lookups find the
 * segment around t, ease the position within it and blend its two values; they differ in which
 * segment owns a key's exact time.
 */
#include "app/ui/motion/ArtCurve.h"

#include <algorithm>
#include <cmath>

namespace tovra::ui {
namespace {

// One coordinate of the curve at parameter g; the start point is 0 and drops out, the end point is
// 1.
double bezier(double g, double a, double b) {
    const double h = 1 - g;
    return 3 * h * h * g * a + 3 * h * g * g * b + g * g * g;
}

}  // namespace

double ArtCurve::operator()(double t) const {
    const double x = std::isnan(t) ? 0.0 : std::clamp(t, 0.0, 1.0);
    if (x == 0.0 || x == 1.0) {
        return x;
    }
    // Newton's method finds the g whose x matches. For standard() at 0.5 the first guess gives
    // 0.35 with slope 0.6, so g moves to 0.75. A nearly flat slope ends the search before the
    // division.
    double g = x;
    for (int update = 0; update < 8; ++update) {
        const double error = bezier(g, x1, x2) - x;
        if (std::abs(error) < 0.00001) {
            break;
        }
        const double h = 1 - g;
        const double slope = 3 * h * h * x1 + 6 * h * g * (x2 - x1) + 3 * g * g * (1 - x2);
        if (std::abs(slope) < 0.000001) {
            break;
        }
        g = std::clamp(g - error / slope, 0.0, 1.0);
    }
    return bezier(g, y1, y2);
}

double artKeys(double t, ArtKeys keys, const ArtCurve& curve) {
    if (keys.empty()) {
        return 0;
    }
    if (t <= keys.front().time) {
        return keys.front().value;
    }
    for (std::size_t k = 1; k < keys.size(); ++k) {
        if (keys[k].time >= t) {
            const ArtKey& a = keys[k - 1];
            const ArtKey& b = keys[k];
            const double u = b.time > a.time ? curve((t - a.time) / (b.time - a.time)) : 1.0;
            return a.value + (b.value - a.value) * u;
        }
    }
    return keys.back().value;
}

double artKeys(double t, std::initializer_list<ArtKey> keys, const ArtCurve& curve) {
    return artKeys(t, ArtKeys(keys.begin(), keys.size()), curve);
}

double keyframes(double t, ArtKeys keys, const ArtCurve& curve) {
    if (keys.empty()) {
        return 0;
    }
    if (keys.size() == 1 || t >= keys.back().time) {
        return keys.back().value;
    }
    for (std::size_t k = 1; k < keys.size(); ++k) {
        // With keys (0, 0), (1, 5), (1, 9), (2, 9), t = 1 gives 9 here, while artKeys gives 5.
        if (keys[k].time > t) {
            const ArtKey& a = keys[k - 1];
            const ArtKey& b = keys[k];
            if (t >= a.time && b.time > a.time) {
                return a.value + curve((t - a.time) / (b.time - a.time)) * (b.value - a.value);
            }
            // Reached when t lies before the first key, whose value then holds.
            return a.value;
        }
    }
    return keys.back().value;
}

double keyframes(double t, std::initializer_list<ArtKey> keys, const ArtCurve& curve) {
    return keyframes(t, ArtKeys(keys.begin(), keys.size()), curve);
}

double artFrac(double x) {
    return x - std::floor(x);
}

double artClamp01(double x) {
    return std::isnan(x) ? 0.0 : std::clamp(x, 0.0, 1.0);
}

}  // namespace tovra::ui
