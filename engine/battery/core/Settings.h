#pragma once

// The charge policy the user chose, and its file battery.conf: "key=value" lines that every
// user can read and only the root helper writes.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tovra::battery {

struct BatterySettings {
    enum class Mode { normal, maintain, charge, discharge };

    Mode mode = Mode::normal;
    std::optional<int> limit;
    int sail = 5;
    std::optional<int> target;
    bool adapterOff = false;

    friend bool operator==(const BatterySettings&, const BatterySettings&) = default;

    std::string text() const;
    // Never fails: malformed lines are ignored, out-of-range values clamped or cleared.
    static BatterySettings parse(std::string_view text);
};

std::string_view rawValue(BatterySettings::Mode mode);
std::optional<BatterySettings::Mode> modeFromRaw(std::string_view raw);

namespace limits {
inline constexpr int maintainLow = 20, maintainHigh = 100;
inline constexpr int sailLow = 0, sailHigh = 20;
inline constexpr int defaultSail = 5;
inline constexpr int chargeLow = 1, chargeHigh = 100;
inline constexpr int dischargeLow = 15, dischargeHigh = 100;
}  // namespace limits

// A decimal integer with an optional sign, digits only, that fits 64 bits.
std::optional<long long> parseDecimal(std::string_view text);

namespace paths {
// For the user-side tool: TOVRA_BATTERY_CONF when set and not empty, else the system file.
std::filesystem::path settings();
// The system file (/etc/tovra/battery.conf); the helper uses this, or its test root's copy.
std::filesystem::path systemSettings();
// The helper's log (/var/log/tovra/battery-helper.log).
std::filesystem::path systemLog();
// The helper's socket: TOVRA_BATTERY_SOCKET when set, else /run/tovra/battery.sock.
std::filesystem::path socket();
}  // namespace paths

// Default settings when the file is missing or unreadable.
BatterySettings readSettings(const std::filesystem::path& file);

// Creates the folder, then replaces the file atomically; `mode` is the new file's permissions.
// An error message when it failed; the old file then stays as it was.
std::optional<std::string> writeSettings(const std::filesystem::path& file,
                                         const BatterySettings& settings, unsigned mode = 0644);

}  // namespace tovra::battery
