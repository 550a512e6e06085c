#pragma once

// One look at the internal battery, and the status record tovra-battery prints and sends as its
// `battery` event: the reading, the charge controls, the settings and the helper's state.

#include <filesystem>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

#include "engine/battery/core/Keys.h"
#include "engine/battery/core/Settings.h"

namespace tovra::battery {

struct BatteryReading {
    bool present = false;
    std::optional<int> level;
    bool charging = false;
    bool adapterConnected = false;
    std::optional<int> watts;
    std::optional<int> health;
    std::optional<int> cycles;
    std::optional<double> temperature;
    friend bool operator==(const BatteryReading&, const BatteryReading&) = default;

    // From <sysfs>/class/power_supply: the first battery and the external supplies.
    static BatteryReading fromSysfs(const std::filesystem::path& sysfsRoot);
};

struct BatteryStatus {
    BatteryReading reading;
    KeySet keys;
    BatterySettings settings;
    std::optional<bool> chargingEnabled;
    std::optional<bool> adapterEnabled;
    std::string helper;  // "enabled" when the helper answered, else "missing"
    friend bool operator==(const BatteryStatus&, const BatteryStatus&) = default;

    // A battery, and a charge control of either kind.
    bool supported() const;
    // The 19 keys of the status record; absent values are null, never left out.
    std::string fieldsJson(bool pretty) const;
    void fields(nlohmann::ordered_json& out) const;
};

}  // namespace tovra::battery
