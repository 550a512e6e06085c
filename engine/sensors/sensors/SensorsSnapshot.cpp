/*
 * Turns a sensor list into the printed snapshot, and the snapshot into JSON and back. from()
 * repairs the text, drops values outside each type's range, rounds and files the rest by type,
 * then derives the summary and the hottest sensor from the sorted temperatures. group() picks a
 * temperature's group from its name, key and own sensor group. fromJson() takes the stored values
 * as they stand and recomputes nothing, while small checked accessors make it throw on missing or
 * mistyped fields.
 */
#include "engine/sensors/sensors/SensorsSnapshot.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "base/Utf8.h"

namespace tovra::sensors {
namespace {

using SortedJson = nlohmann::json;  // std::map objects: keys come out sorted

std::string lowered(const std::string& s) {
    std::string out;
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(s);
    text.toLower(icu::Locale::getRoot());
    text.toUTF8String(out);
    return out;
}

bool contains(const std::string& s, std::string_view part) {
    return s.find(part) != std::string::npos;
}
bool startsWith(const std::string& s, std::string_view part) {
    // Searching backwards from position 0 can match only at the start, so the rest of the string
    // is not scanned.
    return s.rfind(part, 0) == 0;
}

bool isCalculatedId(const std::string& id) {
    static const std::vector<std::string> ids = {"Average CPU", "Hottest CPU", "Average GPU",
                                                 "Hottest GPU", "Average SOC", "Hottest SOC"};
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// Null counts as missing. The reference points into the given document, which has to outlive it.
const SortedJson& field(const SortedJson& o, const char* key) {
    if (!o.is_object() || !o.contains(key) || o.at(key).is_null())
        throw std::runtime_error(std::string("missing \"") + key + "\"");
    return o.at(key);
}
std::string text(const SortedJson& o, const char* key) {
    const SortedJson& v = field(o, key);
    if (!v.is_string())
        throw std::runtime_error(std::string("\"") + key + "\" is not a string");
    return v.get<std::string>();
}
double number(const SortedJson& o, const char* key) {
    const SortedJson& v = field(o, key);
    // Integers pass as well and are converted, so 45 and 45.0 read the same.
    if (!v.is_number())
        throw std::runtime_error(std::string("\"") + key + "\" is not a number");
    return v.get<double>();
}
const SortedJson& array(const SortedJson& o, const char* key) {
    const SortedJson& v = field(o, key);
    if (!v.is_array())
        throw std::runtime_error(std::string("\"") + key + "\" is not an array");
    return v;
}

SortedJson temperatureJson(const Temperature& t) {
    return {{"id", t.id}, {"label", t.label}, {"group", t.group}, {"celsius", t.celsius}};
}
SortedJson readingJson(const Reading& r) {
    return {{"id", r.id}, {"label", r.label}, {"value", r.value}};
}
Temperature temperatureFrom(const SortedJson& o) {
    return {text(o, "id"), text(o, "label"), text(o, "group"), number(o, "celsius")};
}
Reading readingFrom(const SortedJson& o) {
    return {text(o, "id"), text(o, "label"), number(o, "value")};
}

}  // namespace

// With a scale of 10, 45.26 becomes 452.6, then 453, then 45.3.
double roundTo(double x, double scale) {
    return std::round(x * scale) / scale;
}

// The first match wins, so the order is part of the rule. Words in the name come before the
// sensor's own group: a GPU sensor named "GPU Memory" lands in "memory", and a key starting with
// TB in "battery" whatever its name.
std::string SensorsSnapshot::group(const SensorItem& reading) {
    const std::string n = lowered(name(reading));
    const std::string k = lowered(key(reading));
    if (contains(n, "battery") || startsWith(k, "tb") || contains(n, "gas gauge"))
        return "battery";
    if (contains(n, "nand") || contains(n, "disk") || contains(n, "ssd"))
        return "storage";
    if (contains(n, "memory") || contains(n, "dram"))
        return "memory";
    if (contains(n, "soc"))
        return "soc";
    // The qualified name is needed: a plain group() would find this static member instead of the
    // sensor's own group.
    if (sensors::group(reading) == SensorGroup::GPU)
        return "gpu";
    if (sensors::group(reading) == SensorGroup::CPU)
        return "cpu";
    if (startsWith(k, "pacc") || startsWith(k, "eacc") || contains(n, "cpu"))
        return "cpu";
    if (startsWith(k, "gpu") || contains(n, "gpu"))
        return "gpu";
    return "system";
}

// Averages the measured temperatures of each group, in the fixed order of the table. Groups
// without rows are left out, and "system" has no entry, so it is not summarised.
std::vector<Temperature> SensorsSnapshot::summary_(const std::vector<Temperature>& rows) {
    static const std::vector<std::pair<std::string, std::string>> words = {
        {"cpu", "CPU"},       {"gpu", "GPU"},         {"soc", "SoC"},
        {"memory", "Memory"}, {"storage", "Storage"}, {"battery", "Battery"}};
    std::vector<Temperature> out;
    for (const auto& [word, label] : words) {
        double sum = 0;
        int count = 0;
        for (const Temperature& t : rows)
            if (!isCalculatedId(t.id) && t.group == word) {
                sum += t.celsius;
                ++count;
            }
        if (count > 0)
            out.push_back({word, label, word, roundTo(sum / count, 10)});
    }
    return out;
}

SensorsSnapshot SensorsSnapshot::from(const std::vector<SensorItem>& sensors,
                                      std::optional<Platform> platform) {
    SensorsSnapshot snap;
    if (platform)
        snap.platform = std::string(rawValue(*platform));
    for (const SensorItem& item : sensors) {
        // Labels come from drivers: one that is not UTF-8 is repaired here, as the JSON
        // writer would refuse the whole snapshot for it.
        SensorItem s = item;
        std::visit(
            [](auto& sensor) {
                sensor.key = base::repairedUtf8(sensor.key);
                sensor.name = base::repairedUtf8(sensor.name);
            },
            s);
        const double v = value(s);
        if (!std::isfinite(v) || sensors::group(s) == SensorGroup::unknown)
            continue;
        // "Average System Total" is of type power, so without this test it would be listed among
        // the power readings.
        if (key(s) == "Total System Consumption" || key(s) == "Average System Total")
            continue;
        switch (type(s)) {
            case SensorType::temperature:
                // The open lower bound drops 0, which is also what the reader stores when a read
                // fails. Power below accepts 0, so an idle rail stays listed.
                if (v > 0 && v < 130)
                    snap.temperatures.push_back({key(s), name(s), group(s), roundTo(v, 10)});
                break;
            case SensorType::voltage:
                if (v > 0 && v < 300)
                    snap.voltage.push_back({key(s), name(s), roundTo(v, 1000)});
                break;
            case SensorType::current:
                if (v > 0 && v < 100)
                    snap.current.push_back({key(s), name(s), roundTo(v, 100)});
                break;
            case SensorType::power:
                if (v >= 0 && v < 1000)
                    snap.power.push_back({key(s), name(s), roundTo(v, 100)});
                break;
            case SensorType::energy:
                break;
            // The id test removes the calculated "Fastest fan", whose id is -1. The speed itself
            // was already checked to be finite above.
            case SensorType::fan:
                // A bound that is not a number could not be written as JSON, and the readers
                // need both bounds: leave that fan out rather than the whole snapshot.
                if (const Fan* f = std::get_if<Fan>(&s);
                    f && f->id >= 0 && std::isfinite(f->minSpeed) && std::isfinite(f->maxSpeed))
                    snap.fans.push_back({f->key, f->name, roundTo(f->value), roundTo(f->minSpeed),
                                         roundTo(f->maxSpeed)});
                break;
        }
    }
    // Sorting by id makes the order independent of how the sensors were found; rows with equal ids
    // keep their list order. It also settles ties for the hottest sensor below.
    std::stable_sort(snap.temperatures.begin(), snap.temperatures.end(),
                     [](const Temperature& a, const Temperature& b) { return a.id < b.id; });
    snap.summary = summary_(snap.temperatures);
    // Points into the temperatures, which must not be changed or sorted again until the id and
    // value are copied out below.
    const Temperature* best = nullptr;
    for (const Temperature& t : snap.temperatures) {
        // Calculated rows are excluded, so the result names a real sensor, and battery
        // temperatures do not compete. On a tie, the strict comparison keeps the first id in
        // sorted order.
        if (startsWith(t.id, "Average") || startsWith(t.id, "Hottest") || t.group == "battery")
            continue;
        if (!best || t.celsius > best->celsius)
            best = &t;
    }
    if (best)
        snap.hottest = Hottest{best->id, best->celsius};
    return snap;
}

// Empty lists are still written, as [], because fromJson() requires each array to be present. The
// platform and hottest keys are left out when unset.
std::string SensorsSnapshot::toJson(Form form) const {
    SortedJson doc = SortedJson::object();
    auto list = [](const auto& rows, auto toJson) {
        SortedJson out = SortedJson::array();
        for (const auto& r : rows)
            out.push_back(toJson(r));
        return out;
    };
    doc["temperatures"] = list(temperatures, temperatureJson);
    doc["fans"] = list(fans, [](const FanReading& f) {
        return SortedJson{
            {"id", f.id}, {"label", f.label}, {"rpm", f.rpm}, {"min", f.min}, {"max", f.max}};
    });
    doc["power"] = list(power, readingJson);
    doc["voltage"] = list(voltage, readingJson);
    doc["current"] = list(current, readingJson);
    doc["summary"] = list(summary, temperatureJson);
    if (platform)
        doc["platform"] = *platform;
    if (hottest)
        doc["hottest"] = {{"id", hottest->id}, {"celsius", hottest->celsius}};
    return form == Form::indented ? doc.dump(2) : doc.dump();
}

// Keys it does not know are ignored. The order, ranges and rounding that from() applies are not
// checked here, so a caller gets exactly the rows in the text.
SensorsSnapshot SensorsSnapshot::fromJson(std::string_view json) {
    const SortedJson doc = SortedJson::parse(json);
    if (!doc.is_object())
        throw std::runtime_error("a sensors snapshot is a JSON object");
    SensorsSnapshot s;
    if (doc.contains("platform") && !doc.at("platform").is_null())
        s.platform = text(doc, "platform");
    for (const SortedJson& t : array(doc, "temperatures"))
        s.temperatures.push_back(temperatureFrom(t));
    for (const SortedJson& f : array(doc, "fans"))
        s.fans.push_back({text(f, "id"), text(f, "label"), number(f, "rpm"), number(f, "min"),
                          number(f, "max")});
    for (const SortedJson& r : array(doc, "power"))
        s.power.push_back(readingFrom(r));
    for (const SortedJson& r : array(doc, "voltage"))
        s.voltage.push_back(readingFrom(r));
    for (const SortedJson& r : array(doc, "current"))
        s.current.push_back(readingFrom(r));
    for (const SortedJson& t : array(doc, "summary"))
        s.summary.push_back(temperatureFrom(t));
    // Once present, "hottest" needs both its id and its temperature; half an entry throws.
    if (doc.contains("hottest") && !doc.at("hottest").is_null()) {
        const SortedJson& h = doc.at("hottest");
        s.hottest = Hottest{text(h, "id"), number(h, "celsius")};
    }
    return s;
}

}  // namespace tovra::sensors
