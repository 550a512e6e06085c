#pragma once

// `tovra settings …`: the engine's whole configuration as one document, the edits the Settings
// window makes to the list files and engine.conf, and the command-line link `<dir>/tovra`.

#include <string>
#include <vector>

namespace tovra::engine {

// `args` are the words after "settings"; `input` is standard input (read only by `write`).
// Returns the exit status; refusals (bad word, bad entry, someone else's link) are 2 with one
// sentence on stderr.
int runSettings(const std::vector<std::string>& args, int input);

// Puts the values saved in engine.conf into this process's environment, so that every command
// and the tools it starts obey them; a variable the caller has set already wins.
void applySavedEngineSettings();

}  // namespace tovra::engine
