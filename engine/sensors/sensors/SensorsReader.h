#pragma once

// Works out once which sensors this machine has (its SMC keys against the catalogue for its
// processor family, the fans, unknown keys, the plausibility filter and the calculated
// sensors), then refreshes every value in one pass per read().

#include <functional>
#include <optional>
#include <vector>

#include "engine/sensors/sensors/Platform.h"
#include "engine/sensors/sensors/SensorKit.h"
#include "engine/sensors/sensors/SensorsList.h"
#include "engine/sensors/smc/Smc.h"

namespace tovra::sensors {

// Seconds since boot, unaffected by changes of the wall clock.
double systemUptime();

class SensorsReader : public Reader<SensorsList> {
  public:
    using Uptime = std::function<double()>;

    explicit SensorsReader(Callback callback);
    // For tests: the controller, the processor family (none: every catalogue row) and the clock.
    SensorsReader(Callback callback, Smc& smc, std::optional<Platform> platform, Uptime uptime);
    ~SensorsReader() override;

    void read() override;
    void stop() override;
    void terminate() override;
    void resetHIDSensors();

    SensorsList& list() { return list_; }

  private:
    std::vector<SensorItem> sensors();
    std::vector<SensorItem> loadFans(long long count);
    FanMode getFanMode(long long fan);

    Smc& smc_;
    std::optional<Platform> platform_;
    Uptime uptime_;
    SensorsList list_;
    double lastRead_ = 0;
    double firstRead_ = 0;
    bool unknownSensorsState_ = false;
};

// The calculated sensors for a freshly built list (averages, hottest, fastest fan, energy).
std::vector<SensorItem> initCalculatedSensors(const std::vector<SensorItem>& list);

// One pass's calculated values: averages, hottest and fastest fan from this pass's readings,
// then the energy totals. `lastRead` moves only when the total power reads above 0.
void updateCalculatedSensors(std::vector<SensorItem>& list, double now, double firstRead,
                             double& lastRead);

}  // namespace tovra::sensors
