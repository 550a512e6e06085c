#pragma once

// Temperature sources published by a HID event system (Apple silicon lists its temperature
// sensors there). Linux has no such service, so the process-wide registry of sources stays
// empty; the reader still resets it where the system would, on stop and on wake.

#include <map>
#include <memory>
#include <string>

namespace tovra::sensors {

class HidSensorSource {
  public:
    virtual ~HidSensorSource() = default;
    virtual void reset() = 0;
};

// Adds or replaces a source under `name`.
void registerHidSource(const std::string& name, std::shared_ptr<HidSensorSource> source);
std::size_t hidSourceCount();

// Drops every registered source (each resets as it goes).
void AppleSiliconSensorsReset();

}  // namespace tovra::sensors
