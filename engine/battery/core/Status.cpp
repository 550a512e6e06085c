/*
 * Reads the battery and its power supplies from sysfs and writes the combined status as JSON.
 * fromSysfs() first picks a battery, then looks through the other supplies for a connected
 * adapter, and last fills in the battery's own figures. A figure that is missing or unparsable
 * stays unset and goes out as null, so one absent driver file does not spoil the rest. fields()
 * joins the reading with the settings and the controls found.
 */
#include "engine/battery/core/Status.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <utility>
#include <vector>

#include "base/WholeNumber.h"
#include "engine/battery/core/Settings.h"

namespace tovra::battery {
namespace fs = std::filesystem;
namespace {

std::optional<std::string> line(const fs::path& p) {
    std::ifstream in(p);
    std::string s;
    if (!in || !std::getline(in, s))
        return std::nullopt;
    return s;
}

// A missing file and text that is not a plain integer both give nothing, so callers cannot tell
// them apart.
std::optional<long long> number(const fs::path& p) {
    auto s = line(p);
    return s ? parseDecimal(*s) : std::nullopt;
}

// Half away from zero; none when a driver's figures make a number no int holds.
std::optional<int> roundHalfAway(double v) {
    return base::wholeNumber<int>(std::round(v));
}

}  // namespace

BatteryReading BatteryReading::fromSysfs(const fs::path& sysfsRoot) {
    BatteryReading r;
    std::vector<fs::path> supplies;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(sysfsRoot / "class/power_supply", ec))
        supplies.push_back(e.path());
    std::sort(supplies.begin(), supplies.end());

    std::optional<fs::path> battery;
    // The first match in name order wins. A missing "present" file counts as present, because not
    // every driver has one, and scope "Device" marks the battery of a peripheral such as a mouse.
    for (const auto& s : supplies)
        if (line(s / "type") == "Battery" &&
            (!number(s / "present") || number(s / "present") == 1) &&
            line(s / "scope") != "Device") {
            battery = s;
            break;
        }
    for (const auto& s : supplies) {
        const auto type = line(s / "type");
        if (type == "Battery" || number(s / "online") != 1)
            continue;
        r.adapterConnected = true;
        // USB power delivery names the contract it agreed: volts × amps.
        auto uv = number(s / "voltage_max");
        auto ua = number(s / "current_max");
        // The files hold microvolts and microamps, hence the division by 1e12: 20000000 × 3250000
        // gives 65 watts. Multiplying as doubles avoids integer overflow, and the largest figure
        // among the online supplies is kept.
        if (uv && ua && *uv > 0 && *ua > 0) {
            const auto watts =
                roundHalfAway(static_cast<double>(*uv) * static_cast<double>(*ua) / 1e12);
            if (watts && *watts > 0)
                r.watts = std::max(r.watts.value_or(0), *watts);
        }
    }
    // Without a battery the adapter findings are dropped as well, and the reading is all defaults.
    if (!battery)
        return BatteryReading{};

    r.present = true;
    // Clamped while still a long long, so an absurd figure cannot wrap in the cast to int.
    if (auto c = number(*battery / "capacity"))
        r.level = static_cast<int>(std::clamp<long long>(*c, 0, 100));
    const auto status = line(*battery / "status");
    r.charging = status == "Charging";
    // Both states imply outside power, so they count as connected even when no supply reports
    // itself online.
    if (status == "Charging" || status == "Not charging")
        r.adapterConnected = true;
    auto full = number(*battery / "energy_full");
    auto design = number(*battery / "energy_full_design");
    // Both figures are replaced together, since energy and charge use different units and a mixed
    // ratio would mean nothing. A full value of 45000000 against a design of 50000000 gives 90.
    if (!full || !design) {
        full = number(*battery / "charge_full");
        design = number(*battery / "charge_full_design");
    }
    if (full && design && *design > 0)
        r.health = roundHalfAway(static_cast<double>(*full) / static_cast<double>(*design) * 100);
    // A count of zero is treated as not reported and leaves the field unset.
    if (auto cycles = number(*battery / "cycle_count");
        cycles && *cycles > 0 && std::in_range<int>(*cycles))
        r.cycles = static_cast<int>(*cycles);
    if (auto temp = number(*battery / "temp"))  // tenths of a degree
        r.temperature = static_cast<double>(*temp) / 10;
    return r;
}

// One control is enough, but without a battery the machine is unsupported whatever controls it
// has.
bool BatteryStatus::supported() const {
    return reading.present && (keys.canLimitCharging() || keys.canCutAdapter());
}

void BatteryStatus::fields(nlohmann::ordered_json& out) const {
    // Sorted by key, as the writers send them; nested objects too.
    auto opt = [](const auto& v) -> nlohmann::ordered_json {
        if (v)
            return *v;
        return nullptr;
    };
    // ordered_json keeps insertion order, so a new field must be assigned at its alphabetical
    // place to keep the output sorted.
    out = nlohmann::ordered_json::object();
    out["adapter"] = reading.adapterConnected;
    out["adapterOff"] = settings.adapterOff;
    out["canCutAdapter"] = keys.canCutAdapter();
    out["canLimit"] = keys.canLimitCharging();
    out["charging"] = reading.charging;
    out["chargingAllowed"] = opt(chargingEnabled);
    out["cycles"] = opt(reading.cycles);
    out["health"] = opt(reading.health);
    out["helper"] = helper;
    out["keys"] = {{"adapter", rawValue(keys.adapter)}, {"charging", rawValue(keys.charging)}};
    out["level"] = opt(reading.level);
    out["limit"] = opt(settings.limit);
    out["mode"] = std::string(rawValue(settings.mode));
    out["optimizedCharging"] = nullptr;
    out["sail"] = settings.sail;
    out["supported"] = supported();
    out["target"] = opt(settings.target);
    out["temperature"] = opt(reading.temperature);
    out["watts"] = opt(reading.watts);
}

std::string BatteryStatus::fieldsJson(bool pretty) const {
    nlohmann::ordered_json j;
    fields(j);
    return pretty ? j.dump(2) : j.dump();
}

}  // namespace tovra::battery
