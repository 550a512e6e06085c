#pragma once

// The three transports behind the SMC class (see SmcBackend.h).

#include <filesystem>
#include <memory>
#include <string>

#include "engine/sensors/smc/SmcBackend.h"

namespace tovra::sensors {

// A key store read from a JSON file:
//   {"brand": "Apple M1 Pro",
//    "keys": [{"key": "TC0P", "type": "sp78", "bytes": "2880"}, ...]}
// `bytes` is hex; optional per key: "size" (defaults to the byte count), "readOnly",
// "failKernel" (every call on the key fails in transport). "#KEY" is answered with the key count
// unless the file lists it. Writes change the store in memory only.
std::unique_ptr<SmcBackend> openSimulatedSmc(const std::filesystem::path& file);

// The applesmc driver's sysfs folder (…/devices/platform/applesmc.768). Keys are read-only
// except the fan targets and modes, which go through the driver's fanN_output and fanN_manual.
std::unique_ptr<SmcBackend> openAppleSmcSysfs(const std::filesystem::path& folder);

// Every hwmon channel under <sysfs>/class/hwmon as a key: temperatures "T_xx" (°C),
// voltages "V_xx" (V), currents "I_xx" (A), powers "P_xx" (W), all as 32-bit floats, and the
// fans as the controller's fan keys (FNum, F<i>Ac, F<i>Mn, F<i>Mx, F<i>ID). Values are read from
// the files at every read, so passes see live readings.
std::unique_ptr<SmcBackend> openHwmonSmc(const std::filesystem::path& sysfs);

}  // namespace tovra::sensors
