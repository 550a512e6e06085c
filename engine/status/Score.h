#pragma once

// The health score (0-100, with its band label and issues), the uptime text and the one-line
// diagnosis of a snapshot. Pure functions of their inputs.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/status/Snapshot.h"

namespace tovra::status {

struct Score {
    int score = 100;
    std::string message;
};

Score calculateHealthScore(const CPUStatus& cpu, const MemoryStatus& memory,
                           const std::vector<DiskStatus>& disks, const DiskIOStatus& io,
                           const ThermalStatus& thermal,
                           const std::vector<BatteryStatus>& batteries,
                           std::uint64_t uptimeSeconds);

std::string formatUptime(std::uint64_t seconds);
// "ok", "warn" or "danger" for 7 and 14 days of uptime.
std::string uptimeSeverity(std::uint64_t seconds);
// Level ("danger", "warn", "ok", "unknown") and label ("Service Soon", "Fair", "Healthy", "").
std::pair<std::string, std::string> batteryHealthLabel(const BatteryStatus& battery);
bool diskIsCritical(const DiskStatus& disk);
// The disk the score and the diagnosis watch: the fuller of the one at "/" and the one that holds
// the home folder (a home on a volume of its own fills up apart from the system), else the first
// listed; none without disks.
const DiskStatus* watchedDisk(const std::vector<DiskStatus>& disks);

std::string statusDiagnosisLine(const MetricsSnapshot& snapshot);

// `text` cut to `columns` display columns, ending in "…" when cut.
std::string shortenToColumns(const std::string& text, int columns);

}  // namespace tovra::status
