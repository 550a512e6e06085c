#pragma once

// The engine's `clean` command: a dry run that measures the catalogued locations, records what
// it found under its run id and writes a plan; a detail run listing one group's entries; and an
// apply that removes only recorded entries of the groups a plan selects, re-checking each one.

#include <functional>
#include <string>
#include <vector>

#include "engine/runner/system/AdminCommands.h"

namespace tovra::engine {

struct CleanContext {
    int out = 1;  // event lines
    // The app reads event lines; a person at a terminal gets a plan of the default selection.
    bool events = true;
    std::string run;
    std::string engineVersion;
    AdminCommands* admin = nullptr;
    bool requestAdmin = false;  // TOVRA_REQUEST_ADMIN=1
    // Where the system locations are measured; their commands always act on the real ones.
    std::string systemRoot;
    // Folders whose direct sub-folders count as removable volumes; empty: /media/<user> and
    // /run/media/<user>.
    std::vector<std::string> volumeParents;
    std::function<bool()> interrupted = [] { return false; };
};

// Everything after the command word ("--events" already removed); returns the exit status.
int runClean(const std::vector<std::string>& args, const CleanContext& ctx);

}  // namespace tovra::engine
