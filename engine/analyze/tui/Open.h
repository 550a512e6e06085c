#pragma once

// Opening, revealing and previewing a path with the desktop's opener (the system's
// `xdg-open`). The path
// passes the same checks as a move to the Trash first, so a name cannot smuggle in an option
// or reach a protected place, and an opener that hangs is stopped.

#include <chrono>
#include <string>

#include "engine/analyze/Errors.h"

namespace tovra::analyze::tui {

inline constexpr std::chrono::milliseconds kOpenTimeLimit{10000};

// Revealing opens the folder that holds the path: Linux file managers have no common way to
// select an item.
Err safeOpen(const std::string& path, bool reveal,
             std::chrono::milliseconds limit = kOpenTimeLimit);
Err safePreview(const std::string& path, std::chrono::milliseconds limit = kOpenTimeLimit);

}  // namespace tovra::analyze::tui
