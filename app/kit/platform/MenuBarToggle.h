#pragma once

#include <functional>

namespace tovra::kit {

// The switch of the menu-bar agent, as two closures, so that onboarding can read and change it
// without knowing how the agent is registered.
struct MenuBarToggle {
    std::function<bool()> isOn;
    std::function<void(bool)> set;
};

}  // namespace tovra::kit
