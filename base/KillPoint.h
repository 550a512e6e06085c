#pragma once

// Crash points for tests of what a kill leaves behind. A test run (TOVRA_TEST_MODE=1) whose
// TOVRA_KILL_AT names `step` (or "step@n", its nth entry) dies there by SIGKILL, as at a power loss
// or an OOM kill; any other run passes straight through.

#include <string_view>

namespace tovra::base {

void killPoint(std::string_view step);

}  // namespace tovra::base
