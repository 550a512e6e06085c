#pragma once

// The machine's live sensors, filled and updated by one thread while others read: readers share
// the lock, a change takes it alone, so a reader sees either the old or the new list whole.

#include <functional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/sensors/sensors/Sensor.h"

namespace tovra::sensors {

class SensorsList {
  public:
    SensorsList() = default;

    std::vector<SensorItem> sensors() const;
    void setSensors(std::vector<SensorItem> sensors);
    // Read, change and write back as one step.
    void update(const std::function<std::vector<SensorItem>(std::vector<SensorItem>)>& change);

    // {"sensors":[{"type":0|1,"payload":{…}}, …]}
    std::string encode() const;
    // Throws on a missing key, an unknown tag or a bad payload; no partial list.
    static std::vector<SensorItem> decode(std::string_view json);

    // "<count>,<key>,,<letter>,<value>…$" over the sensors that are not unknown and finite.
    std::string remote() const;

  private:
    mutable std::shared_mutex mutex_;
    std::vector<SensorItem> list_;
};

}  // namespace tovra::sensors
