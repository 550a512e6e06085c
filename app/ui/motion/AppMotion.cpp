/*
 * Builds easing curves with their durations and copies them onto Qt animations. Timing curves
 * become cubic Bézier segments, while springs become custom easing functions that replay a damped
 * oscillation. A spring has no set length: its settling time serves both as the duration and as
 * the scale from progress to time, so both uses must keep the same formula.
 */
#include "app/ui/motion/AppMotion.h"

#include <QPointF>
#include <QVariantAnimation>
#include <cmath>
#include <numbers>

namespace tovra::ui {

void AppAnimation::applyTo(QVariantAnimation* animation) const {
    animation->setEasingCurve(easing);
    animation->setDuration(durationMs());
    // A loop count of -1 runs until the animation is stopped.
    animation->setLoopCount(repeats ? -1 : 1);
}

namespace AppMotion {
namespace {

// QEasingCurve's custom curves are plain function pointers, so each spring preset in use gets
// its own instantiation; parameters are in thousandths.
template <int ResponseMilli, int DampingMilli>
qreal springEasing(qreal progress) {
    constexpr double response = ResponseMilli / 1000.0;
    constexpr double damping = DampingMilli / 1000.0;
    // At the settling time the formula is still slightly off 1, so the end is pinned to land
    // exactly on the target.
    if (progress >= 1.0) {
        return 1.0;
    }
    // Progress becomes time within the settling period: response 0.45 and damping 0.85 settle in
    // about 0.58 s, so progress 0.5 reads the spring at 0.29 s.
    return springValue(response, damping, progress * springSettleTime(response, damping));
}

using EasingFn = qreal (*)(qreal);

// A new spring preset needs its own entry here, since a plain function pointer cannot carry the
// parameters. A pair not listed returns null and spring() falls back.
EasingFn springFunction(int responseMilli, int dampingMilli) {
    struct Entry {
        int response;
        int damping;
        EasingFn fn;
    };
    static const Entry table[] = {
        {450, 850, &springEasing<450, 850>}, {500, 900, &springEasing<500, 900>},
        {300, 900, &springEasing<300, 900>}, {250, 700, &springEasing<250, 700>},
        {420, 800, &springEasing<420, 800>},
    };
    for (const Entry& e : table) {
        if (e.response == responseMilli && e.damping == dampingMilli) {
            return e.fn;
        }
    }
    return nullptr;
}

}  // namespace

// Position at time t of a spring released at rest from 0 towards 1. Below damping 1 it overshoots:
// at 0.7 it peaks about 4.6 % past the target, so users of the value must accept results above 1.
double springValue(double response, double damping, double t) {
    const double omega = 2.0 * std::numbers::pi / response;
    // Damping above 1 is treated as exactly 1; the formula below would divide by zero at 1 and
    // take the root of a negative number beyond it.
    if (damping >= 1.0) {
        return 1.0 - (1.0 + omega * t) * std::exp(-omega * t);
    }
    const double decay = damping * omega;
    const double omegaD = omega * std::sqrt(1.0 - damping * damping);
    return 1.0 -
           std::exp(-decay * t) * (std::cos(omegaD * t) + (decay / omegaD) * std::sin(omegaD * t));
}

double springSettleTime(double response, double damping) {
    const double omega = 2.0 * std::numbers::pi / response;
    const double decay = std::min(damping, 1.0) * omega;
    // The time at which the decay factor exp(-decay * t) has fallen to 1/1000: about 0.37 s for
    // response 0.3 and damping 0.9.
    return std::log(1000.0) / decay;
}

AppAnimation timingCurve(double c1x, double c1y, double c2x, double c2y, double duration) {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    // The segment starts at (0, 0) by itself; QEasingCurve needs the last point to be (1, 1).
    curve.addCubicBezierSegment(QPointF(c1x, c1y), QPointF(c2x, c2y), QPointF(1, 1));
    return {curve, duration, false};
}

AppAnimation easeIn(double duration) {
    return timingCurve(0.42, 0, 1, 1, duration);
}
AppAnimation easeOut(double duration) {
    return timingCurve(0, 0, 0.58, 1, duration);
}
AppAnimation easeInOut(double duration) {
    return timingCurve(0.42, 0, 0.58, 1, duration);
}
AppAnimation linear(double duration) {
    return {QEasingCurve(QEasingCurve::Linear), duration, false};
}

AppAnimation spring(double response, double damping) {
    QEasingCurve curve;
    // Rounding matters: a product such as 849.999 would be cut to 849 by a plain cast and miss the
    // table.
    EasingFn fn = springFunction(static_cast<int>(std::lround(response * 1000)),
                                 static_cast<int>(std::lround(damping * 1000)));
    if (fn != nullptr) {
        curve.setCustomType(fn);
    } else {
        // An unlisted spring still settles, along the nearest plain curve.
        curve = QEasingCurve(QEasingCurve::OutCubic);
    }
    // The duration comes from the spring's parameters even when the fallback curve is used.
    return {curve, springSettleTime(response, damping), false};
}

namespace Curve {
const AppAnimation& standard() {
    // Built on the first call and kept, so the returned reference stays valid for later callers.
    static const AppAnimation a = timingCurve(0.4, 0, 0.2, 1, 0.3);
    return a;
}
const AppAnimation& emphasized() {
    static const AppAnimation a = timingCurve(0.22, 1, 0.36, 1, 0.3);
    return a;
}
}  // namespace Curve

const AppAnimation& control() {
    static const AppAnimation a = timingCurve(0.4, 0, 0.2, 1, Duration::short_);
    return a;
}

AppAnimation animation(Moment moment) {
    switch (moment) {
        case Moment::screenSwitch:
            return timingCurve(0.4, 0, 0.2, 1, 0.2);
        case Moment::scanStart:
            return spring(0.45, 0.85);
        case Moment::scanResults:
            return spring(0.5, 0.9);
        case Moment::cleaningStart:
            return spring(0.3, 0.9);
        case Moment::rowInsert:
            return easeOut(0.18);
        case Moment::countUp:
            return easeOut(0.75);
        case Moment::doneSweep:
            return easeInOut(0.9);
    }
    // A moment without a case above gets this short ease.
    return easeInOut(0.2);
}

const AppAnimation& reducedFade() {
    static const AppAnimation a = easeInOut(0.2);
    return a;
}

AppAnimation animation(Moment moment, bool reduceMotion) {
    // Reduced motion gives each moment the same 0.2 s fade, whatever its usual curve or length.
    return reduceMotion ? reducedFade() : animation(moment);
}

}  // namespace AppMotion
}  // namespace tovra::ui
