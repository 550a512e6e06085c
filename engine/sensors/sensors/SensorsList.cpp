/*
 * Guards the sensor list with a shared lock and writes it out in two forms: tagged JSON, whose
 * wrapper shape decode() also takes, and a compact line from remote(). Both writers start from the
 * copy sensors() returns, so the lock is held for the copy and not while text is built.
 */
#include "engine/sensors/sensors/SensorsList.h"

#include <charconv>
#include <cmath>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace tovra::sensors {

std::vector<SensorItem> SensorsList::sensors() const {
    std::shared_lock lock(mutex_);
    return list_;
}

void SensorsList::setSensors(std::vector<SensorItem> sensors) {
    std::unique_lock lock(mutex_);
    list_ = std::move(sensors);
}

// The change function runs with the exclusive lock held, so it must not call this list's own
// methods: the mutex is not recursive. The old list is moved into it, and what it returns becomes
// the whole new list.
void SensorsList::update(
    const std::function<std::vector<SensorItem>(std::vector<SensorItem>)>& change) {
    std::unique_lock lock(mutex_);
    list_ = change(std::move(list_));
}

std::string SensorsList::encode() const {
    std::string out = "{\"sensors\":[";
    bool first = true;
    for (const SensorItem& s : sensors()) {
        if (!first)
            out += ',';
        first = false;
        if (const Fan* f = std::get_if<Fan>(&s))
            out += "{\"type\":1,\"payload\":" + encodeFan(*f) + "}";
        else
            out += "{\"type\":0,\"payload\":" + encodeSensor(std::get<Sensor>(s)) + "}";
    }
    return out + "]}";
}

std::vector<SensorItem> SensorsList::decode(std::string_view json) {
    const auto doc = nlohmann::json::parse(json);
    if (!doc.is_object() || !doc.contains("sensors") || !doc.at("sensors").is_array())
        throw std::runtime_error("missing \"sensors\" array");
    std::vector<SensorItem> out;
    for (const auto& wrapper : doc.at("sensors")) {
        if (!wrapper.is_object() || !wrapper.contains("type") || !wrapper.contains("payload") ||
            !wrapper.at("type").is_number_integer())
            throw std::runtime_error("a sensor wrapper needs \"type\" and \"payload\"");
        const auto tag = wrapper.at("type").get<long long>();
        // The payload is turned back into text because decodeSensor and decodeFan each parse a
        // string of their own.
        const std::string payload = wrapper.at("payload").dump();
        if (tag == 0)
            out.emplace_back(decodeSensor(payload));
        else if (tag == 1)
            out.emplace_back(decodeFan(payload));
        else
            throw std::runtime_error("unknown sensor wrapper type " + std::to_string(tag));
    }
    return out;
}

namespace {

// The percent sign is escaped too, so a key that holds the literal text %2C stays distinct from an
// escaped comma: "a,b%" becomes "a%2Cb%25".
std::string escapeRemoteField(const std::string& key) {
    if (key.find_first_of("$%,") == std::string::npos)
        return key;
    std::string out;
    for (char c : key) {
        if (c == '%')
            out += "%25";
        else if (c == ',')
            out += "%2C";
        else if (c == '$')
            out += "%24";
        else
            out += c;
    }
    return out;
}

// Shortest text that reads back as the same double, with ".0" on whole numbers.
std::string shortest(double v) {
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    std::string s(buf, end);
    // 45 is written as "45.0", while text that already has a point or an exponent stays as it is.
    if (s.find_first_of(".e") == std::string::npos)
        s += ".0";
    return s;
}

}  // namespace

std::string SensorsList::remote() const {
    std::string body;
    int count = 0;
    for (const SensorItem& s : sensors()) {
        if (group(s) == SensorGroup::unknown || !std::isfinite(value(s)))
            continue;
        // Counted after the filter, so the leading number matches the entries that follow; with
        // none left the result is "0$".
        ++count;
        body +=
            "," + escapeRemoteField(key(s)) + ",," + typeLetter(type(s)) + "," + shortest(value(s));
    }
    return std::to_string(count) + body + "$";
}

}  // namespace tovra::sensors
