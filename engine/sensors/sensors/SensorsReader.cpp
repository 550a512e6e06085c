/*
 * Builds the machine's sensor list once, in the constructor, and refreshes its values on every
 * read(). The build matches the controller's keys against the catalogue, loads first values, drops
 * implausible ones and then adds the calculated sensors, so those rest on filtered input. read()
 * works on a copy of the list, recomputes the calculated entries from the fresh values, merges the
 * copy back under the list's lock and then calls the callback. Calculated sensors are found by
 * their key text, which has to be spelled alike where they are created and where they are updated.
 */
#include "engine/sensors/sensors/SensorsReader.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <ctime>
#include <map>

#include "engine/sensors/sensors/HidSources.h"
#include "engine/sensors/sensors/SensorCatalogue.h"

namespace tovra::sensors {
namespace {

bool holds(const std::vector<Platform>& list, Platform p) {
    return std::find(list.begin(), list.end(), p) != list.end();
}

// Gives the first match, as a pointer into the vector: it is valid only until the vector grows or
// shrinks.
SensorItem* findKey(std::vector<SensorItem>& list, std::string_view k) {
    for (SensorItem& s : list)
        if (key(s) == k)
            return &s;
    return nullptr;
}

// Serves as a filter as well: sensors() ignores controller keys whose first letter has no type
// here, which includes the fan keys starting with F.
std::optional<SensorType> typeOfKey(char first) {
    switch (first) {
        case 'T':
            return SensorType::temperature;
        case 'V':
            return SensorType::voltage;
        case 'P':
            return SensorType::power;
        case 'I':
            return SensorType::current;
        default:
            return std::nullopt;
    }
}

struct Inputs {
    std::vector<double> cpu, gpu;
    // Points into the list given to collect(), so that list must outlive this and keep its size.
    const Fan* fastest = nullptr;
    int fans = 0;
};

Inputs collect(const std::vector<SensorItem>& list) {
    Inputs in;
    for (const SensorItem& s : list) {
        // Calculated entries are skipped, so an average never feeds on an earlier average and
        // "Fastest fan" does not compete with the real fans.
        if (isComputed(s))
            continue;
        if (type(s) == SensorType::temperature && average(s)) {
            if (group(s) == SensorGroup::CPU)
                in.cpu.push_back(value(s));
            else if (group(s) == SensorGroup::GPU)
                in.gpu.push_back(value(s));
        }
        if (type(s) == SensorType::fan) {
            ++in.fans;
            const Fan* f = std::get_if<Fan>(&s);
            // The strict comparison keeps the first fan when two turn equally fast.
            if (f && (!in.fastest || f->value > in.fastest->value))
                in.fastest = f;
        }
    }
    return in;
}

// Callers check for an empty vector first: here it would give 0/0, and in highest() front() would
// be undefined.
double mean(const std::vector<double>& v) {
    double sum = 0;
    for (double x : v)
        sum += x;
    return sum / static_cast<double>(v.size());
}

double highest(const std::vector<double>& v) {
    double h = v.front();
    for (double x : v)
        if (x > h)
            h = x;
    return h;
}

Sensor calculated(const char* k, SensorGroup g, SensorType t, double v) {
    return Sensor{k, k, v, g, t, platforms::all(), true, false};
}

}  // namespace

double systemUptime() {
    // On Linux this clock also counts time spent suspended, so a suspend between two passes
    // lengthens the interval used for the energy total.
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

SensorsReader::SensorsReader(Callback callback)
    : SensorsReader(std::move(callback), Smc::shared(), devicePlatform(), systemUptime) {}

SensorsReader::SensorsReader(Callback callback, Smc& smc, std::optional<Platform> platform,
                             Uptime uptime)
    : Reader(ModuleType::sensors, std::move(callback)),
      smc_(smc),
      platform_(platform),
      uptime_(std::move(uptime)) {
    // Both times start at construction, so the first energy interval runs from here to the first
    // pass with power above 0.
    lastRead_ = uptime_();
    firstRead_ = uptime_();
    // Built before the list is locked, so the slow part, asking the controller for every key, does
    // not hold up readers.
    auto built = sensors();
    list_.update([&](std::vector<SensorItem>) { return std::move(built); });
}

SensorsReader::~SensorsReader() {
    AppleSiliconSensorsReset();
}

void SensorsReader::stop() {
    AppleSiliconSensorsReset();
}
void SensorsReader::terminate() {
    stop();
}
void SensorsReader::resetHIDSensors() {
    AppleSiliconSensorsReset();
}

// The order of steps matters: exact catalogue keys claim theirs first, then the patterns with a
// percent sign, and what is left becomes unknown or is named by the backend. Values are loaded
// next, since the filter needs them, and the calculated sensors come last.
std::vector<SensorItem> SensorsReader::sensors() {
    const std::vector<std::string> keys = smc_.getAllKeys();
    std::vector<const Sensor*> rows;
    for (const Sensor& row : sensorCatalogue())
        if (!platform_ || holds(row.platforms, *platform_))
            rows.push_back(&row);

    std::vector<SensorItem> result;
    // The cap of 10 keeps fan indexes between 0 and 9, so keys such as F9Ac stay four characters
    // long. The finite and positive checks come before the cast to an integer.
    if (auto count = smc_.getValue("FNum"); count && std::isfinite(*count) && *count > 0)
        for (SensorItem& fan : loadFans(static_cast<long long>(std::min(*count, 10.0))))
            result.push_back(std::move(fan));

    std::vector<std::string> available;
    for (const std::string& k : keys)
        if (!k.empty() && typeOfKey(k[0]))
            available.push_back(k);
    // A key is removed once claimed, so a later row or the loop over the leftovers does not list
    // that entry again.
    auto take = [&](const std::string& k) {
        auto it = std::find(available.begin(), available.end(), k);
        if (it == available.end())
            return false;
        available.erase(it);
        return true;
    };

    for (const Sensor* row : rows)
        if (take(row->key))
            result.push_back(*row);
    for (const Sensor* row : rows) {
        if (row->key.find('%') == std::string::npos)
            continue;
        // The counter numbers only the keys that are present, not the digit in the key. For a row
        // named "Core %" with key "TC%C", a machine with TC0C and TC2C gets "Core 1" and "Core 2".
        int counter = 1;
        for (char d = '0'; d <= '9'; ++d) {
            std::string candidate = row->key;
            std::replace(candidate.begin(), candidate.end(), '%', d);
            if (!take(candidate))
                continue;
            Sensor s = row->copy();
            s.key = candidate;
            s.name.clear();
            for (char c : row->name)
                s.name += c == '%' ? std::to_string(counter) : std::string(1, c);
            result.push_back(std::move(s));
            ++counter;
        }
    }
    // Only keys that typeOfKey accepted are in this list, so dereferencing its result is valid.
    for (const std::string& k : available) {
        Sensor s{k, k, 0, SensorGroup::unknown, *typeOfKey(k[0]), {}, false, false};
        // A transport that knows what the key is (hwmon: its chip and label) names it, so the
        // reading is shown rather than filed as unknown.
        if (auto d = smc_.backend().describe(fourCC(k))) {
            s.name = d->name;
            s.group = sensorGroupFromRaw(d->group).value_or(SensorGroup::sensor);
            s.platforms = platforms::all();
        }
        result.push_back(std::move(s));
    }

    // A key that gives no value keeps the one it was created with, which is 0 for the leftover
    // keys; a temperature still at 0 is dropped by the filter below.
    for (SensorItem& s : result)
        if (auto v = smc_.getValue(key(s)))
            setValue(s, *v);

    // This filter decides for the reader's whole life: read() refreshes what is in the list and
    // does not bring a dropped sensor back. A temperature of exactly 0 or above 110 goes, as does
    // a current above 100; negative temperatures stay.
    std::erase_if(result, [](const SensorItem& s) {
        const double v = value(s);
        if (type(s) == SensorType::temperature)
            return v == 0 || v > 110;
        if (type(s) == SensorType::current)
            return v > 100;
        return false;
    });
    for (SensorItem& c : initCalculatedSensors(result))
        result.push_back(std::move(c));
    return result;
}

std::vector<SensorItem> SensorsReader::loadFans(long long count) {
    std::vector<SensorItem> fans;
    for (long long i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        std::optional<std::string> fanName = smc_.getStringValue("F" + n + "ID");
        // The backend's description replaces the controller's name only when the controller gave
        // one; otherwise the fallbacks below apply.
        if (auto whole = smc_.backend().describe(fourCC("F" + n + "ID")); whole && fanName)
            fanName = whole->name;
        if (!fanName && count == 2)
            fanName = i == 0 ? "Left fan" : "Right fan";
        FanMode mode;
        auto raw = smc_.getValue(Smc::fanModeKey(static_cast<int>(i)));
        std::optional<FanMode> read;
        // Casting a double that is not finite or lies outside the integer's range is undefined,
        // hence the bound before the cast.
        if (raw && std::isfinite(*raw) && std::fabs(*raw) < 1e18)
            read = fanModeFromRaw(static_cast<long long>(*raw));
        // Without a usable per-fan mode, the shared mask read by getFanMode() decides.
        mode = read ? *read : getFanMode(i);
        if (isAutomatic(mode))
            mode = FanMode::automatic;
        if (!fanName)
            fanName = "Fan #" + n;
        Fan fan;
        fan.id = i;
        fan.key = "F" + n + "Ac";
        fan.name = *fanName;
        fan.minSpeed = smc_.getValue("F" + n + "Mn").value_or(1);
        fan.maxSpeed = smc_.getValue("F" + n + "Mx").value_or(1);
        fan.value = smc_.getValue("F" + n + "Ac").value_or(0);
        fan.mode = mode;
        fans.emplace_back(std::in_place_type<Fan>, std::move(fan));
    }
    return fans;
}

// The mask has one bit per fan for the first two fans: 1 forces fan 0, 2 forces fan 1 and 3 is
// taken as forced for whichever fan is asked about. A missing or out-of-range value counts as 0,
// which means automatic.
FanMode SensorsReader::getFanMode(long long fan) {
    const double v = smc_.getValue("FS! ").value_or(0);
    const long long mask = std::isfinite(v) && std::fabs(v) < 1e18 ? static_cast<long long>(v) : 0;
    if (mask == 3 || (mask == 1 && fan == 0) || (mask == 2 && fan == 1))
        return FanMode::forced;
    return FanMode::automatic;
}

void SensorsReader::read() {
    // The pass runs on a copy, so the controller is read without the list's lock.
    std::vector<SensorItem> pass = list_.sensors();
    for (SensorItem& s : pass) {
        // Skipped sensors keep their value: calculated ones are set further down, and unknown ones
        // stay as loaded at construction while the flag is false.
        if (group(s) == SensorGroup::hid || isComputed(s) ||
            (group(s) == SensorGroup::unknown && !unknownSensorsState_))
            continue;
        double v = smc_.getValue(key(s)).value_or(0);
        // A failed read arrives here as 0, so a CPU temperature outside 10 to 120 keeps its
        // previous value: after 55, a reading of 0 leaves 55. Other sensors do take the 0.
        if (type(s) == SensorType::temperature && group(s) == SensorGroup::CPU &&
            (v < 10 || v > 120))
            v = value(s);
        setValue(s, v);
    }
    // Has to follow the loop above, since the averages and energy use this pass's values.
    // lastRead_ is passed by reference and may be moved forward.
    updateCalculatedSensors(pass, uptime_(), firstRead_, lastRead_);
    if (SensorItem* vd = findKey(pass, "VD0R"); vd && value(*vd) < 0.4)
        setValue(*vd, 0);
    if (SensorItem* id = findKey(pass, "ID0R"); id && value(*id) < 0.05)
        setValue(*id, 0);

    // The map points into the pass, which must not change until the update below is done. With
    // duplicate keys, emplace keeps the first.
    std::map<std::string, const SensorItem*> byKey;
    for (const SensorItem& s : pass)
        byKey.emplace(key(s), &s);
    // Merging by key keeps the current list's entries and order, so a sensor added or removed
    // through list() during the pass is not undone.
    list_.update([&](std::vector<SensorItem> current) {
        for (SensorItem& s : current)
            if (auto it = byKey.find(key(s)); it != byKey.end())
                s = *it->second;
        return current;
    });
    // Called after the lock is released, so the callback can itself take the list's lock through
    // sensors().
    if (callback)
        callback(&list_);
}

// Decides which calculated sensors exist at all: updateCalculatedSensors() only sets entries it
// finds and adds none.
std::vector<SensorItem> initCalculatedSensors(const std::vector<SensorItem>& list) {
    const Inputs in = collect(list);
    std::vector<SensorItem> out;
    if (!in.cpu.empty()) {
        out.push_back(
            calculated("Average CPU", SensorGroup::CPU, SensorType::temperature, mean(in.cpu)));
        out.push_back(
            calculated("Hottest CPU", SensorGroup::CPU, SensorType::temperature, highest(in.cpu)));
    }
    if (!in.gpu.empty()) {
        out.push_back(
            calculated("Average GPU", SensorGroup::GPU, SensorType::temperature, mean(in.gpu)));
        out.push_back(
            calculated("Hottest GPU", SensorGroup::GPU, SensorType::temperature, highest(in.gpu)));
    }
    if (in.fans >= 2 && in.fastest) {
        Fan f;
        // The id of -1 sets this entry apart from real fans, which count from 0;
        // SensorsSnapshot::from leaves it out by that test.
        f.id = -1;
        f.key = f.name = "Fastest fan";
        f.minSpeed = in.fastest->minSpeed;
        f.maxSpeed = in.fastest->maxSpeed;
        f.value = in.fastest->value;
        f.isComputed = true;
        out.push_back(std::move(f));
    }
    const bool hasTotal =
        std::any_of(list.begin(), list.end(), [](const SensorItem& s) { return key(s) == "PSTR"; });
    // Both entries start at 0 and are filled by later passes, as they need elapsed time.
    if (hasTotal) {
        out.push_back(
            calculated("Total System Consumption", SensorGroup::sensor, SensorType::energy, 0));
        out.push_back(
            calculated("Average System Total", SensorGroup::sensor, SensorType::power, 0));
    }
    // Written as a negated range so that NaN, which fails every comparison, is dropped too.
    std::erase_if(out, [](const SensorItem& s) {
        const double v = value(s);
        switch (type(s)) {
            case SensorType::temperature:
                return !(v >= 0 && v < 110);
            case SensorType::voltage:
                return !(v >= 0 && v < 300);
            case SensorType::current:
                return !(v >= 0 && v < 100);
            default:
                return false;
        }
    });
    auto lower = [](const SensorItem& s) {
        std::string k = key(s);
        // The cast to unsigned char is needed because tolower is undefined for negative char
        // values.
        for (char& c : k)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return k;
    };
    std::stable_sort(out.begin(), out.end(),
                     [&](const SensorItem& a, const SensorItem& b) { return lower(a) < lower(b); });
    return out;
}

// Only values are changed here and the list keeps its size, so the pointers from collect() and
// findKey() stay valid throughout.
void updateCalculatedSensors(std::vector<SensorItem>& list, double now, double firstRead,
                             double& lastRead) {
    const Inputs in = collect(list);
    auto set = [&](std::string_view k, double v) {
        if (SensorItem* s = findKey(list, k))
            setValue(*s, v);
    };
    if (!in.cpu.empty()) {
        set("Average CPU", mean(in.cpu));
        set("Hottest CPU", highest(in.cpu));
    }
    if (!in.gpu.empty()) {
        set("Average GPU", mean(in.gpu));
        set("Hottest GPU", highest(in.gpu));
    }
    if (in.fans >= 2 && in.fastest) {
        const Fan fastest = *in.fastest;
        if (SensorItem* s = findKey(list, "Fastest fan"))
            if (Fan* f = std::get_if<Fan>(s)) {
                f->minSpeed = fastest.minSpeed;
                f->maxSpeed = fastest.maxSpeed;
                f->value = fastest.value;
            }
    }

    const SensorItem* power = findKey(list, "PSTR");
    // The negated test also catches NaN. As lastRead stays put on this path, the next good pass
    // charges the whole gap at its own wattage.
    if (!power || !(value(*power) > 0))
        return;
    const double watts = value(*power);
    const double sinceLast = now - lastRead;
    const double sinceFirst = now - firstRead;
    SensorItem* total = findKey(list, "Total System Consumption");
    if (!total) {
        lastRead = now;
        return;
    }
    if (sinceLast > 0) {
        // Watts times seconds over 3600 gives watt-hours: 30 W for 120 s adds 1. The average below
        // reverses this over the time since the first read: 1 * 3600 / 120 = 30 W.
        setValue(*total, value(*total) + sinceLast * watts / 3600);
        if (SensorItem* avg = findKey(list, "Average System Total"); avg && sinceFirst > 0)
            setValue(*avg, value(*total) * 3600 / sinceFirst);
    }
    lastRead = now;
}

}  // namespace tovra::sensors
