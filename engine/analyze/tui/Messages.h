#pragma once

// What scans, measurements and probes tell the terminal view when they end. Each names the work
// it belongs to (a scan id and path, a publication, a probe id), so that the answer of work
// that was replaced in the meantime is recognised and dropped.

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "engine/analyze/LiveScan.h"
#include "engine/analyze/Simulators.h"

namespace tovra::analyze::tui {

using LiveScanStartMsg = LiveScanStart;
using LiveScanEventMsg = LiveScanEvent;

// A folder's cached result; `stale` when it is shown only until a fresh scan replaces it.
struct ScanResultMsg {
    std::uint64_t id = 0;
    std::string path;
    ScanResult result;
    Err err;
    bool stale = false;
};

struct OverviewSizeMsg {
    std::shared_ptr<ScanPublication> publication;
    std::string Path;
    std::int64_t Size = 0;
    Err err;
};

struct LocalSnapshotMsg {
    std::uint64_t probeID = 0;
    int count = 0;
    Err err;
};

struct SimulatorMetadataMsg {
    std::uint64_t id = 0;
    std::string path;
    std::map<std::string, SimulatorInfo> devices;
};

}  // namespace tovra::analyze::tui
