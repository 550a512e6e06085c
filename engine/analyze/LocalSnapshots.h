#pragma once

// The count of local snapshots shown in the overview's header.

#include <string>

#include "base/Expected.h"
#include "engine/analyze/Context.h"
#include "engine/analyze/Errors.h"

namespace tovra::analyze {

// The number of snapshots the volume holding `volume` keeps of itself.
base::Expected<int, Error> runLocalSnapshotCommand(const Context& ctx, const std::string& volume);

// In a listing as tmutil prints it: Time Machine snapshots and those other programs made; the
// system's own ("com.apple." names other than Time Machine's) and heading lines do not count.
int parseLocalSnapshotCount(const std::string& output);

}  // namespace tovra::analyze
