/*
 * Turns the settings and one battery reading into a charging and adapter decision. decide() clears
 * the adapter flag, lets decideMode() settle the mode, then lays a still valid adapter cut on top.
 * The returned settings carry any mode change, so a caller must keep them for a finished run to
 * stay finished.
 */
#include "engine/battery/core/Policy.h"

#include <algorithm>
#include <cstdlib>

#include "engine/battery/core/Command.h"

namespace tovra::battery {
namespace {

using Mode = BatterySettings::Mode;

Decision decideMode(const BatterySettings& s, int level, const PolicyReading& reading) {
    // Recurses once at most: the mode becomes maintain with a limit, or normal, and neither comes
    // back here.
    auto returnToEarlier = [&] {
        BatterySettings back = s;
        back.mode = s.limit ? Mode::maintain : Mode::normal;
        back.target.reset();
        back.adapterOff = false;
        return decideMode(back, level, reading);
    };
    switch (s.mode) {
        case Mode::normal:
            return {true, true, s};
        case Mode::maintain: {
            if (!s.limit)
                return {true, true, s};
            // Between the restart threshold and the limit the present state is kept, so charging
            // does not flip with every point.
            bool charging;
            if (level >= *s.limit)
                charging = false;
            else if (level < restartThreshold(*s.limit, s.sail))
                charging = true;
            else
                charging = reading.chargingEnabled.value_or(true);
            return {charging, true, s};
        }
        case Mode::charge:
            if (s.target && level < *s.target)
                return {true, true, s};
            return returnToEarlier();
        case Mode::discharge: {
            // A target of 10 still stops at 15.
            const int floor = std::max(15, s.target.value_or(15));
            if (level > floor)
                return {false, false, s};
            return returnToEarlier();
        }
    }
    return {true, true, s};
}

}  // namespace

Decision decide(const BatterySettings& settings, const PolicyReading& reading) {
    BatterySettings cleared = settings;
    cleared.adapterOff = false;
    if (!reading.level)
        return {true, true, cleared};
    const int level = *reading.level;
    Decision inner = decideMode(cleared, level, reading);
    // At 15 or below the flag stays cleared in the returned settings, so the adapter remains
    // connected after the level recovers.
    if (settings.adapterOff && level >= 16) {
        inner.adapter = false;
        inner.settings.adapterOff = true;
    }
    return inner;
}

double passInterval(const BatterySettings& settings, std::optional<int> level) {
    if (!level)
        return 60;
    std::optional<int> reference;
    if (settings.mode == Mode::maintain)
        reference = settings.limit;
    else if (settings.mode == Mode::charge || settings.mode == Mode::discharge)
        reference = settings.target;
    if (!reference)
        return 60;
    // With a limit of 80, level 78 gives 10 and level 77 gives 60.
    return std::abs(*level - *reference) < 3 ? 10 : 60;
}

}  // namespace tovra::battery
