#pragma once

#include <functional>

namespace tovra::kit {

// The switch of the command-line link. Both operations may take a while (they run the engine),
// so they answer through a callback on the main thread: whether the link is installed now, and
// for `set`, the state reached whatever was asked.
struct CommandLineToggle {
    using Answer = std::function<void(bool installed)>;
    std::function<void(Answer)> isInstalled;
    std::function<void(bool on, Answer)> set;
};

}  // namespace tovra::kit
