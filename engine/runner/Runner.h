#pragma once

// tovra-engine: what the entry script `tovra` hands every command to. It dispatches on the
// command word, hands status, sensors and analyze over to their tools (exec), and runs the
// tools of delegated commands as children whose event lines it relays whole (relay/).

#include <optional>
#include <string>
#include <vector>

#include "engine/runner/relay/Invocation.h"

namespace tovra::engine {

// Nothing when there is no command word.
std::optional<Invocation> parseInvocation(const std::vector<std::string>& argv);

// A person may type `tovra analyze ~/Downloads --json`; the tool reads options only before the
// first path, so they are moved there (and the paths after "--", so none reads as an option).
std::vector<std::string> analyzeOptionsFirst(const std::vector<std::string>& args);

int runEngine(int argc, char** argv);

}  // namespace tovra::engine
