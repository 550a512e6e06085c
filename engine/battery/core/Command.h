#pragma once

// One battery request in words ("maintain 80 --sail 5"): parsed the same way by the tool, to
// refuse bad input early, and by the helper, before it acts.

#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "engine/battery/core/Keys.h"
#include "engine/battery/core/Settings.h"

namespace tovra::battery {

struct Maintain {
    int limit = 0;
    int sail = limits::defaultSail;
    friend bool operator==(const Maintain&, const Maintain&) = default;
};
struct Charge {
    int level = 0;
    friend bool operator==(const Charge&, const Charge&) = default;
};
struct Discharge {
    int level = 0;
    friend bool operator==(const Discharge&, const Discharge&) = default;
};
struct Adapter {
    bool on = true;
    friend bool operator==(const Adapter&, const Adapter&) = default;
};
struct Status {
    friend bool operator==(const Status&, const Status&) = default;
};
struct MaintainStop {
    friend bool operator==(const MaintainStop&, const MaintainStop&) = default;
};

using BatteryCommand = std::variant<Maintain, Charge, Discharge, Adapter, Status, MaintainStop>;

// The message is what the user sees.
class ParseError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

BatteryCommand parseCommand(const std::vector<std::string>& words);
std::vector<std::string> commandWords(const BatteryCommand& command);
bool changesTheMachine(const BatteryCommand& command);
bool supportedBy(const BatteryCommand& command, const KeySet& keys);
BatterySettings applyCommand(const BatteryCommand& command, const BatterySettings& settings);

// The level below which charging starts again in maintain mode: limit − sail, never below 20.
int restartThreshold(int limit, int sail);

}  // namespace tovra::battery
