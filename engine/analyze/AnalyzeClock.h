#pragma once

// The wall clock the caches and logs read, replaceable so tests can stand at an expiry edge.

#include <chrono>
#include <functional>

namespace tovra::analyze {

std::chrono::system_clock::time_point analyzeNow();
// An empty function restores the system clock.
void setAnalyzeClock(std::function<std::chrono::system_clock::time_point()> clock);

}  // namespace tovra::analyze
