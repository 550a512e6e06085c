#pragma once

namespace tovra::status {

// tovra-status: one JSON snapshot (--json, or when standard output is not a terminal), a
// stream of snapshots (--watch) or the terminal dashboard.
int runStatusTool(int argc, char** argv);

}  // namespace tovra::status
