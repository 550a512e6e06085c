#pragma once

// `tovra updates`: the check, the ignore list and the update run are tovra-updates'; the
// engine relays its events, and carries out the store updates the tool hands on in "A" records
// through tovra-store, one app at a time, before it writes the run's summary.

#include <string>
#include <vector>

#include "engine/runner/relay/Invocation.h"

namespace tovra::engine {

struct UpdateRecord {
    std::vector<std::string> fields;  // the type letter first
};

// The NUL-separated records of the tool's standard output; an unfinished last record is
// dropped.
std::vector<UpdateRecord> parseUpdateRecords(const std::string& out);

int runUpdates(const Invocation& inv, const std::string& run);

}  // namespace tovra::engine
