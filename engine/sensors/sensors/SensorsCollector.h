#pragma once

// One reader for the life of the tool; one pass and one snapshot per read().

#include <memory>
#include <optional>
#include <vector>

#include "engine/sensors/sensors/SensorsReader.h"
#include "engine/sensors/sensors/SensorsSnapshot.h"

namespace tovra::sensors {

class SensorsCollector {
  public:
    SensorsCollector();
    explicit SensorsCollector(std::unique_ptr<SensorsReader> reader,
                              std::function<std::optional<Platform>()> platform);

    // Sleeps `settle` seconds when above 0, then runs one pass.
    SensorsSnapshot read(double settle);

  private:
    std::unique_ptr<SensorsReader> reader_;
    std::function<std::optional<Platform>()> platform_;
    std::vector<SensorItem> latest_;
};

}  // namespace tovra::sensors
