#pragma once

// tovra-battery: reads the battery's state and changes the charge policy through the root
// helper (or a simulated machine), reporting as text, one JSON object (--json) or one engine
// event (--events).
//
// Exit statuses: 0 done, 1 settings not saved, 2 bad words, 3 not possible on this machine,
// 4 helper not reachable.

#include <string>

#include "engine/battery/core/Command.h"
#include "engine/battery/core/Status.h"

namespace tovra::battery {

std::string statusText(const BatteryStatus& status);
std::string confirmationLine(const BatteryCommand& command);

int runBatteryTool(int argc, char** argv);

}  // namespace tovra::battery
