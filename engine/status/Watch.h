#pragma once

// The watch stream, the one-shot document and the sensors detail of tovra-status.

#include <chrono>
#include <string>

#include "engine/status/Collector.h"

namespace tovra::status {

// One compact snapshot per line until a write fails (the reader went away): then it returns.
void runWatch(Collector& collector, std::chrono::nanoseconds interval);

// The one-shot JSON mode, of the whole snapshot or of one reading: exit status 0 or 1.
int writeJSONSnapshot(const std::optional<std::string>& error, const MetricsSnapshot& snapshot,
                      std::optional<Reading> reading = std::nullopt);

// TOVRA_SENSORS_BIN, else tovra-sensors beside this program.
std::string sensorsBinary();
// Its --json output when it ran within 3 seconds, exited 0 and printed one JSON value.
std::string collectSensorsDetail();

}  // namespace tovra::status
