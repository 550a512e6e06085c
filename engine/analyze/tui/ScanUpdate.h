#pragma once

// What the terminal view does with the answers of its background work: a folder's live scan
// (rows that appear and grow while it runs), cached results, the overview's measurements (at
// most 8 at a time, each row filled in when its measurement ends), the snapshot probe and the
// timer. Like the keys, each returns a Command for the runtime to carry out.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/analyze/tui/Messages.h"
#include "engine/analyze/tui/Model.h"
#include "engine/analyze/tui/Update.h"

namespace tovra::analyze::tui {

inline constexpr std::size_t maxOverviewMeasurements = 8;

// The first command: measure the overview and count snapshots, or scan the folder.
Command initialize(Model& m);

// Cancels the scan in progress and makes the id and publication of the next one.
std::pair<std::uint64_t, std::shared_ptr<ScanPublication>> newLiveScanRequest(Model& m);

Command applyLiveScanStart(Model& m, const LiveScanStartMsg& msg);
Command applyLiveScanEvent(Model& m, const LiveScanEventMsg& msg);
Command applyScanResult(Model& m, const ScanResultMsg& msg);
void flushLiveEntryUpdates(Model& m);
void sortLiveEntriesForActiveMode(Model& m);

Command scheduleOverviewScans(Model& m);
Command applyOverviewSize(Model& m, const OverviewSizeMsg& msg);
// No paths: all of them.
void cancelOverviewScans(Model& m, const std::vector<std::string>& paths = {});

void applyLocalSnapshot(Model& m, const LocalSnapshotMsg& msg);

// Asked after every message that showed another folder or started another scan: the simulator
// device folder gets its devices' names read, any other folder forgets them.
Command refreshSimulatorMetadata(Model& m);
void applySimulatorMetadata(Model& m, const SimulatorMetadataMsg& msg);

// One timer period: live rows are re-sorted or re-filtered, the spinner turns. False when no
// work is left and the timer stops.
bool tick(Model& m);

// Cancels everything still running and gives the disk-usage measurements a moment to end.
void stopMeasurementsForExit(Model& m);

}  // namespace tovra::analyze::tui
