#pragma once

#include <initializer_list>
#include <span>

namespace tovra::ui {

// A cubic Bézier timing curve from (0, 0) to (1, 1) through the control points (x1, y1) and
// (x2, y2), evaluated like CSS cubic-bezier(): solve x for the curve parameter, return y. This
// is the one solver every frame-driven picture uses.
struct ArtCurve {
    double x1 = 0;
    double y1 = 0;
    double x2 = 1;
    double y2 = 1;
    friend bool operator==(const ArtCurve&, const ArtCurve&) = default;

    double operator()(double t) const;

    static constexpr ArtCurve linear() { return {0, 0, 1, 1}; }
    static constexpr ArtCurve standard() { return {0.4, 0, 0.2, 1}; }
    static constexpr ArtCurve easeOut() { return {0.22, 1, 0.36, 1}; }
    static constexpr ArtCurve back() { return {0.34, 1.56, 0.64, 1}; }
    static constexpr ArtCurve softEaseOut() { return {0, 0, 0.58, 1}; }
};

struct ArtKey {
    double time = 0;
    double value = 0;
};
using ArtKeys = std::span<const ArtKey>;

// Keyframe lookup with the illustrations' boundary rule: at or before the first key its value;
// the first key at or after t ends the segment, so at a key's exact time the segment that ends
// there holds (two keys at one time make a jump just after it). Keys are not sorted or checked.
double artKeys(double t, ArtKeys keys, const ArtCurve& curve = ArtCurve::linear());
double artKeys(double t, std::initializer_list<ArtKey> keys,
               const ArtCurve& curve = ArtCurve::linear());

// Keyframe lookup with the intro's boundary rule: the first key strictly after t ends the
// segment, so at a key's exact time the segment that starts there holds; one key, or t at or
// after the last key, gives the last value.
double keyframes(double t, ArtKeys keys, const ArtCurve& curve);
double keyframes(double t, std::initializer_list<ArtKey> keys, const ArtCurve& curve);

// The fractional part of x, in 0…1 also for negative x.
double artFrac(double x);
// x clamped to 0…1, with a value that is not a number counting as 0.
double artClamp01(double x);

}  // namespace tovra::ui
