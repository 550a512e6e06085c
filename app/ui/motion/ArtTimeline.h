#pragma once

#include "app/ui/motion/ArtCurve.h"

namespace tovra::ui {

// How an illustration plays: for a number of seconds and then stays on that frame, or for ever.
struct ArtPlay {
    bool isForever = true;  // `forever` is a Qt macro
    double seconds = 0;     // for a once run

    static ArtPlay endless() { return {true, 0}; }
    static ArtPlay once(double seconds) { return {false, seconds}; }
    friend bool operator==(const ArtPlay& a, const ArtPlay& b) {
        return a.isForever == b.isForever && (a.isForever || a.seconds == b.seconds);
    }
};

// The clock of one illustration: seconds since it came on screen while it runs, a fixed still
// time otherwise. A `once` timeline that played to its end stays on its last frame for the life
// of the view, whatever happens to the switches later.
class ArtTimeline {
  public:
    ArtTimeline(bool live, ArtPlay play, double still) : live_(live), play_(play), still_(still) {}

    bool live() const { return live_; }
    void setLive(bool live) { live_ = live; }
    const ArtPlay& play() const { return play_; }
    double still() const { return still_; }
    bool ended() const { return ended_; }

    // Whether the clock may run now; `visible` is false while the view is off screen.
    bool shouldRun(bool visible, bool reduceMotion, bool staticRendering) const {
        return live_ && visible && !reduceMotion && !staticRendering && !ended_;
    }
    // Entering the running state: the clock's zero is `now` (monotonic seconds).
    void begin(double now) { start_ = now; }
    // A `once` run completed its time.
    void end() {
        if (!play_.isForever) {
            ended_ = true;
        }
    }
    // The time a running clock shows at `now`: 0 upwards, capped at the end of a `once`.
    double time(double now) const;
    // The time drawn while the clock does not run.
    double stillTime() const { return ended_ && !play_.isForever ? play_.seconds : still_; }

  private:
    bool live_;
    ArtPlay play_;
    double still_;
    double start_ = 0;
    bool ended_ = false;
};

// An input that eases from its old value to its new one when it changes (a level, a progress).
struct ArtTween {
    double from = 0;
    double to = 0;
    // The value `since` seconds into a change that lasts `duration`, eased by `curve`.
    double at(double since, double duration, const ArtCurve& curve) const {
        if (since >= duration || duration <= 0) {
            return to;
        }
        return from + (to - from) * curve(since / duration);
    }
    // Retargets from wherever the value stands now.
    void retarget(double target, double since, double duration, const ArtCurve& curve) {
        from = at(since, duration, curve);
        to = target;
    }
};

// The wall-clock frame clock of the scan pictures: seconds since 2001-01-01 UTC while motion is
// on, so every view of one period shows the same phase; the still picture is t = 0.
namespace ScanClock {
inline bool motionOn(bool live, bool reduceMotion, bool staticRendering) {
    return live && !reduceMotion && !staticRendering;
}
inline double time(bool motionOn, double referenceSeconds) {
    return motionOn ? referenceSeconds : 0.0;
}
}  // namespace ScanClock

}  // namespace tovra::ui
