/*
 * Reads status samples and derives the figures that need more than one field or a fallback. read
 * does the parsing through the field table, and decode is read with the error dropped. The other
 * methods work on the optional fields alone and change nothing.
 */
#include "app/kit/sources/StatusSnapshot.h"

#include <algorithm>

#include "app/kit/sources/StatusSnapshotFields.h"

namespace tovra::kit {

base::Expected<StatusSnapshot, SnapshotReadError> StatusSnapshot::read(std::string_view line) {
    return json_fields::readLine<StatusSnapshot>(line);
}

std::optional<StatusSnapshot> StatusSnapshot::decode(std::string_view line) {
    auto r = read(line);
    if (!r)
        return std::nullopt;
    return std::move(r).value();
}

std::optional<StatusSnapshot::UInt> StatusSnapshot::Disk::freeBytes() const {
    if (!total)
        return std::nullopt;
    // Capped, so free space never exceeds the volume's size.
    if (available)
        return std::min(*available, *total);
    const UInt u = used.value_or(0);
    // The values are unsigned, so used 120 of total 100 must give 0 here instead of wrapping
    // round. A missing used figure counts as 0.
    return u < *total ? *total - u : 0;
}

std::optional<platform::DiskSpace> StatusSnapshot::Disk::space() const {
    if (!total || *total == 0 || !used || *used > *total)
        return std::nullopt;
    // freeBytes() has a value here, since total was checked above.
    return platform::DiskSpace{*total, *total - *used, *freeBytes()};
}

std::optional<StatusSnapshot::Disk> StatusSnapshot::bootDisk() const {
    if (!disks)
        return std::nullopt;
    for (const auto& d : *disks)
        if (d.mount == "/")
            return d;
    // A disk that doesn't say whether it is external counts as internal.
    for (const auto& d : *disks)
        if (d.external != true)
            return d;
    return std::nullopt;
}

std::optional<StatusSnapshot::Disk> StatusSnapshot::homeDisk() const {
    if (disks)
        for (const auto& d : *disks)
            if (d.home == true)
                return d;
    return std::nullopt;
}

std::vector<StatusSnapshot::Battery> StatusSnapshot::presentBatteries() const {
    std::vector<Battery> out;
    if (batteries)
        std::copy_if(batteries->begin(), batteries->end(), std::back_inserter(out),
                     [](const Battery& b) { return b.percent && *b.percent >= 0; });
    return out;
}

std::pair<double, double> StatusSnapshot::networkTotals() const {
    double rx = 0, tx = 0;
    if (network)
        for (const auto& n : *network) {
            // Skipped rates don't lower the sum: -1 and 3 give 3.
            if (n.rxRate && *n.rxRate > 0)
                rx += *n.rxRate;
            if (n.txRate && *n.txRate > 0)
                tx += *n.txRate;
        }
    return {rx, tx};
}

std::optional<double> StatusSnapshot::hottest() const {
    if (!thermal)
        return std::nullopt;
    std::optional<double> best;
    // Battery temperature takes no part.
    for (const auto& t : {thermal->cpuTemp, thermal->gpuTemp})
        if (t && *t > 0 && (!best || *t > *best))
            best = t;
    return best;
}

}  // namespace tovra::kit
