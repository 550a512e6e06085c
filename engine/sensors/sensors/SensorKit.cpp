/*
 * Supplies a settings store that answers lookups with the caller's default and ignores writes,
 * plus two text helpers that print a Celsius temperature and strip text to number characters.
 */
#include "engine/sensors/sensors/SensorKit.h"

#include <cstdio>

namespace tovra::sensors {

Store& Store::shared() {
    static Store store;
    return store;
}
bool Store::boolValue(std::string_view, bool defaultValue) const {
    return defaultValue;
}
std::string Store::string(std::string_view, std::string defaultValue) const {
    return defaultValue;
}
long long Store::intValue(std::string_view, long long defaultValue) const {
    return defaultValue;
}
bool Store::exist(std::string_view) const {
    return false;
}
void Store::set(std::string_view, const std::any&) {}
void Store::remove(std::string_view) {}

std::string temperature(double value, int fractionDigits) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f\u00B0C", fractionDigits, value);
    return buf;
}

// Filters without checking form: "46°" gives "46", but "1-2" stays "1-2", so callers must still
// verify the parse.
std::string digits(std::string_view text) {
    std::string out;
    for (char c : text)
        if ((c >= '0' && c <= '9') || c == '.' || c == '-')
            out += c;
    return out;
}

}  // namespace tovra::sensors
