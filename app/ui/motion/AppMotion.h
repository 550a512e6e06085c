#pragma once

#include <QEasingCurve>

class QVariantAnimation;

namespace tovra::ui {

// One animation of the design system: an easing curve and how long it runs.
struct AppAnimation {
    QEasingCurve easing;
    double duration = 0;  // seconds
    bool repeats = false;
    friend bool operator==(const AppAnimation&, const AppAnimation&) = default;

    int durationMs() const { return static_cast<int>(duration * 1000.0 + 0.5); }
    // Sets curve, duration and loop count on an animation.
    void applyTo(QVariantAnimation* animation) const;
};

namespace AppMotion {

namespace Duration {
inline constexpr double shortest = 0.15;
inline constexpr double short_ = 0.2;  // `short` is a keyword
inline constexpr double standard = 0.3;
inline constexpr double complex = 0.375;
}  // namespace Duration

// Curves as the timing functions of the platform: a cubic Bézier through (0,0), c1, c2, (1,1).
AppAnimation timingCurve(double c1x, double c1y, double c2x, double c2y, double duration);
AppAnimation easeIn(double duration);
AppAnimation easeOut(double duration);
AppAnimation easeInOut(double duration);
AppAnimation linear(double duration);
// A critically or under-damped spring that settles on its target; `response` is the period of
// the undamped oscillation in seconds. Runs until it is within 0.1 % of the target.
AppAnimation spring(double response, double dampingFraction);
// The spring's position at time t (seconds) from 0 towards 1.
double springValue(double response, double dampingFraction, double t);
double springSettleTime(double response, double dampingFraction);

namespace Curve {
const AppAnimation& standard();
const AppAnimation& emphasized();
}  // namespace Curve

// Hover and press changes of the controls: the standard curve over 0.2 s.
const AppAnimation& control();

enum class Moment {
    screenSwitch,
    scanStart,
    scanResults,
    cleaningStart,
    rowInsert,
    countUp,
    doneSweep
};

inline constexpr double cardStagger = 0.04;

AppAnimation animation(Moment moment);
const AppAnimation& reducedFade();
// The moment's animation, or the reduced fade under Reduce Motion.
AppAnimation animation(Moment moment, bool reduceMotion);

}  // namespace AppMotion
}  // namespace tovra::ui
