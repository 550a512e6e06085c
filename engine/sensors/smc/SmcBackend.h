#pragma once

// The transport under the SMC class: what one command to the controller does. Each call answers
// with a transport status (`kernel`) and the controller's own result byte, as the controller's
// user client does, so the class above keeps one set of rules for every backend.
//
// Backends, chosen once per process by openSmcBackend():
//  - a simulated key store read from the JSON file named by TOVRA_SIM_SMC;
//  - the Linux applesmc driver's sysfs files, on Apple hardware running Linux;
//  - Linux hwmon channels presented as keys, so an ordinary machine shows its sensors.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/sensors/smc/SmcTypes.h"

namespace tovra::sensors {

struct SmcKeyInfo {
    std::uint32_t dataSize = 0;
    std::uint32_t dataType = 0;
    std::uint8_t attributes = 0;
};

struct SmcCall {
    SmcStatus kernel = kSmcSuccess;
    std::uint8_t result = 0;  // 0 success, 132 key not found
    bool ok() const { return kernel == kSmcSuccess && result == 0; }
};

// What a backend knows of a key that no catalogue row names (hwmon channels carry their chip's
// name and kind); the sensor reader uses it instead of filing the key as unknown.
struct SmcKeyDescription {
    std::string name;
    std::string group;  // "CPU", "GPU", "Systems" or "Sensors"
};

class SmcBackend {
  public:
    virtual ~SmcBackend() = default;

    // Empty when the backend is usable; otherwise the line the SMC class prints.
    virtual std::string openError() const { return {}; }

    virtual SmcCall keyInfo(std::uint32_t key, SmcKeyInfo& info) = 0;
    virtual SmcCall read(std::uint32_t key, std::uint32_t size, SmcBytes& out) = 0;
    virtual SmcCall write(std::uint32_t key, std::uint32_t size, const SmcBytes& bytes) = 0;
    virtual SmcCall keyAtIndex(std::uint32_t index, std::uint32_t& key) = 0;

    virtual std::optional<SmcKeyDescription> describe(std::uint32_t /*key*/) const {
        return std::nullopt;
    }
    // The processor brand this backend stands for, when it simulates a machine.
    virtual std::optional<std::string> brand() const { return std::nullopt; }
};

// The folder that stands for /sys: TOVRA_SYSFS_ROOT when set, else "/sys".
std::string sysfsRoot();

// TOVRA_SIM_SMC, else applesmc when its sysfs folder exists, else hwmon.
std::unique_ptr<SmcBackend> openSmcBackend();

}  // namespace tovra::sensors
