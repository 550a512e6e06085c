/*
 * Implements the common operations on readings: uniform access to a Sensor or a Fan, display text,
 * settings lookup and JSON coding. The accessors visit the variant, and the formatting functions
 * build on them, choosing precision and unit by reading type. localValue() goes the other way,
 * parsing the short display text back into a number so that it agrees with what is shown. Decoding
 * passes each field through the require helpers, which throw at the first field that does not fit,
 * so no partly filled record is returned.
 */
#include "engine/sensors/sensors/Sensor.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "engine/sensors/sensors/SensorKit.h"

namespace tovra::sensors {
namespace {

// Both tables are indexed by enum value and must keep the enum's order. The strings are also the
// coded form in JSON, so changing one makes records written with the old text undecodable.
constexpr std::array<std::string_view, 6> kGroups = {"CPU",     "GPU", "Systems",
                                                     "Sensors", "HID", "Unknown"};
constexpr std::array<std::string_view, 6> kTypes = {"Temperature", "Voltage", "Current",
                                                    "Power",       "Energy",  "Fans"};

std::string decimals(double v, int n) {
    if (std::isnan(v))
        return "nan";
    // Room for the largest double, which has 309 digits before the point, plus sign, point and the
    // few decimals asked for here.
    char buf[400];
    std::snprintf(buf, sizeof buf, "%.*f", n, v);
    return buf;
}

// Whole numbers of readings that are not finite or out of range have no defined form; they
// show as 0 rather than as whatever a conversion would make of them.
std::int64_t toInt(double v) {
    // The limit lies just under 2^63 (about 9.223e18). Converting a NaN or a value outside the
    // int64 range is undefined behaviour, so this test must come before the cast.
    if (!std::isfinite(v) || std::fabs(v) >= 9.2e18)
        return 0;
    return static_cast<std::int64_t>(v);
}
std::string truncated(double v) {
    return std::to_string(toInt(v));
}
std::string rounded(double v) {
    // Rounds halves away from zero: 12.5 gives 13 and -12.5 gives -13. The constant is the largest
    // double below 0.5; adding 0.5 itself would lift 0.49999999999999994 to 1.
    return std::to_string(toInt(v + std::copysign(0.49999999999999994, v)));
}

// decltype(auto) passes a returned reference through, so key() and name() refer to the string
// inside the item instead of to a copy.
template <typename F>
decltype(auto) visitItem(const SensorItem& s, F&& f) {
    return std::visit(std::forward<F>(f), s);
}

using Json = nlohmann::ordered_json;

// Returns a reference into `obj`, which must outlive it. The two number kinds are matched loosely:
// number_float takes any number, so a whole 42 is a valid reading, and number_integer also takes
// unsigned values, the type the parser gives to 42. Other kinds must match exactly.
const Json& require(const Json& obj, const char* key, Json::value_t kind) {
    if (!obj.is_object() || !obj.contains(key))
        throw std::runtime_error(std::string("missing key \"") + key + "\"");
    const Json& v = obj.at(key);
    const bool ok = kind == Json::value_t::number_float     ? v.is_number()
                    : kind == Json::value_t::number_integer ? v.is_number_integer()
                                                            : v.type() == kind;
    if (!ok)
        throw std::runtime_error(std::string("wrong kind of value for \"") + key + "\"");
    return v;
}

std::string requireString(const Json& o, const char* k) {
    return require(o, k, Json::value_t::string).get<std::string>();
}
double requireNumber(const Json& o, const char* k) {
    return require(o, k, Json::value_t::number_float).get<double>();
}
bool requireBool(const Json& o, const char* k) {
    return require(o, k, Json::value_t::boolean).get<bool>();
}

template <typename T>
T requireRaw(const Json& o, const char* k, std::optional<T> (*fromRaw)(std::string_view)) {
    auto v = fromRaw(requireString(o, k));
    if (!v)
        throw std::runtime_error(std::string("unknown value for \"") + k + "\"");
    return *v;
}

// Keeps the order and any duplicates of the array, and an empty array is accepted. One unknown
// name rejects the whole record.
std::vector<Platform> requirePlatforms(const Json& o) {
    std::vector<Platform> out;
    for (const auto& p : require(o, "platforms", Json::value_t::array)) {
        if (!p.is_string())
            throw std::runtime_error("wrong kind of value in \"platforms\"");
        auto platform = platformFromRaw(p.get<std::string>());
        if (!platform)
            throw std::runtime_error("unknown platform " + p.get<std::string>());
        out.push_back(*platform);
    }
    return out;
}

Json platformsJson(const std::vector<Platform>& ps) {
    Json out = Json::array();
    for (Platform p : ps)
        out.push_back(std::string(rawValue(p)));
    return out;
}

}  // namespace

std::string_view rawValue(SensorGroup g) {
    return kGroups[static_cast<std::size_t>(g)];
}
std::string_view rawValue(SensorType t) {
    return kTypes[static_cast<std::size_t>(t)];
}

std::optional<SensorGroup> sensorGroupFromRaw(std::string_view raw) {
    for (std::size_t i = 0; i < kGroups.size(); ++i)
        if (kGroups[i] == raw)
            return static_cast<SensorGroup>(i);
    return std::nullopt;
}
std::optional<SensorType> sensorTypeFromRaw(std::string_view raw) {
    for (std::size_t i = 0; i < kTypes.size(); ++i)
        if (kTypes[i] == raw)
            return static_cast<SensorType>(i);
    return std::nullopt;
}
char typeLetter(SensorType t) {
    // One letter per SensorType in enum order, from 't' for temperature to 'f' for fan.
    return "tvcpef"[static_cast<std::size_t>(t)];
}

Sensor Sensor::copy() const {
    Sensor s = *this;
    s.value = 0;
    return s;
}

std::int64_t Fan::percentage() const {
    // A speed or maximum of exactly 0 or 1 is treated as no usable reading and gives 0.
    if (value == 0 || maxSpeed == 1 || value == 1 || maxSpeed == 0)
        return 0;
    const std::int64_t max = toInt(maxSpeed);
    // Both numbers lose their fraction before the integer division: 2500.9 of 6000 is 2500 * 100 /
    // 6000 = 41. The second zero test is needed because a maximum such as 0.5, or one that is not
    // finite, becomes 0 in toInt().
    return max == 0 ? 0 : toInt(value) * 100 / max;
}

const std::string& key(const SensorItem& s) {
    return visitItem(s, [](const auto& x) -> const std::string& { return x.key; });
}
const std::string& name(const SensorItem& s) {
    return visitItem(s, [](const auto& x) -> const std::string& { return x.name; });
}
double value(const SensorItem& s) {
    return visitItem(s, [](const auto& x) { return x.value; });
}
void setValue(SensorItem& s, double v) {
    // Calls std::visit directly because visitItem() takes the item as const.
    std::visit([v](auto& x) { x.value = v; }, s);
}
SensorGroup group(const SensorItem& s) {
    return visitItem(s, [](const auto& x) { return x.group; });
}
SensorType type(const SensorItem& s) {
    return visitItem(s, [](const auto& x) { return x.type; });
}
bool isComputed(const SensorItem& s) {
    return visitItem(s, [](const auto& x) { return x.isComputed; });
}
bool average(const SensorItem& s) {
    return visitItem(s, [](const auto& x) { return x.average; });
}

std::string unit(const SensorItem& s) {
    // A fan carries its own unit text; a Sensor gets one from its type, even when that type is
    // fan.
    if (const Fan* f = std::get_if<Fan>(&s))
        return f->unit;
    switch (type(s)) {
        case SensorType::temperature:
            return "\u00B0C";
        case SensorType::voltage:
            return "V";
        case SensorType::current:
            return "A";
        case SensorType::power:
            return "W";
        case SensorType::energy:
            return "Wh";
        case SensorType::fan:
            return "RPM";
    }
    return {};
}

std::string miniUnit(const SensorItem& s) {
    if (const Fan* f = std::get_if<Fan>(&s))
        return f->miniUnit;
    // Only temperature and fan differ from the full unit; the other types fall through to unit().
    switch (type(s)) {
        case SensorType::temperature:
            return "\u00B0";
        case SensorType::fan:
            return "";
        default:
            return unit(s);
    }
}

namespace {
// From 100 upwards the fraction is cut off, not rounded: 230.7 V shows "230V", while 12.3456 V
// shows "12.346V". Negative readings stay below the limit and keep their decimals, so -150 W shows
// "-150.00W". `temperatureDigits` affects temperatures alone, and a Fan shows "RPM" whatever its
// own unit field says.
std::string sensorValueText(const SensorItem& s, int temperatureDigits) {
    const double v = value(s);
    if (std::holds_alternative<Fan>(s))
        return truncated(v) + " RPM";
    switch (type(s)) {
        case SensorType::temperature:
            return temperature(v, temperatureDigits);
        case SensorType::voltage:
            return (v >= 100 ? truncated(v) : decimals(v, 3)) + "V";
        case SensorType::current:
            return (v >= 100 ? truncated(v) : decimals(v, 2)) + "A";
        case SensorType::power:
            return (v >= 100 ? truncated(v) : decimals(v, 2)) + "W";
        case SensorType::energy:
            return (v >= 100 ? truncated(v) : decimals(v, 2)) + "Wh";
        case SensorType::fan:
            return truncated(v) + " RPM";
    }
    return {};
}
}  // namespace

std::string formattedValue(const SensorItem& s) {
    return sensorValueText(s, 0);
}
std::string formattedPopupValue(const SensorItem& s) {
    return sensorValueText(s, 1);
}

std::string formattedMiniValue(const SensorItem& s) {
    const double v = value(s);
    if (std::holds_alternative<Fan>(s) || type(s) == SensorType::fan)
        return truncated(v);
    if (type(s) == SensorType::temperature) {
        std::string text = temperature(v, 0);
        // Leaves the number and degree sign, as in "46°". Erasing works byte by byte, and neither
        // UTF-8 byte of the degree sign equals 'C' or 'F'.
        std::erase(text, 'C');
        std::erase(text, 'F');
        return text;
    }
    // Switches to whole numbers at 9.95 because one decimal would print 9.96 as "10.0"; it becomes
    // "10", while 9.94 stays "9.9". The unit follows.
    return (v >= 9.95 ? rounded(v) : decimals(v, 1)) + miniUnit(s);
}

double localValue(const SensorItem& s) {
    if (std::holds_alternative<Fan>(s) || type(s) != SensorType::temperature)
        return value(s);
    // A temperature of 45.6 is formatted as "46°", stripped to "46" and returned as 46.0. Other
    // readings have already returned unchanged.
    const std::string d = digits(formattedMiniValue(s));
    try {
        std::size_t used = 0;
        double v = std::stod(d, &used);
        // stod() stops at the first character it cannot use, so the length check rejects a partial
        // parse. A NaN reading leaves no digits, stod() throws, and the raw value is returned
        // below.
        if (used == d.size())
            return v;
    } catch (const std::exception&) {
    }
    return value(s);
}

bool state(const SensorItem& s) {
    return Store::shared().boolValue("sensor_" + key(s), false);
}
bool popupState(const SensorItem& s) {
    return Store::shared().boolValue("sensor_" + key(s) + "_popup", true);
}
std::string notificationThreshold(const SensorItem& s) {
    return Store::shared().string("sensor_" + key(s) + "_notification", "");
}
std::optional<std::int64_t> customSpeed(const Fan& f) {
    const std::string k = "fan_" + std::to_string(f.id) + "_speed";
    // Asking for existence first keeps "not set" (nullopt) distinct from a stored speed of 0.
    if (!Store::shared().exist(k))
        return std::nullopt;
    return Store::shared().intValue(k, 0);
}
std::optional<FanMode> customMode(const Fan& f) {
    const std::string k = "fan_" + std::to_string(f.id) + "_mode";
    if (!Store::shared().exist(k))
        return std::nullopt;
    return fanModeFromRaw(Store::shared().intValue(k, 0));
}

std::string encodeSensor(const Sensor& s) {
    // Json is the ordered variant of the library's type, so the keys come out in the order written
    // here; the default type would sort them.
    Json j = {{"key", s.key},
              {"name", s.name},
              {"value", s.value},
              {"group", rawValue(s.group)},
              {"type", rawValue(s.type)},
              {"platforms", platformsJson(s.platforms)},
              {"isComputed", s.isComputed},
              {"average", s.average}};
    return j.dump();
}

std::string encodeFan(const Fan& f) {
    // `mode` is written as its number, unlike `group` and `type`, which are written as names;
    // decodeFan() relies on the same split.
    Json j = {{"id", f.id},
              {"key", f.key},
              {"name", f.name},
              {"minSpeed", f.minSpeed},
              {"maxSpeed", f.maxSpeed},
              {"value", f.value},
              {"mode", static_cast<int>(f.mode)},
              {"group", rawValue(f.group)},
              {"type", rawValue(f.type)},
              {"platforms", platformsJson(f.platforms)},
              {"isIntelOnly", f.isIntelOnly},
              {"isComputed", f.isComputed},
              {"average", f.average},
              {"unit", f.unit},
              {"miniUnit", f.miniUnit}};
    return j.dump();
}

Sensor decodeSensor(std::string_view json) {
    // Text that is not JSON makes parse() throw the library's own parse_error, which is not a
    // std::runtime_error. A valid value that is not an object fails at the first require call as a
    // missing key.
    const Json o = Json::parse(json);
    Sensor s;
    s.key = requireString(o, "key");
    s.name = requireString(o, "name");
    s.value = requireNumber(o, "value");
    s.group = requireRaw(o, "group", &sensorGroupFromRaw);
    s.type = requireRaw(o, "type", &sensorTypeFromRaw);
    s.platforms = requirePlatforms(o);
    s.isComputed = requireBool(o, "isComputed");
    s.average = requireBool(o, "average");
    return s;
}

Fan decodeFan(std::string_view json) {
    const Json o = Json::parse(json);
    Fan f;
    // Every field must be present, including those with defaults in Fan. Unknown extra keys are
    // ignored.
    f.id = require(o, "id", Json::value_t::number_integer).get<std::int64_t>();
    f.key = requireString(o, "key");
    f.name = requireString(o, "name");
    f.minSpeed = requireNumber(o, "minSpeed");
    f.maxSpeed = requireNumber(o, "maxSpeed");
    f.value = requireNumber(o, "value");
    // Goes through fanModeFromRaw() instead of a cast, so a number with no matching mode is
    // refused.
    auto mode = fanModeFromRaw(require(o, "mode", Json::value_t::number_integer).get<long long>());
    if (!mode)
        throw std::runtime_error("unknown value for \"mode\"");
    f.mode = *mode;
    f.group = requireRaw(o, "group", &sensorGroupFromRaw);
    f.type = requireRaw(o, "type", &sensorTypeFromRaw);
    f.platforms = requirePlatforms(o);
    f.isIntelOnly = requireBool(o, "isIntelOnly");
    f.isComputed = requireBool(o, "isComputed");
    f.average = requireBool(o, "average");
    f.unit = requireString(o, "unit");
    f.miniUnit = requireString(o, "miniUnit");
    return f;
}

}  // namespace tovra::sensors
