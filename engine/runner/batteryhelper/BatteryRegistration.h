#pragma once

// `tovra battery register`: puts the battery helper in service for the user who runs it. The
// helper's systemd unit (installed with the app) is enabled and started, the "tovra" group is
// made if it is missing and the user joins it, all through sudo and so through the app's
// password sheet. The group counts for the user's programs from the next login on.
// `tovra battery unregister` takes the helper out of service again (stopped and disabled; the
// unit stays installed with the app, the group stays with its members).

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/runner/system/AdminCommands.h"

namespace tovra::engine {

struct BatteryRegistrationContext {
    int out = 1;
    bool events = true;
    std::string run;
    std::string user;
    // The folders systemd finds units in.
    std::vector<std::filesystem::path> unitFolders;
    std::string systemctl, groupadd, usermod;  // absolute program paths
    std::function<std::unique_ptr<AdminCommands>()> admin;
};

inline constexpr const char* kBatteryHelperUnit = "tovra-battery-helper.service";
inline constexpr const char* kBatteryHelperGroup = "tovra";

std::vector<std::filesystem::path> systemUnitFolders();
int runBatteryRegistration(const BatteryRegistrationContext& ctx);
// Asks systemd whatever the helper's state: its answer, success or error, is the result.
int runBatteryUnregistration(const BatteryRegistrationContext& ctx);

}  // namespace tovra::engine
