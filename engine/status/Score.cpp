#include "engine/status/Score.h"

#include <algorithm>
#include <cmath>

#include "engine/common/term/TextWidth.h"
#include "engine/units/Units.h"

namespace tovra::status {

Score calculateHealthScore(const CPUStatus& cpu, const MemoryStatus& memory,
                           const std::vector<DiskStatus>& disks, const DiskIOStatus& io,
                           const ThermalStatus& thermal,
                           const std::vector<BatteryStatus>& batteries,
                           std::uint64_t uptimeSeconds) {
    std::vector<std::string> issues;
    double cpuPenalty = 0, memPenalty = 0;
    const double u = cpu.usage;
    if (u > 50)
        cpuPenalty = u > 85 ? (u - 50) * 30 / 50 : (u - 50) * 15 / 35;
    if (u > 85)
        issues.push_back("High CPU");
    const double m = memory.used_percent;
    if (m > 70)
        memPenalty = m > 88 ? 25 * (m - 70) / 30 : 12.5 * (m - 70) / 18;
    if (m > 88)
        issues.push_back("High Memory");
    double score = 100 - cpuPenalty - memPenalty;
    if (memory.pressure == "warn") {
        score -= 5;
        issues.push_back("Memory Pressure");
    } else if (memory.pressure == "critical") {
        score -= 15;
        issues.push_back("Critical Memory");
    }
    if (const DiskStatus* watched = watchedDisk(disks)) {
        const double d = watched->used_percent;
        if (d > 80)
            score -= d > 93 ? (d - 80) * 20 / 20 : (d - 80) * 10 / 13;
        if (diskIsCritical(*watched))
            issues.push_back("Disk Almost Full");
    }
    for (const DiskStatus& disk : disks) {
        if (disk.smart_status == "failing") {
            issues.push_back("Disk SMART Failing");
            score = std::min(score, 44.0);
            break;
        }
    }
    const double t = thermal.cpu_temp;
    if (t > 85) {
        score -= 15;
        issues.push_back("Overheating");
    } else if (t > 65) {
        score -= (t - 65) * 15 / 20;
    }
    const double x = io.read_rate + io.write_rate;
    if (x > 150) {
        score -= 10;
        issues.push_back("Heavy Disk IO");
    } else if (x > 50) {
        score -= (x - 50) * 10 / 100;
    }
    if (!batteries.empty()) {
        const std::string level = batteryHealthLabel(batteries.front()).first;
        if (level == "warn") {
            score -= 2;
        } else if (level == "danger") {
            score -= 5;
            issues.push_back("Battery Service Soon");
        }
    }
    if (uptimeSeconds > 1'209'600) {
        score -= 3;
        issues.push_back("Restart Recommended");
    } else if (uptimeSeconds > 604'800) {
        score -= 1;
    }
    score = std::clamp(score, 0.0, 100.0);
    const char* label = score >= 85   ? "Excellent"
                        : score >= 65 ? "Good"
                        : score >= 45 ? "Fair"
                                      : "Needs Attention";
    std::string message = label;
    for (std::size_t i = 0; i < issues.size(); ++i)
        message += (i == 0 ? ": " : ", ") + issues[i];
    return {static_cast<int>(score), message};
}

std::string formatUptime(std::uint64_t seconds) {
    const std::uint64_t days = seconds / 86'400, hours = (seconds % 86'400) / 3'600,
                        minutes = (seconds % 3'600) / 60;
    if (days > 0)
        return std::to_string(days) + "d " + std::to_string(hours) + "h";
    if (hours > 0)
        return std::to_string(hours) + "h " + std::to_string(minutes) + "m";
    return std::to_string(minutes) + "m";
}

std::string uptimeSeverity(std::uint64_t seconds) {
    if (seconds < 604'801)
        return "ok";
    if (seconds < 1'209'601)
        return "warn";
    return "danger";
}

std::pair<std::string, std::string> batteryHealthLabel(const BatteryStatus& b) {
    if (b.capacity >= 1 && b.capacity <= 59)
        return {"danger", "Service Soon"};
    if (b.cycle_count > 1000 || (b.capacity >= 1 && b.capacity <= 79))
        return {"warn", "Fair"};
    if (b.capacity > 0)
        return {"ok", "Healthy"};
    return {"unknown", ""};
}

bool diskIsCritical(const DiskStatus& d) {
    const std::uint64_t free = d.available;
    return d.used_percent >= 90 && free < 30'000'000'000ULL;
}

const DiskStatus* watchedDisk(const std::vector<DiskStatus>& disks) {
    const DiskStatus* watched = nullptr;
    for (const DiskStatus& d : disks)
        if ((d.mount == "/" || d.home) && (!watched || d.used_percent > watched->used_percent))
            watched = &d;
    return watched ? watched : disks.empty() ? nullptr : &disks.front();
}

std::string shortenToColumns(const std::string& text, int columns) {
    // Display columns: a wide (CJK) character takes two, so a name never pushes a line out.
    if (static_cast<int>(term::displayWidth(text)) <= columns)
        return text;
    if (columns <= 0)
        return "";
    return term::cutToWidth(text, static_cast<std::size_t>(columns - 1)) + "\u2026";
}

std::string statusDiagnosisLine(const MetricsSnapshot& s) {
    const bool fresh = s.process_stale && !*s.process_stale;
    const auto& disks = s.disks ? *s.disks : std::vector<DiskStatus>{};
    for (const DiskStatus& d : disks)
        if (d.smart_status == "failing")
            return "SMART failing, back up now";
    const auto& top = s.top_processes ? *s.top_processes : std::vector<ProcessInfo>{};
    if (s.cpu.usage > 85) {
        if (fresh && !top.empty()) {
            const ProcessInfo* best = &top.front();
            for (const ProcessInfo& p : top)
                if (p.cpu > best->cpu)
                    best = &p;
            if (best->cpu >= 50)
                return shortenToColumns(best->name, 18) + " high CPU";
        }
        return "CPU load high";
    }
    if (s.memory.pressure == "warn" || s.memory.pressure == "critical" ||
        s.memory.used_percent > 88) {
        if (fresh && !top.empty()) {
            const ProcessInfo* best = &top.front();
            for (const ProcessInfo& p : top)
                if (p.memory > best->memory)
                    best = &p;
            if (best->memory > 0)
                return shortenToColumns(best->name, 18) + " memory pressure";
        }
        return "Memory pressure high";
    }
    if (const DiskStatus* root = watchedDisk(disks)) {
        const std::uint64_t free = root->available;
        if (root->used_percent >= 90 && free < 30'000'000'000ULL)
            return "Disk low, " + units::BytesBinShort(free) + " free";
    }
    if (s.batteries)
        for (const BatteryStatus& b : *s.batteries) {
            if (b.capacity >= 1 && b.capacity <= 79)
                return "Battery health low";
            if (b.cycle_count > 1000)
                return "Battery cycles high";
        }
    if (s.thermal.cpu_temp > 65)
        return "CPU temperature high";
    if (s.disk_io.read_rate + s.disk_io.write_rate > 150)
        return "Disk I/O busy";
    if (s.health_score_msg.find(':') != std::string::npos)
        return s.health_score_msg;
    return "All clear";
}

}  // namespace tovra::status
