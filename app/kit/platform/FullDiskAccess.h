#pragma once

// Whether the app may read every folder of the user. macOS guards such folders with a privacy
// permission; Linux has none, so the real backend answers "granted". TOVRA_SIM_FDA selects a
// simulated permission ("granted", "denied", or "granted-after:N" — refused for the first N
// probes, granted from then on) so the first-run flow and the guide can be driven end to end.

#include <QString>
#include <functional>
#include <optional>

namespace tovra::kit::FullDiskAccess {

// The Full Disk Access list of the system settings, and the settings app's identifier.
inline constexpr const char* settingsURL =
    "x-apple.systempreferences:com.apple.preference.security?Privacy_AllFiles";
inline constexpr const char* settingsBundleID = "com.apple.systempreferences";

// The permission's test over a home folder laid out as on a Mac: a protected folder can be
// listed ("Library/Safari", then "Library/Containers/com.apple.mail"); when neither exists, the
// privacy database opens for reading. A refused listing means no access. Never fails.
bool probe(const QString& home);

struct Simulation {
    enum class Kind { granted, denied, grantedAfter };
    Kind kind = Kind::granted;
    int after = 0;  // grantedAfter: probes refused before the first grant
    friend bool operator==(const Simulation&, const Simulation&) = default;
};
// The simulation a TOVRA_SIM_FDA text asks for; none for an empty or unknown text.
std::optional<Simulation> parseSimulation(const QString& text);

using Probe = std::function<bool()>;
// A probe of the simulated permission with its own count of probes. Safe from any thread.
Probe simulatedProbe(Simulation simulation);
// The probe the app uses: the simulation named by TOVRA_SIM_FDA (one count for the whole
// process), else the real backend. An unknown TOVRA_SIM_FDA text is reported once and ignored.
Probe defaultProbe();
bool isSimulated();

// Shows the user where the permission is granted. Linux has no such place, so under the
// simulation this only records that it was asked; returns false when nothing could be opened.
bool openSettings();
// How many times openSettings() was asked in this process (for tests of the pages).
int settingsOpenCount();

}  // namespace tovra::kit::FullDiskAccess
