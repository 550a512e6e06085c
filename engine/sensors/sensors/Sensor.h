#pragma once

// The two kinds of reading source, as plain values: `Sensor` (an SMC key or calculated value
// carrying a temperature, voltage, current, power or energy) and `Fan`. Code that handles them
// in bulk holds a `SensorItem`, either of the two, and uses the accessors below.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/sensors/sensors/Platform.h"
#include "engine/sensors/smc/SmcTypes.h"

namespace tovra::sensors {

enum class SensorGroup { CPU, GPU, system, sensor, hid, unknown };
enum class SensorType { temperature, voltage, current, power, energy, fan };

std::string_view rawValue(SensorGroup g);
std::string_view rawValue(SensorType t);
std::optional<SensorGroup> sensorGroupFromRaw(std::string_view raw);
std::optional<SensorType> sensorTypeFromRaw(std::string_view raw);
char typeLetter(SensorType t);

struct Sensor {
    std::string key;
    std::string name;
    double value = 0;
    SensorGroup group = SensorGroup::sensor;
    SensorType type = SensorType::temperature;
    std::vector<Platform> platforms;
    bool isComputed = false;
    bool average = false;

    // The same sensor without its last reading.
    Sensor copy() const;
    friend bool operator==(const Sensor&, const Sensor&) = default;
};

struct Fan {
    std::int64_t id = 0;
    std::string key;
    std::string name;
    double minSpeed = 0;
    double maxSpeed = 0;
    double value = 0;
    FanMode mode = FanMode::automatic;
    SensorGroup group = SensorGroup::sensor;
    SensorType type = SensorType::fan;
    std::vector<Platform> platforms = platforms::all();
    bool isIntelOnly = false;
    bool isComputed = false;
    bool average = false;
    std::string unit = "RPM";
    std::string miniUnit;

    // The speed as a whole percentage of the highest speed; not limited to 100.
    std::int64_t percentage() const;
    friend bool operator==(const Fan&, const Fan&) = default;
};

using SensorItem = std::variant<Sensor, Fan>;

const std::string& key(const SensorItem& s);
const std::string& name(const SensorItem& s);
double value(const SensorItem& s);
void setValue(SensorItem& s, double v);
SensorGroup group(const SensorItem& s);
SensorType type(const SensorItem& s);
bool isComputed(const SensorItem& s);
bool average(const SensorItem& s);

std::string unit(const SensorItem& s);
std::string miniUnit(const SensorItem& s);
std::string formattedValue(const SensorItem& s);
std::string formattedPopupValue(const SensorItem& s);
std::string formattedMiniValue(const SensorItem& s);
double localValue(const SensorItem& s);

// Per-sensor settings, looked up in the settings store under "sensor_<key>…" and
// "fan_<id>_…"; this tool's store keeps nothing, so they answer their defaults.
bool state(const SensorItem& s);
bool popupState(const SensorItem& s);
std::string notificationThreshold(const SensorItem& s);
std::optional<std::int64_t> customSpeed(const Fan& f);
std::optional<FanMode> customMode(const Fan& f);

// Coded form: one JSON object per record, keys in declared order. Decoding throws
// std::runtime_error on a missing key, a wrong kind or an unknown raw value.
std::string encodeSensor(const Sensor& s);
std::string encodeFan(const Fan& f);
Sensor decodeSensor(std::string_view json);
Fan decodeFan(std::string_view json);

}  // namespace tovra::sensors
