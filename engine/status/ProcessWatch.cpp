/*
 * Turns a series of process lists into alerts. Each update refreshes one track per process, starts
 * or clears its clock, drops the tracks of processes missing from the list, and returns
 * snapshot(), which reads the tracks without changing them. Time enters through the caller's now
 * alone, so successive calls need times that do not go back.
 */
#include "engine/status/ProcessWatch.h"

#include <algorithm>
#include <set>

namespace tovra::status {

ProcessWatchConfig ProcessWatchOptions::snapshotConfig() const {
    return {enabled, cpuThreshold, durationText(window)};
}

std::vector<ProcessAlert> ProcessWatcher::update(TimePoint now,
                                                 const std::vector<ProcessInfo>& processes) {
    if (!options_.enabled)
        return {};
    std::set<Identity> seen;
    for (const ProcessInfo& p : processes) {
        if (p.pid <= 0)
            continue;
        const Identity id{p.pid, p.ppid, p.command};
        seen.insert(id);
        Track& t = tracks_[id];
        t.info = p;
        t.currentAbove = p.cpu >= options_.cpuThreshold;
        if (t.currentAbove) {
            if (!t.firstAbove)
                t.firstAbove = now;
            // With a 5-minute window, a process above since 10:00 triggers at the first update at
            // or after 10:05; one lower reading at 10:03 starts the count afresh. triggeredAt is
            // set once, so a lasting alert keeps its time.
            if (now - *t.firstAbove >= options_.window && !t.triggeredAt)
                t.triggeredAt = now;
        } else {
            t.firstAbove.reset();
            t.triggeredAt.reset();
        }
    }
    std::erase_if(tracks_, [&](const auto& entry) { return !seen.count(entry.first); });
    return snapshot();
}

std::vector<ProcessAlert> ProcessWatcher::snapshot() const {
    if (!options_.enabled)
        return {};
    std::vector<ProcessAlert> alerts;
    for (const auto& [id, t] : tracks_)
        if (t.currentAbove && t.triggeredAt)
            alerts.push_back({t.info.pid, t.info.name, t.info.command, t.info.cpu,
                              options_.cpuThreshold, durationText(options_.window), *t.triggeredAt,
                              "active"});
    std::sort(alerts.begin(), alerts.end(), [](const ProcessAlert& a, const ProcessAlert& b) {
        if ((a.status == "active") != (b.status == "active"))
            return a.status == "active";
        if (a.triggered_at != b.triggered_at)
            return a.triggered_at < b.triggered_at;
        if (a.cpu != b.cpu)
            return a.cpu > b.cpu;
        return a.pid < b.pid;
    });
    return alerts;
}

}  // namespace tovra::status
