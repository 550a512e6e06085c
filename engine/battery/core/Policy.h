#pragma once

// The decision at the heart of charge control: from the settings and one look at the battery,
// whether to allow charging, keep the adapter connected, and how the settings change (a finished
// charge or discharge run returns to the earlier policy). Pure: no hardware, no files.

#include <optional>

#include "engine/battery/core/Settings.h"

namespace tovra::battery {

struct PolicyReading {
    std::optional<int> level;
    std::optional<bool> chargingEnabled;  // what the charging control reads back now
    bool adapterConnected = false;
    friend bool operator==(const PolicyReading&, const PolicyReading&) = default;
};

struct Decision {
    bool charging = true;
    bool adapter = true;
    BatterySettings settings;
    friend bool operator==(const Decision&, const Decision&) = default;
};

Decision decide(const BatterySettings& settings, const PolicyReading& reading);

// Seconds to the next control pass: 10 within 2 points of the level that matters, else 60.
double passInterval(const BatterySettings& settings, std::optional<int> level);

}  // namespace tovra::battery
