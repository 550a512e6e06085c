#pragma once

// tovra-sensors: one reading of the machine's sensors as a text table, one JSON document, or a
// stream of JSON lines.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/sensors/sensors/SensorsSnapshot.h"

namespace tovra::sensors {

struct SensorsOptions {
    bool json = false;
    bool watch = false;
    double interval = 2.0;
    bool help = false;
};

struct ParseResult {
    std::optional<SensorsOptions> options;
    std::string error;  // the line for standard error when options is empty
};

inline constexpr const char* kSensorsUsage =
    "Usage: tovra-sensors [--json] [--watch [--interval SECONDS]]";

ParseResult parseSensorsArgs(const std::vector<std::string>& args);

std::string textTable(const SensorsSnapshot& snapshot);

int runSensorsTool(int argc, char** argv);

}  // namespace tovra::sensors
