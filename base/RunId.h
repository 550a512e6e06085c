#pragma once

// Run ids tie every event line, plan and preview file to one engine run. They end up in file
// names, so anything but "r_" and lower-case hex is refused.

#include <string>
#include <string_view>

namespace tovra::base {

bool isValidRunId(std::string_view id);

// "r_" and 12 lower-case hex digits from 6 bytes of the system's secure random source.
std::string newRunId();

// TOVRA_EVENTS_RUN when it is a valid run id, else a fresh one.
std::string runIdFromEnvironment();

}  // namespace tovra::base
