#pragma once

// The built-in catalogue of SMC keys that carry readings: key (a "%" stands for one digit),
// name, group, type, the processor families it applies to and whether it feeds the processor
// and graphics averages. Plain data, built once.

#include <vector>

#include "engine/sensors/sensors/Sensor.h"

namespace tovra::sensors {

const std::vector<Sensor>& sensorCatalogue();

}  // namespace tovra::sensors
