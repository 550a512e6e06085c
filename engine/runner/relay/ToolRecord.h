#pragma once

// The app that started this engine run keeps a record of it, and its password sheet answers
// only a sudo that a recorded process started. A tool that runs sudo for the engine (the updates
// tool's apt, the store tool's installer) is told of to the app before it starts, over the
// channel the app gave the run: a socket whose descriptor TOVRA_TOOL_RECORD_FD names. One pid a
// line goes out, "1" (recorded) or "0" comes back. Nothing else the engine runs is ever told of.

#include <sys/types.h>

namespace tovra::engine {

inline constexpr const char* kToolRecordVariable = "TOVRA_TOOL_RECORD_FD";

// Takes the channel out of the environment at the start, before any program is started: no
// program the engine runs inherits it or learns of it.
void takeToolRecordChannel();

// Tells the app that `child`, a child of this process not yet running its program, acts for this
// run. True when the app recorded it; false at once without a channel (a run from a terminal),
// and when the app answered anything else or went away.
bool recordToolWithApp(pid_t child);

}  // namespace tovra::engine
