#pragma once

// Simulator device folders are named by UUID; their device.plist gives the name a person knows
// them by ("iPhone 15 · iOS 17.2"). Reading one may fail in many ways, and each failure only
// leaves the folder's plain name in place.

#include <map>
#include <string>
#include <string_view>

#include "base/Expected.h"
#include "engine/analyze/Context.h"
#include "engine/analyze/Errors.h"
#include "engine/analyze/ScanRecords.h"

namespace tovra::analyze {

struct SimulatorInfo {
    std::string name;
    std::string runtime;  // may be empty
    friend bool operator==(const SimulatorInfo&, const SimulatorInfo&) = default;
};

// The folder of simulator devices in the home folder; empty when the home folder is unknown.
std::string simulatorDevicesPath();
bool isSimulatorEntry(const DirEntry& entry);

base::Expected<SimulatorInfo, Error> readSimulatorInfo(const Context& ctx,
                                                       const std::string& folder);
base::Expected<SimulatorInfo, Error> parseSimulatorPlist(std::string_view data,
                                                         const std::string& expectedID);

// Every device folder of `folder` whose details could be read, within the context's life.
std::map<std::string, SimulatorInfo> readSimulatorDevices(const Context& ctx,
                                                          const std::string& folder);

}  // namespace tovra::analyze
