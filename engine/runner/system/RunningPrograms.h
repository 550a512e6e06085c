#pragma once

// The processes of this user whose executable matches: the only test by which the engine's
// commands decide that a program is open. Names can be chosen by anyone; the executable file
// the kernel started cannot.

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace tovra::engine {

// Processes (other than this one) whose real user is ours and whose executable path passes
// `match`.
std::vector<pid_t> ownProcessesRunning(const std::function<bool(const std::string& exe)>& match);

// The name a running executable answers to: a Snap's program by its snap (Snap's Chromium runs
// as ".../chromium-browser/chrome" and is "chromium", not Google's "chrome"), anything else by
// its file name.
std::string runningName(const std::string& exe);

}  // namespace tovra::engine
