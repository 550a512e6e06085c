#pragma once

// How serious each figure of the agent's popover is: the levels that colour its tiles, its
// finding row, its top-process values and its battery line. One function per figure, so that
// the popover only applies what these decide.

#include <cstdint>
#include <optional>

#include "app/kit/sources/StatusSnapshot.h"
#include "app/ui/charts/MeterLevel.h"

namespace tovra::kit {

struct MenuVerdict;

namespace MenuSeverity {

// Processor tile, from its usage in percent: critical from 90, high from 70; fine without one.
ui::MeterLevel cpu(std::optional<double> usage);
// Memory tile: the pressure word when it is exactly "critical" or "warn", else the used share
// as the processor's; fine without a memory section or a share.
ui::MeterLevel memory(const StatusSnapshot& snapshot);
// Free-space tile, from the used share of the boot disk: critical from 0.9, high from 0.8.
ui::MeterLevel disk(std::uint64_t used, std::uint64_t total);
// A top process's value, from its share of one core in percent: critical from 90, high from 50.
ui::MeterLevel process(double cpu);
// The finding row: a runaway process and a full disk are critical, "fine" is fine, the rest high.
ui::MeterLevel finding(const MenuVerdict& verdict);
// The battery line turns critical at 15 % and below (a missing figure counts as 0).
bool batteryLow(std::optional<double> percent);

}  // namespace MenuSeverity
}  // namespace tovra::kit
