#pragma once

// Broken invariants that no input can cause (a builder missing a setting, a thread that cannot be
// started, a second set-once call) end the process at once with a fixed message.

#include <string_view>

namespace tovra::finder {

[[noreturn]] void fatal_stop(std::string_view message);

}  // namespace tovra::finder
