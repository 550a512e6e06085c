#pragma once

// The app that started this engine run keeps a record of it, and its password sheet answers
// only a sudo the run told it of before that process became sudo. Over the channel the app gave
// the run (a socket whose descriptor TOVRA_TOOL_RECORD_FD names) one line goes out for each
// child not yet running its program: "tool <pid>" for a tool of the engine's own that runs sudo
// for it (the updates tool's apt, the store tool's installer), "sudo <pid>" for a child that is
// about to become the system's sudo; "1" (recorded) or "0" comes back. A tool is handed the
// same channel to tell of its own sudo. Nothing else the engine runs is ever told of, so a
// program that becomes sudo by exec, under a pid nobody told of, gets no password.

#include <sys/types.h>

#include <functional>

namespace tovra::engine {

inline constexpr const char* kToolRecordVariable = "TOVRA_TOOL_RECORD_FD";

// Takes the channel out of the environment at the start, before any program is started: no
// program the engine runs inherits it or learns of it.
void takeToolRecordChannel();
// The channel's descriptor, for a tool that runs sudo for the engine; -1 without one.
int toolRecordChannel();

// Tells the app that `child`, a child of this process not yet running its program, acts for this
// run. True when the app recorded it; false at once without a channel (a run from a terminal),
// and when the app answered anything else or went away.
bool recordToolWithApp(pid_t child);
// The same for a child that is about to run the system's sudo.
bool recordSudoWithApp(pid_t child);
// For SpawnOptions::beforeExec of a sudo run: tells the app of it, recorded or not (without the
// record that sudo simply gets no password).
std::function<void(pid_t)> tellAppOfSudo();

}  // namespace tovra::engine
