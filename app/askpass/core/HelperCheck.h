#pragma once

// The app's `verify` for its askpass server: a connecting helper is accepted only when it runs
// as us, is the installed helper of this app, and has this very process above its sudo and the
// recorded engine run, and is still the same process when all of that has been checked.

#include "app/askpass/core/AskpassPolicy.h"
#include "app/askpass/core/AskpassServer.h"
#include "app/askpass/core/RunRegistry.h"

namespace tovra::askpass {

// When a digest was recorded beside the helper at install time, the helper must match it; an
// unreadable record refuses every helper. `runs` must outlive the server.
AskpassServer::Verify helperCheck(AskpassPolicy policy, const RunRegistry& runs);

}  // namespace tovra::askpass
