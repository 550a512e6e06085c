#pragma once

// The internal battery as the system's power supply class describes it: its charge level and
// the minutes it has left to empty or to full. The battery store reads it for the screen's time
// estimate and its day of charge samples.

#include <QString>
#include <optional>

namespace tovra::kit {

struct PowerReading {
    int level = 0;  // percent of the battery's full capacity; above 100 when the driver says so
    std::optional<int> minutesToEmpty;
    std::optional<int> minutesToFull;
    friend bool operator==(const PowerReading&, const PowerReading&) = default;
};

class PowerSourceReading {
  public:
    virtual ~PowerSourceReading() = default;
    // None when there is no internal battery or nothing readable describes it.
    virtual std::optional<PowerReading> read() const = 0;
};

// Reads <sysfs>/class/power_supply anew on every call and keeps nothing.
class SystemPowerSource final : public PowerSourceReading {
  public:
    // The machine's own /sys, or TOVRA_SYSFS_ROOT when it is set.
    SystemPowerSource();
    explicit SystemPowerSource(QString sysfsRoot) : root_(std::move(sysfsRoot)) {}

    std::optional<PowerReading> read() const override;

  private:
    QString root_;
};

}  // namespace tovra::kit
