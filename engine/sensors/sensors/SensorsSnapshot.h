#pragma once

// What tovra-sensors prints: one pass's readings, filtered, grouped, rounded and summarised.
// The JSON keys, their nesting and what may be absent are read by tovra-status and the app.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/sensors/sensors/Platform.h"
#include "engine/sensors/sensors/Sensor.h"

namespace tovra::sensors {

struct Temperature {
    std::string id;
    std::string label;
    std::string group;
    double celsius = 0;
    friend bool operator==(const Temperature&, const Temperature&) = default;
};

struct FanReading {
    std::string id;
    std::string label;
    double rpm = 0;
    double min = 0;
    double max = 0;
    friend bool operator==(const FanReading&, const FanReading&) = default;
};

struct Reading {
    std::string id;
    std::string label;
    double value = 0;
    friend bool operator==(const Reading&, const Reading&) = default;
};

struct Hottest {
    std::string id;
    double celsius = 0;
    friend bool operator==(const Hottest&, const Hottest&) = default;
};

struct SensorsSnapshot {
    std::optional<std::string> platform;
    std::vector<Temperature> temperatures;
    std::vector<FanReading> fans;
    std::vector<Reading> power;
    std::vector<Reading> voltage;
    std::vector<Reading> current;
    std::vector<Temperature> summary;
    std::optional<Hottest> hottest;
    friend bool operator==(const SensorsSnapshot&, const SensorsSnapshot&) = default;

    static SensorsSnapshot from(const std::vector<SensorItem>& sensors,
                                std::optional<Platform> platform);
    static std::string group(const SensorItem& reading);
    static std::vector<Temperature> summary_(const std::vector<Temperature>& rows);

    enum class Form { indented, compact };
    // Keys sorted in every object; no trailing newline.
    std::string toJson(Form form) const;
    // Throws on a missing or mistyped required key; "platform" and "hottest" may be absent or
    // null.
    static SensorsSnapshot fromJson(std::string_view json);
};

// x·scale rounded half away from zero, divided by scale.
double roundTo(double x, double scale = 1);

}  // namespace tovra::sensors
