/*
 * Turns text printed by system tools, and the proxy settings of two desktops, into status values;
 * nothing here runs a program or opens a file. The line-based parsers cut the text with lines()
 * and words(), whose views point into the caller's text, and convert numbers through readNumber.
 * The battery readers fetch their values through ioRegValueForKey. The desktop proxy readers
 * rewrite their settings as scutil-style lines for collectProxyFromScutilOutput, so precedence is
 * decided in one place. Depending on the parser, unreadable input gives zero, an empty value,
 * nothing or an error. No state is kept between calls.
 */
#include "engine/status/ProgramParsers.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>

#include "base/JsonText.h"
#include "engine/status/Collector.h"
#include "engine/status/Trim.h"

namespace tovra::status::programs {

namespace {

constexpr std::string_view kSpace = " \t\n\r\f\v";

// The views are valid only while the text behind them lives. "a\n\nb\n" gives "a", "" and "b":
// blank lines stay, and a final newline adds none.
std::vector<std::string_view> lines(std::string_view text) {
    std::vector<std::string_view> out;
    while (!text.empty()) {
        const auto nl = text.find('\n');
        out.push_back(text.substr(0, nl));
        if (nl == std::string_view::npos)
            break;
        text.remove_prefix(nl + 1);
    }
    return out;
}

std::vector<std::string_view> words(std::string_view line) {
    std::vector<std::string_view> out;
    for (;;) {
        const auto start = line.find_first_not_of(kSpace);
        if (start == std::string_view::npos)
            return out;
        line.remove_prefix(start);
        const auto end = line.find_first_of(kSpace);
        out.push_back(line.substr(0, end));
        if (end == std::string_view::npos)
            return out;
        line.remove_prefix(end);
    }
}

// Takes off one character at most, so "85%;" needs two calls, first for ";" and then for "%".
std::string_view trimSuffix(std::string_view s, char c) {
    if (!s.empty() && s.back() == c)
        s.remove_suffix(1);
    return s;
}

std::string lower(std::string_view s) {
    std::string out(s);
    // The unsigned char parameter matters: tolower is undefined for negative values, which bytes
    // above 127 would be where char is signed.
    std::ranges::transform(out, out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

// The whole text must be the number; a leading "+" is allowed as for "-".
template <typename T>
std::optional<T> readNumber(std::string_view s) {
    // from_chars takes "-" but not "+", so the plus is removed: "+5" reads as 5. In "+-5" it is
    // left in place, which makes the text fail. An overflowing number gives nothing.
    if (s.size() > 1 && s.front() == '+' && s[1] != '-')
        s.remove_prefix(1);
    if (s.empty())
        return std::nullopt;
    T v{};
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc{} || end != s.data() + s.size())
        return std::nullopt;
    return v;
}

std::optional<double> readDouble(std::string_view s) {
    return readNumber<double>(s);
}
std::optional<int> readInt(std::string_view s) {
    return readNumber<int>(s);
}

// The text after the first ":", or nothing when the line has none.
std::optional<std::string_view> afterColon(std::string_view line) {
    const auto colon = line.find(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    return line.substr(colon + 1);
}

}  // namespace

// ---- Power, battery and thermal ----

std::vector<BatteryStatus> parsePMSet(std::string_view text, const std::string& health, int cycles,
                                      int capacity) {
    std::vector<BatteryStatus> batteries;
    // Declared outside the loop, so the time found on one line also serves batteries on later
    // lines until another "remaining" replaces it.
    std::string timeLeft;
    for (const auto line : lines(text)) {
        if (line.find("remaining") != std::string_view::npos) {
            const auto w = words(line);
            for (std::size_t i = 1; i < w.size(); ++i)
                if (w[i] == "remaining")
                    timeLeft = std::string(w[i - 1]);
        }
        if (line.find('%') == std::string_view::npos)
            continue;
        const auto w = words(line);
        const auto it = std::ranges::find_if(
            w, [](std::string_view word) { return word.find('%') != std::string_view::npos; });
        if (it == w.end())
            continue;
        // For "85%; discharging; 3:45 remaining" the word "85%;" loses ";" and then "%" and reads
        // as 85, the next word gives the status "discharging", and the word before "remaining"
        // gives "3:45". A line whose percent does not read adds no battery.
        const auto percent = readDouble(trimSuffix(trimSuffix(*it, ';'), '%'));
        if (!percent)
            continue;
        BatteryStatus b;
        b.percent = *percent;
        b.status = it + 1 != w.end() ? std::string(trimSuffix(*(it + 1), ';')) : "Unknown";
        b.time_left = timeLeft;
        b.health = health;
        b.cycle_count = cycles;
        b.capacity = capacity;
        batteries.push_back(std::move(b));
    }
    return batteries;
}

std::optional<PowerReport> parseSystemPowerJSON(std::string_view text) {
    // With exceptions turned off, malformed text gives a discarded value, which is tested next.
    const auto doc = nlohmann::json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object())
        return std::nullopt;
    const auto entries = doc.find("SPPowerDataType");
    if (entries == doc.end() || entries->is_null())
        return std::nullopt;
    if (!entries->is_array())
        return std::nullopt;
    // Decode every entry first: a wrongly typed field anywhere spoils the whole document.
    std::vector<PowerReport> reports;
    for (const auto& entry : *entries) {
        PowerReport r;
        if (!entry.is_object()) {
            if (entry.is_null())
                continue;
            return std::nullopt;
        }
        const auto info = entry.find("sppower_battery_health_info");
        if (info != entry.end() && !info->is_null()) {
            if (!info->is_object())
                return std::nullopt;
            // A key that is missing and one set to null are treated alike: the report keeps its
            // initial value for it.
            const auto field = [&](const char* key) -> const nlohmann::json* {
                const auto f = info->find(key);
                return f == info->end() || f->is_null() ? nullptr : &*f;
            };
            if (const auto* c = field("sppower_battery_cycle_count")) {
                if (!c->is_number_integer())
                    return std::nullopt;
                // The value is read as 64 bits and checked before narrowing, so a number too large
                // for int refuses the document instead of turning into another count.
                const auto v = c->get<std::int64_t>();
                if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
                    return std::nullopt;
                r.cycles = static_cast<int>(v);
            }
            if (const auto* h = field("sppower_battery_health")) {
                if (!h->is_string())
                    return std::nullopt;
                r.health = h->get<std::string>();
            }
            if (const auto* m = field("sppower_battery_health_maximum_capacity")) {
                if (!m->is_string())
                    return std::nullopt;
                r.capacity = parsePercentInt(m->get<std::string>());
            }
        }
        reports.push_back(std::move(r));
    }
    // The first entry that says anything about the battery wins; entries with no health, cycles or
    // capacity are passed over.
    for (auto& r : reports)
        if (!r.health.empty() || r.cycles > 0 || r.capacity > 0)
            return std::move(r);
    return std::nullopt;
}

PowerReport parseSystemPowerText(std::string_view text) {
    PowerReport r;
    // Labels are looked for anywhere in the lowered line, and a later match overwrites an earlier
    // one. "Cycle Count: 312" gives 312; a count that is not a whole number gives 0.
    for (const auto line : lines(text)) {
        const auto value = afterColon(line);
        if (!value)
            continue;
        const auto l = lower(line);
        if (l.find("cycle count") != std::string::npos)
            r.cycles = readInt(trim(*value)).value_or(0);
        if (l.find("condition") != std::string::npos)
            r.health = std::string(trim(*value));
        if (l.find("maximum capacity") != std::string::npos)
            r.capacity = parsePercentInt(*value);
    }
    return r;
}

int parsePercentInt(std::string_view text) {
    // The second trim allows a blank before the sign: "87 %" becomes "87 " and then 87. Whole
    // numbers alone are read, so "87.5%" gives 0, the same as no value.
    return readInt(trim(trimSuffix(trim(text), '%'))).value_or(0);
}

SmartBatteryHealth parseAppleSmartBatteryHealth(std::string_view text) {
    std::optional<int> cycles, design, nominal, rawMax;
    // The first value that reads and passes keep fills the slot, and later lines cannot change it.
    // A refused value leaves the slot empty, so a cycle count of 0 on one line does not block a
    // good one further down.
    const auto readOnce = [](std::optional<int>& slot, std::string_view line, std::string_view key,
                             auto keep) {
        if (slot)
            return;
        if (const auto v = ioRegValueForKey(line, key))
            if (const auto n = readInt(*v); n && keep(*n))
                slot = n;
    };
    const auto any = [](int) { return true; };
    for (const auto raw : lines(text)) {
        const auto line = trim(raw);
        readOnce(cycles, line, "CycleCount", [](int n) { return n >= 1 && n <= 99999; });
        readOnce(design, line, "DesignCapacity", any);
        readOnce(nominal, line, "NominalChargeCapacity", any);
        readOnce(rawMax, line, "AppleRawMaxCapacity", [](int n) { return n > 0; });
    }
    return {cycles.value_or(0),
            batteryHealthPercent(design.value_or(0), nominal.value_or(0), rawMax.value_or(0))};
}

int batteryHealthPercent(int design, int nominal, int rawMax) {
    // The raw maximum is preferred and the nominal capacity is used when it is 0. 4500 of a design
    // of 5000 gives 90, and 5100 of 5000 gives 102, cut to 100. The result 0 means that the health
    // is not known.
    const int maximum = rawMax != 0 ? rawMax : nominal;
    if (design <= 0 || maximum <= 0)
        return 0;
    const double percent = std::round(static_cast<double>(maximum) * 100.0 / design);
    return static_cast<int>(std::clamp(percent, 0.0, 100.0));
}

SmartBatteryThermal parseAppleSmartBatteryThermal(std::string_view text) {
    SmartBatteryThermal t;
    bool notInstalled = false;
    double inVoltage = 0, inCurrent = 0, voltage = 0;
    std::int64_t current = 0;
    // Zero and negative readings count as missing, so they do not overwrite a value already found.
    const auto positive = [](std::string_view line, std::string_view key) -> std::optional<double> {
        const auto v = parseIORegFloatValue(line, key);
        return v && *v > 0 ? v : std::nullopt;
    };
    // Converts milliwatts to watts and ignores readings below 0 or from 1000000 upwards: 60000
    // gives 60.
    const auto milliwatts = [](std::string_view line,
                               std::string_view key) -> std::optional<double> {
        const auto v = parseIORegFloatValue(line, key);
        return v && *v >= 0 && *v < 1000000 ? std::optional(*v / 1000) : std::nullopt;
    };
    for (const auto raw : lines(text)) {
        const auto line = trim(raw);
        if (const auto v = ioRegValueForKey(line, "BatteryInstalled"))
            notInstalled = *v == "No";
        // Readings of 1000 or more are taken as hundredths of a degree: 3050 gives 30.5, while 31
        // stays 31.
        if (const auto v = positive(line, "Temperature"))
            t.battery_temp = *v < 1000 ? *v : *v / 100;
        // The first adapter line with a positive wattage is kept, because the test for 0 closes
        // this branch afterwards.
        if (line.find("\"AdapterDetails\"") != std::string_view::npos &&
            line.find("AppleRaw") == std::string_view::npos && t.adapter_power == 0)
            if (const auto v = positive(line, "Watts"))
                t.adapter_power = *v;
        // SystemPowerIn outranks SystemPower: it is stored whenever it reads, while SystemPower is
        // used only as long as system_power is 0.
        if (const auto v = milliwatts(line, "SystemPowerIn"))
            t.system_power = *v;
        if (t.system_power == 0)
            if (const auto v = milliwatts(line, "SystemPower"))
                t.system_power = *v;
        if (const auto v = positive(line, "SystemVoltageIn"))
            inVoltage = *v;
        if (const auto v = positive(line, "SystemCurrentIn"))
            inCurrent = *v;
        if (const auto v = parseIORegSignedNumber(line, "BatteryPower");
            v && *v > -200000 && *v < 200000)
            t.battery_power = static_cast<double>(*v) / 1000;
        if (const auto v = positive(line, "Voltage"))
            voltage = *v;
        if (const auto v = positive(line, "AppleRawBatteryVoltage"))
            voltage = *v;
        // The instantaneous current replaces whatever is there, and the other current fills in
        // only while none has been found, so their order in the text does not matter.
        if (const auto v = parseIORegSignedNumber(line, "InstantAmperage"); v && *v != 0)
            current = *v;
        if (current == 0)
            if (const auto v = parseIORegSignedNumber(line, "Amperage"); v && *v != 0)
                current = *v;
    }
    // Set before the estimate below, so it depends on directly reported system power and not on a
    // figure worked out from voltage and current.
    t.probeDesktopPower = notInstalled && t.system_power == 0;
    // Without a direct figure, power is current times voltage. 3000 mA at 20000 mV gives 60000 mW
    // after the division by 1000, and the second division makes it 60 W. The limit is the one used
    // for direct readings.
    if (t.system_power == 0 && inVoltage > 0 && inCurrent > 0) {
        const double p = inCurrent * inVoltage / 1000;
        if (p >= 0 && p < 1000000)
            t.system_power = p / 1000;
    }
    // The sign is turned round, so a negative current gives positive power: -1500 mA at 12000 mV
    // is 18 W. Results of 200 W or more in either direction are dropped, matching the limit on the
    // reported BatteryPower.
    if (t.battery_power == 0 && voltage > 0 && current != 0) {
        const double b = -(static_cast<double>(current) * voltage) / 1000000;
        if (b > -200 && b < 200)
            t.battery_power = b;
    }
    return t;
}

int fanSpeedFromPowerReport(std::string_view text) {
    int speed = 0;
    // The last line naming both "fan" and "speed" decides. "Fan Speed: 1800 rpm" gives 1800; a
    // value that does not start with a whole number gives 0.
    for (const auto line : lines(text)) {
        const auto l = lower(line);
        const auto value = afterColon(line);
        if (!value || l.find("fan") == std::string::npos || l.find("speed") == std::string::npos)
            continue;
        const auto w = words(*value);
        speed = w.empty() ? 0 : readInt(w.front()).value_or(0);
    }
    return speed;
}

std::optional<std::string> ioRegValueForKey(std::string_view line, std::string_view key) {
    // The quotes are part of the search, so CycleCount is not found inside a longer key such as
    // "DesignCycleCount9C". Only the first occurrence is looked at, and it must be followed by
    // "=", with or without blanks.
    const std::string quoted = '"' + std::string(key) + '"';
    auto pos = line.find(quoted);
    if (pos == std::string_view::npos)
        return std::nullopt;
    auto rest = line.substr(pos + quoted.size());
    const auto skipBlanks = [&rest] {
        const auto n = rest.find_first_not_of(" \t");
        rest.remove_prefix(n == std::string_view::npos ? rest.size() : n);
    };
    skipBlanks();
    if (rest.empty() || rest.front() != '=')
        return std::nullopt;
    rest.remove_prefix(1);
    skipBlanks();
    if (rest.empty() || rest.front() == ',')
        return std::nullopt;
    // The value ends at a blank, comma or closing bracket, so both "CycleCount" = 312 and
    // {"Watts"=60,"Current"=3000} work, giving 312 and 60 for their keys. A quoted text with
    // blanks yields its first word.
    auto value = rest.substr(0, rest.find_first_of("\t\n\r ),}"));
    while (!value.empty() && value.front() == '"')
        value.remove_prefix(1);
    while (!value.empty() && value.back() == '"')
        value.remove_suffix(1);
    if (value.empty())
        return std::nullopt;
    return std::string(value);
}

std::optional<double> parseIORegFloatValue(std::string_view line, std::string_view key) {
    const auto v = ioRegValueForKey(line, key);
    return v ? readDouble(*v) : std::nullopt;
}

std::optional<std::int64_t> parseIORegSignedNumber(std::string_view line, std::string_view key) {
    const auto v = ioRegValueForKey(line, key);
    return v ? parseIORegSignedInteger(*v) : std::nullopt;
}

std::optional<std::int64_t> parseIORegSignedInteger(std::string_view text) {
    // Negative numbers may be printed as unsigned 64-bit values. 18446744073709550116 does not fit
    // the signed type, is read as unsigned below, and converts to -1500, being 2^64 - 1500.
    if (const auto s = readNumber<std::int64_t>(text))
        return s;
    // Text with a sign has had its chance as a signed number. Without this exit, readNumber would
    // drop a "+" and let a huge positive number come out negative.
    if (text.starts_with('+') || text.starts_with('-'))
        return std::nullopt;
    const auto u = readNumber<std::uint64_t>(text);
    constexpr auto kSignBit = std::uint64_t{1} << 63;
    if (!u || *u == kSignBit)
        return std::nullopt;
    return static_cast<std::int64_t>(*u);
}

// ---- Disks ----

DiskMetadata parseDiskMetadata(std::string_view text) {
    DiskMetadata m;
    // The two answers are kept apart because the Internal line decides wherever it stands; the
    // location counts only in its absence. "Internal: No" means external. With neither line, the
    // error is set, though a SMART status may still have been read.
    std::optional<bool> internalSaysExternal, locationSaysExternal;
    for (const auto raw : lines(text)) {
        const auto line = trim(raw);
        if (line.starts_with("Internal:")) {
            internalSaysExternal = line.find("No") != std::string_view::npos;
        } else if (!internalSaysExternal && line.starts_with("Device Location:")) {
            locationSaysExternal = line.find("External") != std::string_view::npos;
        } else if (constexpr std::string_view prefix = "SMART Status:"; line.starts_with(prefix)) {
            m.smartStatus = normalizeSmartStatus(line.substr(prefix.size()));
        }
    }
    if (internalSaysExternal)
        m.external = *internalSaysExternal;
    else if (locationSaysExternal)
        m.external = *locationSaysExternal;
    else
        m.error = "diskutil info missing Internal field";
    return m;
}

std::string normalizeSmartStatus(std::string_view text) {
    // Case and outer blanks do not matter. Any wording not listed, an empty one included, becomes
    // "unknown".
    const auto s = lower(trim(text));
    if (s == "failed" || s == "failing")
        return "failing";
    if (s == "verified")
        return "verified";
    if (s == "unsupported" || s == "not supported")
        return "unsupported";
    return "unknown";
}

namespace {

// The text after the first <key>key</key>, or nothing when the key is not there.
std::optional<std::string_view> afterPlistKey(std::string_view text, std::string_view key) {
    const std::string element = "<key>" + std::string(key) + "</key>";
    const auto pos = text.find(element);
    if (pos == std::string_view::npos)
        return std::nullopt;
    return text.substr(pos + element.size());
}

}  // namespace

base::Expected<std::uint64_t, std::string> extractPlistUint(
    std::string_view text, const std::vector<std::string_view>& keys) {
    constexpr std::string_view open = "<integer>", close = "</integer>";
    // Keys are tried in the caller's order, and one that is absent or has no complete integer
    // element gives way to the next. An integer element that does not parse ends the search with
    // an error instead.
    for (const auto key : keys) {
        const auto rest = afterPlistKey(text, key);
        if (!rest)
            continue;
        const auto start = rest->find(open);
        if (start == std::string_view::npos)
            continue;
        const auto end = rest->find(close, start + open.size());
        if (end == std::string_view::npos)
            continue;
        const auto digits = trim(rest->substr(start + open.size(), end - start - open.size()));
        // diskutil writes no sign; "+1" is as malformed as "-1".
        const auto v = digits.starts_with('+') ? std::nullopt : readNumber<std::uint64_t>(digits);
        if (v)
            return *v;
        return base::unexpected("failed to parse " + std::string(key) + ": \"" +
                                std::string(digits) + "\" is not an unsigned whole number");
    }
    std::string names;
    for (const auto key : keys)
        names += (names.empty() ? "" : "/") + std::string(key);
    return base::unexpected(names + " not found");
}

std::optional<bool> extractPlistBool(std::string_view text, std::string_view key) {
    const auto rest = afterPlistKey(text, key);
    if (!rest)
        return std::nullopt;
    // The boolean must follow the key with nothing but blanks between, so an element belonging to
    // a later key is not picked up.
    const auto value = trim(*rest);
    if (value.starts_with("<true/>"))
        return true;
    if (value.starts_with("<false/>"))
        return false;
    return std::nullopt;
}

std::optional<std::string> extractPlistString(std::string_view text, std::string_view key) {
    constexpr std::string_view open = "<string>";
    const auto rest = afterPlistKey(text, key);
    if (!rest)
        return std::nullopt;
    // The string element must follow the key directly, as for booleans. The content is returned as
    // written: XML entities are not decoded and blanks inside are kept.
    auto value = trim(*rest);
    if (!value.starts_with(open))
        return std::nullopt;
    value.remove_prefix(open.size());
    const auto end = value.find("</string>");
    if (end == std::string_view::npos)
        return std::nullopt;
    return std::string(value.substr(0, end));
}

std::optional<DiskMetadata> diskMetadataFromPlist(std::string_view text) {
    const auto internal = extractPlistBool(text, "Internal");
    const auto smart = extractPlistString(text, "SMARTStatus");
    // Both fields are required; a plist with just one of them gives nothing rather than
    // half-filled metadata.
    if (!internal || !smart)
        return std::nullopt;
    return DiskMetadata{!*internal, normalizeSmartStatus(*smart), ""};
}

base::Expected<FinderDiskSpace, std::string> parseFinderDiskSpace(std::string_view text) {
    const auto reply = trim(text);
    const auto quoted = [&reply] {
        std::string out;
        base::appendJsonString(out, reply, base::JsonEscaping::standard);
        return out;
    };
    const auto comma = reply.find(',');
    if (comma == std::string_view::npos)
        return base::unexpected("unexpected osascript output: " + quoted());
    // Finder answers in bytes, written as reals ("1.5E+11") for large disks.
    const auto free = readDouble(trim(reply.substr(0, comma)));
    const auto capacity = readDouble(trim(reply.substr(comma + 1)));
    // The tests are written as !(x > 0) so that a NaN, which fails every comparison, is refused
    // too. The upper limit lies just below 2^64, about 1.845e19, because converting a larger
    // double to a 64-bit integer is undefined. "1.5E+11, 5E+11" gives 150000000000 free of
    // 500000000000.
    if (!free || !capacity || !(*free > 0) || !(*capacity > 0) || *free >= 1.8e19 ||
        *capacity >= 1.8e19)
        return base::unexpected("failed to parse osascript output: " + quoted());
    return FinderDiskSpace{static_cast<std::uint64_t>(*free),
                           static_cast<std::uint64_t>(*capacity)};
}

// The search for the slice starts at index 4 because "disk" has an "s" of its own. "/dev/disk0"
// has no slice and gives "disk0".
std::string baseDeviceName(std::string_view device) {
    if (device.starts_with("/dev/"))
        device.remove_prefix(5);
    // Slices and APFS volumes add "s<n>" after the disk number: disk3s1s1 lives on disk3.
    if (device.size() > 3 && device.starts_with("disk"))
        if (const auto slice = device.find('s', 4); slice != std::string_view::npos)
            return std::string(device.substr(0, slice));
    return std::string(device);
}

// ---- Processor and hardware ----

CoreTopology parseCoreTopology(std::string_view text) {
    const auto l = lines(trim(text));
    if (l.size() < 2)
        return {};
    // The first line is the first count and the second line the other: "8\n4" gives 8 and 4.
    // Unless both are positive numbers, the default topology is returned, so one count never
    // appears alone.
    const auto p = readInt(trim(l[0])), e = readInt(trim(l[1]));
    if (!p || !e || *p <= 0 || *e <= 0)
        return {};
    return {*p, *e};
}

HardwareModel parseHardwareModel(std::string_view text) {
    HardwareModel hw;
    for (const auto raw : lines(text)) {
        const auto line = trim(raw);
        const auto colon = line.find(':');
        // Only lines with exactly one colon are considered, so headings with a longer text and
        // values holding a colon of their own are ignored.
        if (colon == std::string_view::npos || line.find(':', colon + 1) != std::string_view::npos)
            continue;
        const auto l = lower(line);
        const auto value = std::string(trim(line.substr(colon + 1)));
        if (l.find("model name:") != std::string::npos)
            hw.model = value;
        // A chip line outranks a processor name line in either order: it overwrites the model,
        // while the processor name is used only when none is set.
        if (l.find("chip:") != std::string::npos)
            hw.cpuModel = value;
        if (l.find("processor name:") != std::string::npos && hw.cpuModel.empty())
            hw.cpuModel = value;
    }
    return hw;
}

std::string parseRefreshRate(std::string_view text) {
    int best = 0;
    for (const auto raw : lines(text)) {
        const auto l = lower(raw);
        if (l.find("hz") == std::string::npos)
            continue;
        const auto w = words(l);
        // The number may stand apart from the unit or be joined to it: "60 hz" takes the word
        // before, "120.00hz" the word without its last two letters. parseInt then drops the
        // decimals, giving 60 and 120.
        for (std::size_t i = 0; i < w.size(); ++i) {
            int candidate = 0;
            if (w[i] == "hz") {
                if (i == 0)
                    continue;
                candidate = parseInt(w[i - 1]);
            } else if (w[i].ends_with("hz")) {
                candidate = parseInt(w[i].substr(0, w[i].size() - 2));
            } else {
                continue;
            }
            // The highest rate among all displays wins; figures of 500 and above are not accepted
            // as refresh rates.
            if (candidate > best && candidate < 500)
                best = candidate;
        }
    }
    return best > 0 ? std::to_string(best) + "Hz" : std::string();
}

int parseInt(std::string_view text) {
    constexpr std::string_view kNumberChars = "0123456789.";
    text = trim(text);
    // Leading text is skipped and the first run of digits is read, so "@60" gives 60 and "120.00"
    // gives 120. A number starting with "." has no digits before the point and gives 0, as does
    // one too large for int.
    const auto start = text.find_first_of(kNumberChars);
    if (start == std::string_view::npos)
        return 0;
    text.remove_prefix(start);
    const auto digits = text.substr(0, text.find_first_not_of("0123456789"));
    return readInt(digits).value_or(0);
}

base::Expected<std::array<double, 3>, std::string> parseUptimeLoadAverages(std::string_view text) {
    // macOS prints "load averages:" and Linux "load average:"; neither label contains the other,
    // so both are tried. The last occurrence is used, which skips earlier text that happens to
    // hold the same words.
    auto at = text.rfind("load averages:");
    auto label = std::string_view("load averages:");
    if (at == std::string_view::npos) {
        label = "load average:";
        at = text.rfind(label);
    }
    if (at == std::string_view::npos)
        return base::unexpected(std::string("load averages not found in uptime output"));
    std::array<double, 3> loads{};
    std::size_t count = 0;
    for (auto word : words(trim(text.substr(at + label.size())))) {
        // Linux puts commas between the figures: "0.10," becomes 0.10. Words that are not numbers
        // are passed over, and fewer than three numbers in all is an error.
        const auto first = word.find_first_not_of(",;");
        if (first == std::string_view::npos)
            continue;
        word = word.substr(first, word.find_last_not_of(",;") - first + 1);
        if (const auto v = readDouble(word)) {
            loads[count++] = *v;
            if (count == loads.size())
                return loads;
        }
    }
    return base::unexpected(std::string("could not parse load averages from uptime output"));
}

CpuEstimate cpuFromProcessTable(std::string_view text, int cores) {
    double sum = 0;
    bool first = true;
    for (const auto raw : lines(text)) {
        const auto line = trim(raw);
        if (line.empty())
            continue;
        // Only the first line that is not blank can be a header. Anything later that is not a
        // number is ignored by the parse below.
        const bool header = first && (lower(line).find("cpu") != std::string::npos ||
                                      line.find('%') != std::string_view::npos);
        first = false;
        if (header)
            continue;
        // A stray "nan" would poison the sum and with it the whole snapshot.
        if (const auto v = readDouble(line); v && std::isfinite(*v))
            sum += *v;
    }
    // The table has no figures per core, so each core gets the same share: a sum of 150 on 4 cores
    // gives 37.5 for each and overall. The sum is held between 0 and 100 per core, and a core
    // count below 1 is taken as 1 to keep the division valid.
    const int n = std::max(cores, 1);
    const double share = std::clamp(sum, 0.0, n * 100.0) / n;
    return {std::vector<double>(static_cast<std::size_t>(n), share), share};
}

base::Expected<std::vector<GPUStatus>, std::string> parseDisplaysReport(std::string_view text) {
    const auto doc = nlohmann::json::parse(text, nullptr, false);
    const auto fail = [] {
        return base::unexpected(std::string("system_profiler displays report does not decode"));
    };
    if (doc.is_discarded() || !doc.is_object())
        return fail();
    std::vector<GPUStatus> gpus;
    const auto entries = doc.find("SPDisplaysDataType");
    if (entries != doc.end() && !entries->is_null()) {
        if (!entries->is_array())
            return fail();
        for (const auto& entry : *entries) {
            if (entry.is_null())
                continue;
            if (!entry.is_object())
                return fail();
            std::optional<std::string> texts[5];
            const char* keys[] = {"_name", "spdisplays_vram", "spdisplays_metal",
                                  "spdisplays_vendor", "sppci_cores"};
            // The index ties keys to texts, so the order of keys must match the uses below. Null
            // counts as absent, and any other value that is not a string fails the whole report,
            // even in an entry without a name.
            for (std::size_t i = 0; i < std::size(keys); ++i) {
                const auto f = entry.find(keys[i]);
                if (f == entry.end() || f->is_null())
                    continue;
                if (!f->is_string())
                    return fail();
                texts[i] = f->get<std::string>();
            }
            if (texts[0].value_or("").empty())
                continue;
            GPUStatus g;
            g.name = *texts[0];
            g.core_count = readInt(texts[4].value_or("")).value_or(0);
            // The separator is written before every part except the first, so missing parts leave
            // no stray dots.
            const auto add = [&g](std::string part) {
                g.note += (g.note.empty() ? "" : " · ") + part;
            };
            if (texts[1] && !texts[1]->empty())
                add("VRAM " + *texts[1]);
            if (texts[2] && !texts[2]->empty())
                add(*texts[2]);
            if (texts[3] && !texts[3]->empty())
                add(*texts[3]);
            gpus.push_back(std::move(g));
        }
    }
    // A readable report that names no card still yields one entry, so a successful result is never
    // an empty list.
    if (gpus.empty()) {
        GPUStatus notice;
        notice.name = "GPU info unavailable";
        notice.note = "Unable to parse system_profiler output";
        gpus.push_back(std::move(notice));
    }
    return gpus;
}

namespace {

// The number of the first "<label><blanks><digits and dots>%" in the text, when it reads.
std::optional<double> residency(std::string_view text, std::string_view label) {
    // A label not followed by blanks, digits and "%" is passed over and the search goes on one
    // character further, so a mention without a figure does not hide a later one. "GPU idle
    // residency:  93.50%" gives 93.5.
    for (auto at = text.find(label); at != std::string_view::npos; at = text.find(label, at + 1)) {
        auto rest = text.substr(at + label.size());
        const auto start = rest.find_first_not_of(kSpace);
        if (start == 0 || start == std::string_view::npos)
            continue;
        rest.remove_prefix(start);
        const auto end = rest.find_first_not_of("0123456789.");
        if (end == 0 || end == std::string_view::npos || rest[end] != '%')
            continue;
        return readDouble(rest.substr(0, end));
    }
    return std::nullopt;
}

}  // namespace

double gpuUsageFromPowermetrics(std::string_view text) {
    // The active figure is preferred. From an idle figure of 93.5 the result is 6.5. As 0 is a
    // real reading, -1 stands for no figure at all.
    if (const auto active = residency(text, "GPU HW active residency:"))
        return *active;
    if (const auto idle = residency(text, "GPU idle residency:"))
        return 100 - *idle;
    return -1;
}

// ---- Memory ----

std::string memoryPressureFromSysctl(std::string_view text) {
    // The levels are 1, 2 and 4, with no 3; any other text gives an empty string rather than a
    // guess at "normal".
    const auto level = trim(text);
    if (level == "1")
        return "normal";
    if (level == "2")
        return "warn";
    if (level == "4")
        return "critical";
    return "";
}

std::uint64_t fileBackedBytesFromVmStat(std::string_view text) {
    constexpr std::string_view kPageSize = "page size of ", kFileBacked = "File-backed pages:";
    std::uint64_t pageSize = 4096;
    const auto all = lines(text);
    for (std::size_t i = 0; i < all.size(); ++i) {
        const auto line = all[i];
        // The page size is looked for in the first line only; if it is missing or does not read,
        // 4096 stays.
        if (i == 0)
            if (const auto at = line.find(kPageSize); at != std::string_view::npos) {
                const auto rest = line.substr(at + kPageSize.size());
                if (const auto end = rest.find(" bytes"); end != std::string_view::npos)
                    if (const auto v = readNumber<std::uint64_t>(trim(rest.substr(0, end))))
                        pageSize = *v;
            }
        if (line.find(kFileBacked) == std::string_view::npos)
            continue;
        // The count ends in a full stop, which must go before the number can be read. With
        // 16384-byte pages, "File-backed pages: 1000." gives 16384000 bytes. afterColon always
        // finds something here, since the label just matched contains a colon.
        const auto pages = readNumber<std::uint64_t>(trimSuffix(trim(*afterColon(line)), '.'));
        if (pages)
            return *pages * pageSize;
    }
    return 0;
}

// ---- Network and proxy ----

std::string defaultRouteInterfaceFromRoute(std::string_view text) {
    for (const auto raw : lines(text)) {
        const auto line = trim(raw);
        const auto colon = line.find(':');
        // The whole label is compared, so a line that merely contains the word is not taken.
        // "interface: en0" gives "en0".
        if (colon != std::string_view::npos && trim(line.substr(0, colon)) == "interface")
            return std::string(trim(line.substr(colon + 1)));
    }
    return "";
}

std::string scutilProxyValue(std::string_view text, std::string_view key) {
    // Matching from the start of the trimmed line up to " :" keeps keys with a common beginning
    // apart, such as HTTPProxy and HTTPProxyAuth. An absent key and an empty value both give an
    // empty text.
    const std::string prefix = std::string(key) + " :";
    for (const auto raw : lines(text)) {
        const auto line = trim(raw);
        if (line.starts_with(prefix))
            return std::string(trim(line.substr(prefix.size())));
    }
    return "";
}

std::optional<ProxyStatus> collectProxyFromScutilOutput(std::string_view text) {
    if (text.empty())
        return std::nullopt;
    const auto enabled = [&](std::string_view key) { return scutilProxyValue(text, key) == "1"; };
    // The fallback keeps an enabled proxy visible when its host is empty: the setting is reported
    // as enabled with a general label.
    const auto found = [](std::string type, std::string host, std::string_view fallback) {
        ProxyStatus p;
        p.enabled = true;
        p.type = std::move(type);
        p.host = host.empty() ? std::string(fallback) : std::move(host);
        return p;
    };
    struct Manual {
        std::string_view enable, type, host, port;
    };
    // The first enabled kind is reported, in the order SOCKS, HTTPS, HTTP, then a configuration
    // script, then auto discovery. With SOCKS and HTTP both on, the result is SOCKS. Moving a row
    // changes the answer for the desktop readers too.
    for (const auto& m : {Manual{"SOCKSEnable", "SOCKS", "SOCKSProxy", "SOCKSPort"},
                          Manual{"HTTPSEnable", "HTTPS", "HTTPSProxy", "HTTPSPort"},
                          Manual{"HTTPEnable", "HTTP", "HTTPProxy", "HTTPPort"}})
        if (enabled(m.enable))
            return found(
                std::string(m.type),
                joinHostPort(scutilProxyValue(text, m.host), scutilProxyValue(text, m.port)),
                "System Proxy");
    if (enabled("ProxyAutoConfigEnable"))
        return found("PAC", parseProxyHost(scutilProxyValue(text, "ProxyAutoConfigURLString")),
                     "PAC");
    if (enabled("ProxyAutoDiscoveryEnable"))
        return found("WPAD", "Auto Discovery", "");
    return std::nullopt;
}

namespace {

// A GVariant text value as gsettings prints it: a quoted string with its escapes undone, or the
// bare word (a number, a boolean).
std::string gvariantText(std::string_view v) {
    v = trim(v);
    if (v.size() < 2 || (v.front() != '\'' && v.front() != '"') || v.back() != v.front())
        return std::string(v);
    std::string out;
    // The loop leaves out both quotes. A backslash is dropped and the next character copied as it
    // is, so 'it\'s' gives it's. The bound in the test keeps a backslash just before the closing
    // quote from taking that quote in.
    for (std::size_t i = 1; i + 1 < v.size(); ++i) {
        if (v[i] == '\\' && i + 2 < v.size())
            ++i;
        out += v[i];
    }
    return out;
}

// "key : value" lines, the form the system settings' reader takes, so the desktops' settings
// are judged by the one set of rules.
struct SettingsLines {
    std::string text;
    void add(std::string_view key, std::string_view value) {
        text += std::string(key) + " : " + std::string(value) + "\n";
    }
    void manual(std::string_view kind, std::string_view host, std::string_view port) {
        // With no host, nothing is written, not even the Enable line; otherwise
        // collectProxyFromScutilOutput would report an enabled proxy that has no address.
        if (trim(host).empty())
            return;
        // These endings must match the key names in the Manual table of
        // collectProxyFromScutilOutput, so "HTTP" has to give HTTPEnable, HTTPProxy and HTTPPort.
        add(std::string(kind) + "Enable", "1");
        add(std::string(kind) + "Proxy", host);
        // Port 0 stands for none here: the line is left out, and joinHostPort then returns the
        // host alone.
        if (port != "0")
            add(std::string(kind) + "Port", port);
    }
};

}  // namespace

std::optional<ProxyStatus> proxyFromGsettings(std::string_view text) {
    std::map<std::string, std::string> keys;  // "http.host", "mode", …
    constexpr std::string_view schema = "org.gnome.system.proxy";
    for (const auto raw : lines(text)) {
        const auto line = trim(raw);
        if (!line.starts_with(schema))
            continue;
        auto rest = line.substr(schema.size());
        std::string child;
        if (rest.starts_with('.')) {
            // The part of the schema after its common beginning becomes a prefix of the key. A
            // line ending in "proxy.http host 'gate'" is stored as http.host with value gate, and
            // one ending in "proxy mode 'manual'" as mode. A schema with no key after it leaves
            // rest empty and is skipped.
            const auto space = rest.find(' ');
            child =
                std::string(rest.substr(1, space == std::string_view::npos ? 0 : space - 1)) + ".";
            rest = space == std::string_view::npos ? std::string_view() : rest.substr(space);
        }
        rest = trim(rest);
        const auto space = rest.find(' ');
        if (space == std::string_view::npos)
            continue;
        keys[child + std::string(rest.substr(0, space))] = gvariantText(rest.substr(space + 1));
    }
    SettingsLines settings;
    // Looking up more keys may add empty entries to the map, but a std::map never moves its
    // elements, so this reference stays valid.
    const std::string& mode = keys["mode"];
    if (mode == "manual") {
        settings.manual("SOCKS", keys["socks.host"], keys["socks.port"]);
        settings.manual("HTTPS", keys["https.host"], keys["https.port"]);
        settings.manual("HTTP", keys["http.host"], keys["http.port"]);
    } else if (mode == "auto") {
        // An automatic setup with an address means a configuration script; without one it means
        // discovery on the network.
        if (!trim(keys["autoconfig-url"]).empty()) {
            settings.add("ProxyAutoConfigEnable", "1");
            settings.add("ProxyAutoConfigURLString", keys["autoconfig-url"]);
        } else {
            settings.add("ProxyAutoDiscoveryEnable", "1");
        }
    }
    // Any other mode leaves the text empty, which the shared reader answers with nothing, meaning
    // no proxy.
    return collectProxyFromScutilOutput(settings.text);
}

std::optional<ProxyStatus> proxyFromKioslaverc(std::string_view text) {
    std::map<std::string, std::string> keys;
    bool inGroup = false;
    for (const auto raw : lines(text)) {
        const auto line = trim(raw);
        if (line.starts_with('[')) {
            // Each heading switches the flag, so keys of the same name in other groups are not
            // read.
            inGroup = line == "[Proxy Settings]";
            continue;
        }
        const auto eq = line.find('=');
        if (!inGroup || eq == std::string_view::npos)
            continue;
        // KDE may add a locale or a "[$e]" mark to the key.
        auto key = trim(line.substr(0, eq));
        // "Proxy Config Script[$e]" is stored as "Proxy Config Script", the name looked up below.
        key = key.substr(0, key.find('['));
        keys[std::string(key)] = std::string(trim(line.substr(eq + 1)));
    }
    // A manual proxy is "scheme://host port" or "scheme://host:port".
    const auto manual = [&](SettingsLines& out, std::string_view kind, const std::string& value) {
        const auto space = value.find(' ');
        const std::string url = value.substr(0, space);
        const std::string port = space == std::string::npos ? "" : value.substr(space + 1);
        out.manual(kind, parseProxyHost(url), port);
    };
    SettingsLines settings;
    const std::string& type = keys["ProxyType"];
    // Type 1 is a manual proxy, 2 a configuration script and 3 auto discovery. Any other type, or
    // none, writes no lines and so ends as no proxy.
    if (type == "1") {
        manual(settings, "SOCKS", keys["socksProxy"]);
        manual(settings, "HTTPS", keys["httpsProxy"]);
        manual(settings, "HTTP", keys["httpProxy"]);
    } else if (type == "2") {
        settings.add("ProxyAutoConfigEnable", "1");
        settings.add("ProxyAutoConfigURLString", keys["Proxy Config Script"]);
    } else if (type == "3") {
        settings.add("ProxyAutoDiscoveryEnable", "1");
    }
    return collectProxyFromScutilOutput(settings.text);
}

std::string joinHostPort(std::string_view host, std::string_view port) {
    host = trim(host);
    port = trim(port);
    // An empty host gives an empty text even when a port is set, which lets the caller put its
    // fallback label in place of a bare ":8080".
    if (host.empty())
        return "";
    // A port that is not a whole number is dropped and the host kept: "gate" with "8080" gives
    // "gate:8080", and with "abc" gives "gate".
    if (port.empty() || !readNumber<long long>(port))
        return std::string(host);
    return std::string(host) + ":" + std::string(port);
}

}  // namespace tovra::status::programs
