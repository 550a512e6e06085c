#pragma once

// `tovra privacy`: the scan is tovra-privacy's; the apply is the engine's. The engine asks the
// tool which chosen apps are open (and the app to close them), lets the tool edit files and
// databases with backups, then removes the paths the tool lists itself: without following a
// link, inside the home folder only, each entry checked again right before it goes.

#include <string>
#include <vector>

#include "engine/runner/relay/Invocation.h"

namespace tovra::engine {

int runPrivacy(const Invocation& inv, const std::string& run);

// The folders the cleaner definitions are read from, as the privacy tool reads them.
std::vector<std::string> cleanerFolders();

}  // namespace tovra::engine
