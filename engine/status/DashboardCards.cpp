// What each part of the dashboard says: the header, the alert bar and the six cards.

#include "engine/status/Dashboard.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "engine/status/Collector.h"
#include "engine/status/DashboardStyle.h"
#include "engine/status/Processes.h"
#include "engine/status/Score.h"
#include "engine/units/Units.h"

namespace tovra::status {

// Builds a fixed lead (title and health score) and then looks for the richest set of machine
// details that still fits beside it on one line. Whole groups are dropped first, then single
// items, and if nothing fits the lead stands alone. A width below 1 is taken as 80.
std::string renderHeader(const std::string& error, int width, const MetricsSnapshot& s) {
    const int w = width < 1 ? 80 : width;
    std::string lead = dashboard::paint("Status", dashboard::kTitle) + "  " +
                       dashboard::paint("Health ", dashboard::kMuted) +
                       dashboard::paint(dashboard::fmt("\u25CF %d", s.health_score),
                                        dashboard::scoreStyle(s.health_score));
    // With an error present the diagnosis is left out; the error gets its own paragraph at the
    // end.
    if (error.empty())
        lead += " " + dashboard::paint(statusDiagnosisLine(s), dashboard::kMuted);
    // Remembered because a lead that had to be cut already fills the line, so trying to add items
    // further down would be pointless.
    const bool cut = displayWidth(lead) > w;
    if (cut)
        lead = cutToWidth(lead, w);
    std::vector<std::string> identity, capacity, display, system;
    if (!s.hardware.model.empty())
        identity.push_back(dashboard::paint(s.hardware.model, dashboard::kAccent));
    if (!s.hardware.cpu_model.empty()) {
        std::string cpu = s.hardware.cpu_model;
        // The GPU core count rides on the CPU's item, as in "…, 10GPU", so the two are kept or
        // dropped together.
        if (s.gpu && !s.gpu->empty() && s.gpu->front().core_count > 0)
            cpu += dashboard::fmt(", %dGPU", s.gpu->front().core_count);
        identity.push_back(cpu);
    }
    // The hardware description's text wins; the measured memory total stands in when that text is
    // empty.
    if (!s.hardware.total_ram.empty())
        capacity.push_back("RAM " + s.hardware.total_ram);
    else if (s.memory.total > 0)
        capacity.push_back("RAM " + units::BytesBin(s.memory.total));
    if (!s.hardware.disk_size.empty()) {
        capacity.push_back("Disk " + s.hardware.disk_size);
    } else if (s.disks && !s.disks->empty()) {
        // Starts from the first disk so that there is a size to show even when no volume is
        // mounted at "/".
        const DiskStatus* root = &s.disks->front();
        for (const auto& d : *s.disks)
            if (d.mount == "/") {
                root = &d;
                break;
            }
        if (root->total > 0)
            capacity.push_back("Disk " + units::BytesBin(root->total));
    }
    if (!s.hardware.refresh_rate.empty())
        display.push_back(s.hardware.refresh_rate);
    // The OS version and uptime need more than 80 columns, so they are also absent when the width
    // is unknown and 80 is assumed.
    if (w > 80) {
        if (!s.hardware.os_version.empty())
            system.push_back(s.hardware.os_version);
        if (!s.uptime.empty()) {
            // Any severity other than "ok" and "warn" falls through to the danger style with the
            // restart arrow.
            const std::string sev = uptimeSeverity(s.uptime_seconds);
            system.push_back(
                sev == "ok" ? dashboard::paint("up " + s.uptime, dashboard::kMuted)
                : sev == "warn"
                    ? dashboard::paint("up " + s.uptime, dashboard::kWarning)
                    : dashboard::paint("up " + s.uptime + " \u21BB", dashboard::kDanger));
        }
    }
    auto concat = [](std::initializer_list<const std::vector<std::string>*> parts) {
        std::vector<std::string> out;
        for (auto* p : parts)
            out.insert(out.end(), p->begin(), p->end());
        return out;
    };
    // Ordered from fullest to leanest, because the loop below takes the first that fits. The
    // system group goes first, then the display.
    std::vector<std::vector<std::string>> candidates = {
        concat({&identity, &capacity, &display, &system}), concat({&identity, &capacity, &display}),
        concat({&identity, &capacity})};
    // With both a model and a CPU known, one more step gives up the CPU and keeps the model. With
    // a single identity item this would repeat the candidate before it.
    if (identity.size() == 2) {
        std::vector<std::string> firstOnly = {identity.front()};
        candidates.push_back(concat({&firstOnly, &capacity}));
    }
    candidates.push_back(capacity);
    std::string line;
    for (const auto& items : candidates) {
        if (items.empty())
            continue;
        const std::string full = lead + "  " + dashboard::joinItems(items);
        // Measured in display cells, so the escape sequences of painted items do not count against
        // the width.
        if (displayWidth(full) <= w) {
            line = full;
            break;
        }
    }
    // No whole group fitted, so items are taken off the end one at a time: refresh rate first,
    // then disk, RAM, CPU and last the model. This can still save the model where even the
    // capacity group alone was too wide.
    if (line.empty()) {
        line = lead;
        if (!cut) {
            auto items = concat({&identity, &capacity, &display});
            while (!items.empty()) {
                const std::string full = lead + "  " + dashboard::joinItems(items);
                if (displayWidth(full) <= w) {
                    line = full;
                    break;
                }
                items.pop_back();
            }
        }
    }
    if (!error.empty())
        line += "\n\n" + dashboard::paint("ERROR: " + error, dashboard::kDanger);
    return line;
}

// Tells how far the process sample can be relied on, from the three states of process_stale: false
// gives an empty string, true gives "STALE" with the sample's time, and an unset flag gives
// "UNKNOWN". A negative maxWidth means no limit; otherwise the time is dropped first, then the
// whole label.
std::string processFreshnessLabel(const MetricsSnapshot& s, int maxWidth) {
    if (s.process_stale && !*s.process_stale)
        return "";
    const std::string label = s.process_stale ? "STALE" : "UNKNOWN";
    if (maxWidth >= 0 && maxWidth < displayWidth(label))
        return "";
    // An unknown state never carries a time, even when process_collected_at is set.
    if (label == "UNKNOWN" || !s.process_collected_at)
        return label;
    const std::time_t secs = std::chrono::system_clock::to_time_t(*s.process_collected_at);
    std::tm local{};
    localtime_r(&secs, &local);
    char buf[64];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &local);
    std::string when = buf;
    // Seconds east of UTC, written the ISO 8601 way. For -12600 the sign is '-', 12600 / 3600
    // gives 3 and 12600 % 3600 / 60 gives 30, so the suffix is "-03:30"; 0 becomes "Z". labs keeps
    // the sign out of both numbers.
    const long off = local.tm_gmtoff;
    when += off == 0 ? "Z"
                     : dashboard::fmt("%c%02ld:%02ld", off < 0 ? '-' : '+', std::labs(off) / 3600,
                                      std::labs(off) % 3600 / 60);
    const std::string full = label + " " + when;
    // "STALE" with a UTC time takes 26 cells, with a numeric offset 31; in less room the bare word
    // is returned.
    return maxWidth >= 0 && displayWidth(full) > maxWidth ? label : full;
}

// Describes the first active alert in full and merely counts the others. Without an active alert
// the result is empty, which dashboardView uses to leave the bar out altogether.
std::string renderProcessAlertBar(const MetricsSnapshot& s, int width) {
    // These point into the snapshot's own list, which outlives the call, so nothing is copied.
    std::vector<const ProcessAlert*> active;
    if (s.process_alerts)
        for (const auto& a : *s.process_alerts)
            if (a.status == "active")
                active.push_back(&a);
    if (active.empty())
        return "";
    // An unset flag counts as not fresh, so the bar then speaks of a last alert rather than a
    // current one.
    const bool fresh = s.process_stale && !*s.process_stale;
    // The 2 is for the blanks at both ends of the banner. At width 11 nine cells remain, too few
    // for the ten of "LAST ALERT", so "OLD" is used; from 12 on the long tag fits.
    const std::string tag = fresh ? "ALERT"
                            : width > 0 && std::max(0, width - 2) < displayWidth("LAST ALERT")
                                ? "OLD"
                                : "LAST ALERT";
    // Carries just the pid and name, so that the alert names its process through the same
    // formatter used for process entries.
    ProcessInfo p;
    p.pid = active[0]->pid;
    p.name = active[0]->name;
    std::string rest =
        dashboard::fmt("%s at %.1f%% for %s (threshold %.1f%%)", formatProcessLabel(p).c_str(),
                       active[0]->cpu, active[0]->window.c_str(), active[0]->threshold);
    if (active.size() > 1)
        rest += dashboard::fmt(" \u00B7 +%d more", static_cast<int>(active.size()) - 1);
    std::string text = tag + " " + rest;
    if (!fresh) {
        // Cells left for the freshness label after the tag, its separator and the two end blanks;
        // -1 lifts the limit when the width is unknown. At width 40 with "LAST ALERT" that is 40 -
        // 13 - 2 = 25, one short of a stale label with a UTC time, so the label shrinks to
        // "STALE".
        const int room = width <= 0 ? -1 : std::max(0, width - displayWidth(tag + " \u00B7 ") - 2);
        const std::string label = processFreshnessLabel(s, room);
        if (!label.empty())
            text = tag + " \u00B7 " + label + " \u00B7 " + rest;
    }
    const std::string banner = " " + text + " ";
    return dashboard::paint(width > 0 ? cutToWidth(banner, width) : banner, dashboard::kAlertBar);
}

namespace {

// The widest volume name the disk card gives room to; a longer one ends in "…".
constexpr int kVolumeNameCells = 9;

// A volume by the name its user knows: where it is mounted, or for a drive the desktop mounted
// under /media/USER or /run/media/USER, the label it is mounted by.
std::string volumeName(const DiskStatus& d) {
    // A volume without a mount point goes by its device.
    std::string name = d.mount.empty() ? d.device : d.mount;
    for (const std::string_view removable : {"/media/", "/run/media/"}) {
        if (name.rfind(removable, 0) != 0)
            continue;
        // In "/media/USER/STICK" the search starts at 7 and finds the slash at 11, leaving
        // "STICK". A path with nothing after the user part stays whole: "/media/STICK" is then 12
        // cells long and gets shortened to "/media/S…".
        const auto user = name.find('/', removable.size());
        if (user != std::string::npos && user + 1 < name.size())
            name = name.substr(user + 1);
        break;
    }
    if (displayWidth(name) > kVolumeNameCells)
        name = cutToWidth(name, kVolumeNameCells - 1) + "\u2026";
    return name;
}

}  // namespace

// Returns six cards whatever data is there, in a fixed order that renderTwoColumns relies on when
// it pairs neighbours. Sections without data hold a placeholder line. cardWidth decides which
// optional parts are worth adding; lines that still come out too long are cut later by renderCard.
// A coreRows of 0 or less lists every core.
std::vector<Card> buildCards(int cardWidth, int coreRows, bool fullCollected,
                             const MetricsSnapshot& s) {
    const int w = cardWidth < 1 ? 38 : cardWidth;
    std::vector<Card> cards;

    Card cpu{"\u25C9", "CPU", {}};
    std::string total = "Total  " + dashboard::progressBar(s.cpu.usage) + "  " +
                        dashboard::fmt("%5.1f%%", s.cpu.usage);
    if (s.thermal.cpu_temp > 0)
        total += " @ " + dashboard::colorizeTemp(s.thermal.cpu_temp) + "\u00B0C";
    cpu.lines.push_back(total);
    // Estimated per-core figures are not drawn as rows, since they would look like measurements.
    if (s.cpu.per_core_estimated) {
        cpu.lines.push_back(
            dashboard::paint("Per-core data unavailable, using averaged load", dashboard::kMuted));
    } else if (s.cpu.per_core && !s.cpu.per_core->empty()) {
        // Each load is paired with its 1-based core number before sorting, so a row keeps its
        // core's name. The sort is stable, so equally busy cores stay in number order and do not
        // trade places between frames.
        std::vector<std::pair<double, int>> cores;
        for (std::size_t i = 0; i < s.cpu.per_core->size(); ++i)
            cores.push_back({(*s.cpu.per_core)[i], static_cast<int>(i) + 1});
        std::stable_sort(cores.begin(), cores.end(),
                         [](auto a, auto b) { return a.first > b.first; });
        // With 8 cores and coreRows 4 the four busiest are shown; a limit at or above the core
        // count shows them all.
        const std::size_t shown =
            coreRows <= 0 || static_cast<std::size_t>(coreRows) >= cores.size()
                ? cores.size()
                : static_cast<std::size_t>(coreRows);
        for (std::size_t i = 0; i < shown; ++i)
            cpu.lines.push_back(dashboard::fmt("Core%-2d ", cores[i].second) +
                                dashboard::progressBar(cores[i].first) +
                                dashboard::fmt("  %5.1f%%", cores[i].first));
    }
    const std::string loads =
        dashboard::fmt("Load   %.2f / %.2f / %.2f", s.cpu.load1, s.cpu.load5, s.cpu.load15);
    // The split such as "8P+4E" needs both counts to be at least 1; otherwise the logical core
    // count is given.
    const std::string load =
        loads + (s.cpu.p_core_count >= 1 && s.cpu.e_core_count >= 1
                     ? dashboard::fmt(", %dP+%dE", s.cpu.p_core_count, s.cpu.e_core_count)
                     : dashboard::fmt(", %d cores", s.cpu.logical_cpu));
    cpu.lines.push_back(load);
    cards.push_back(cpu);

    Card mem{"\u25EB", "Memory", {}};
    const MemoryStatus& m = s.memory;
    mem.lines.push_back("Used   " + dashboard::progressBar(m.used_percent) + "  " +
                        dashboard::fmt("%5.1f%%", m.used_percent));
    // Taken from available memory, not from 100 minus used_percent, so the two bars need not add
    // up to 100. A total of 0 gives 0 instead of a division by zero.
    const double freePct =
        m.total ? static_cast<double>(m.available) / static_cast<double>(m.total) * 100 : 0;
    mem.lines.push_back("Free   " + dashboard::freeBar(freePct) + "  " +
                        dashboard::fmt("%5.1f%%", freePct));
    // Puts a value and the available memory on one line, switching the latter to its compact form
    // when the line would exceed the card.
    auto detail = [&](const std::string& label, const std::string& value) {
        const std::string line = dashboard::fmt("%-6s ", label.c_str()) + value + " \u00B7 Avail " +
                                 units::BytesBin(m.available);
        if (displayWidth(line) <= w)
            return line;
        return dashboard::fmt("%-6s ", label.c_str()) + value + " \u00B7 Avail " +
               units::BytesBinCompact(m.available);
    };
    // Either branch adds two lines, so the card's height does not depend on whether the machine
    // has swap. With swap, the total shares its line with the available memory; without it, that
    // place goes to the cache.
    if (m.swap_used || m.swap_total) {
        const double swapPct = m.swap_total ? static_cast<double>(m.swap_used) /
                                                  static_cast<double>(m.swap_total) * 100
                                            : 0;
        std::string swap =
            "Swap   " + dashboard::progressBar(swapPct) + "  " + dashboard::fmt("%5.1f%%", swapPct);
        const std::string longer = swap + " " + units::BytesBinCompact(m.swap_used) + "/" +
                                   units::BytesBinCompact(m.swap_total);
        // The used and total amounts are extra: on a narrow card the bar and percentage stand
        // alone.
        mem.lines.push_back(displayWidth(longer) > w ? swap : longer);
        mem.lines.push_back(
            detail("Total", units::BytesBin(m.used) + " / " + units::BytesBin(m.total)));
    } else {
        mem.lines.push_back("Total  " + units::BytesBin(m.used) + " / " + units::BytesBin(m.total));
        mem.lines.push_back(m.cached > 0 ? detail("Cache", units::BytesBin(m.cached))
                                         : "Avail  " + units::BytesBin(m.available));
    }
    // Any other pressure value adds no line.
    if (m.pressure == "warn")
        mem.lines.push_back(dashboard::paint("Status warn", dashboard::kWarning));
    else if (m.pressure == "critical")
        mem.lines.push_back(dashboard::paint("Status critical", dashboard::kDanger));
    cards.push_back(mem);

    Card disk{"\u25A5", "Disk", {}};
    // An unset list and an empty one are treated alike. This is a local copy, and the pointers
    // gathered below refer to it, so it must stay unchanged while they are in use.
    const auto disks = s.disks.value_or(std::vector<DiskStatus>{});
    if (disks.empty()) {
        disk.lines.push_back(dashboard::paint("Collecting...", dashboard::kMuted));
    } else {
        // Internal volumes are listed before external ones, each group in the snapshot's order.
        std::vector<const DiskStatus*> internal, external;
        for (const auto& d : disks)
            (d.external ? external : internal).push_back(&d);
        auto label = [](const DiskStatus* d) { return volumeName(*d); };
        // The names take the column the card's other labels take ("Total", "I/O": six cells),
        // or as many as the widest name needs.
        int column = 6;
        for (const auto& d : disks)
            column = std::max(column, displayWidth(volumeName(d)));
        // column is at least as wide as every name, so the difference cannot be negative when it
        // is cast to an unsigned size.
        auto padded = [&](const DiskStatus* d) {
            const std::string name = label(d);
            return name + std::string(static_cast<std::size_t>(column - displayWidth(name)), ' ');
        };
        for (const auto* group : {&internal, &external})
            for (const DiskStatus* d : *group) {
                // Purgeable space is taken off the free figure when it is the smaller of the two,
                // which keeps the unsigned subtraction from wrapping. With 100 available, 30
                // purgeable shows 70 free, while 120 purgeable leaves the 100 as it is.
                std::uint64_t free = d->available;
                free = d->purgeable < free ? free - d->purgeable : free;
                const std::string lead =
                    padded(d) + " " + dashboard::progressBar(d->used_percent) + "  ";
                disk.lines.push_back(lead + units::BytesBinShort(d->used) + " used, " +
                                     units::BytesBinShort(free) + " free");
            }
        // Size, file system and purgeable space are given for a lone disk; with several, each has
        // just its own row above.
        if (disks.size() == 1) {
            std::vector<std::string> meta = {units::BytesBinShort(disks[0].total)};
            std::string type = disks[0].fstype;
            // Goes through unsigned char because toupper is undefined for negative char values.
            std::transform(type.begin(), type.end(), type.begin(),
                           [](unsigned char c) { return std::toupper(c); });
            if (!type.empty())
                meta.push_back(type);
            if (disks[0].purgeable > 0)
                meta.push_back(units::BytesBinShort(disks[0].purgeable) + " purgeable");
            disk.lines.push_back("Total  " + dashboard::joinItems(meta));
        }
        // A lone disk needs no name beside its verdict; with several, each failing one is named.
        // The backup advice is added once, after them all.
        std::vector<std::string> failing;
        for (const auto* group : {&internal, &external})
            for (const DiskStatus* d : *group)
                if (d->smart_status == "failing")
                    failing.push_back(disks.size() == 1
                                          ? dashboard::paint("Failing", dashboard::kDanger)
                                          : label(d) + " " +
                                                dashboard::paint("FAIL", dashboard::kDanger));
        if (!failing.empty()) {
            failing.push_back(dashboard::paint("Back up now", dashboard::kDanger));
            disk.lines.push_back(dashboard::fmt("%-*s ", 6, "SMART") +
                                 dashboard::joinItems(failing));
        }
    }
    // Drawn even while the disk list is still empty. The label is padded to six cells plus a
    // blank, so its values start in the same column as those after "Total".
    disk.lines.push_back(dashboard::fmt("%-*s ", 6, "I/O") + dashboard::ioBar(s.disk_io.read_rate) +
                         " R " + dashboard::formatRateCompact(s.disk_io.read_rate) + " \u00B7 " +
                         dashboard::ioBar(s.disk_io.write_rate) + " W " +
                         dashboard::formatRateCompact(s.disk_io.write_rate) + " MB/s");
    cards.push_back(disk);

    Card power{"\u25EA", "Power", {}};
    if (s.batteries && !s.batteries->empty()) {
        // With more than one battery the first stands for all.
        const BatteryStatus& b = s.batteries->front();
        // A lower-case copy for the comparisons below; the original spelling is what
        // formatBatteryStatus receives.
        std::string status = b.status;
        std::transform(status.begin(), status.end(), status.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        const std::string pct = dashboard::fmt("%5.1f%%", b.percent);
        // A low level is painted as danger only when the battery is not being charged: 15% is red
        // while discharging and plain while charging.
        power.lines.push_back("Level  " + dashboard::batteryBar(b.percent) + "  " +
                              (b.percent < 20 && status != "charging" && status != "charged"
                                   ? dashboard::paint(pct, dashboard::kDanger)
                                   : pct));
        // A capacity of 0 counts as not reported and drops the row. Below 70 is danger, 70 to 84 a
        // warning, and from 85 on the number is plain.
        if (b.capacity > 0) {
            const std::string cap = dashboard::fmt("%5d%%", b.capacity);
            power.lines.push_back("Health " + dashboard::batteryBar(b.capacity) + "  " +
                                  (b.capacity < 70   ? dashboard::paint(cap, dashboard::kDanger)
                                   : b.capacity < 85 ? dashboard::paint(cap, dashboard::kWarning)
                                                     : cap));
        }
        // The bar is always full: the figure is the adapter's maximum, not a measured draw, so
        // there is no proportion to show.
        if (s.thermal.adapter_power > 0 && dashboard::isPoweredByAC(status))
            power.lines.push_back(
                dashboard::fmt("%-6s ", "Input") +
                dashboard::paint(dashboard::bar(100, 16, "\u2588", "\u2591"), dashboard::kOk) +
                "  " +
                dashboard::fmt("%6s",
                               dashboard::fmt("%.0fW max", s.thermal.adapter_power).c_str()));
        std::vector<std::string> items;
        std::string first = dashboard::formatBatteryStatus(b.status);
        // An empty or "0:00" time is treated as no estimate.
        if (!b.time_left.empty() && b.time_left != "0:00")
            first += " \u00B7 " +
                     dashboard::paint(b.time_left, dashboard::isPoweredByAC(status) ? dashboard::kOk
                                                   : b.percent < 20 ? dashboard::kDanger
                                                                    : dashboard::kMuted);
        items.push_back(first);
        const auto [level, healthLabel] = batteryHealthLabel(b);
        // The computed label is used only when a cycle count or capacity backs it up; failing
        // that, the battery's own health text is shown if there is one.
        if ((b.cycle_count > 0 || b.capacity > 0) && !healthLabel.empty())
            items.push_back(dashboard::paint(healthLabel, level == "danger" ? dashboard::kDanger
                                                          : level == "warn" ? dashboard::kWarning
                                                                            : dashboard::kOk));
        else if (!b.health.empty())
            items.push_back(b.health);
        if (b.cycle_count > 0)
            items.push_back(b.cycle_count > 1000
                                ? dashboard::paint(dashboard::fmt("%d cycles", b.cycle_count),
                                                   dashboard::kWarning)
                                : dashboard::fmt("%d cycles", b.cycle_count));
        if (s.thermal.battery_temp > 0)
            items.push_back(dashboard::colorizeTemp(s.thermal.battery_temp) + "\u00B0C");
        if (s.thermal.fan_speed > 0)
            items.push_back(dashboard::fmt("%d RPM", s.thermal.fan_speed));
        power.lines.push_back(dashboard::joinItems(items));
    } else if (fullCollected) {
        if (s.thermal.system_power > 0)
            power.lines.push_back(dashboard::fmt("Draw   %.1fW", s.thermal.system_power));
        power.lines.push_back(dashboard::paint("No battery", dashboard::kMuted));
    } else {
        power.lines.push_back("Level  " + dashboard::batteryBar(0) + "  " +
                              dashboard::fmt("%6s", "--"));
        power.lines.push_back("Health " + dashboard::batteryBar(0) + "  " +
                              dashboard::fmt("%6s", "--"));
        power.lines.push_back(dashboard::paint("--", dashboard::kMuted));
    }
    cards.push_back(power);

    Card procs{"\u274A", "Processes", {}};
    const auto top = s.top_processes.value_or(std::vector<ProcessInfo>{});
    std::vector<std::string> rows;
    // Takes the first three in the order given; no sorting happens here.
    for (std::size_t i = 0; i < top.size() && i < 3; ++i) {
        const ProcessInfo& p = top[i];
        // Bytes are preferred. Without them the share of memory is shown from 10% up, and smaller
        // shares leave the column blank.
        const std::string memText = p.memory_bytes > 0 ? units::BytesBinCompact(p.memory_bytes)
                                    : p.memory >= 10   ? dashboard::fmt("M%.0f%%", p.memory)
                                                       : "";
        std::string line =
            dashboard::fmt("%-*s ", 6, dashboard::fmt("#%d", static_cast<int>(i) + 1).c_str()) +
            (w < 46 ? dashboard::miniBar(p.cpu) : dashboard::progressBar(p.cpu)) +
            dashboard::fmt(" %5.1f%% %*s", p.cpu, 7, memText.c_str());
        // The name gets whatever the fixed columns leave, less one cell for the blank before it;
        // with no room left it is omitted.
        const int room = std::max(0, w - displayWidth(line) - 1);
        if (room > 0)
            line += " " + shortenToColumns(p.name, room);
        // Removes the padding left when the memory column is blank and no name follows. The row
        // begins with '#', so there is always a character to stop at.
        line.erase(line.find_last_not_of(' ') + 1);
        rows.push_back(line);
    }
    const bool hasAlerts =
        s.process_alerts && std::any_of(s.process_alerts->begin(), s.process_alerts->end(),
                                        [](const auto& a) { return a.status == "active"; });
    // The three states of process_stale give three layouts: stale or unknown rows stay visible
    // under a warning line, while fresh rows need no heading.
    if (s.process_stale && *s.process_stale) {
        const std::string label =
            dashboard::paint(processFreshnessLabel(s, w), dashboard::kWarning);
        if (rows.empty())
            procs.lines.push_back(dashboard::paint(
                processFreshnessLabel(s, w) + " \u00B7 no retained process activity",
                dashboard::kWarning));
        else {
            procs.lines.push_back(label);
            procs.lines.insert(procs.lines.end(), rows.begin(), rows.end());
        }
    } else if (!s.process_stale) {
        if (!rows.empty()) {
            procs.lines.push_back(dashboard::paint("UNKNOWN", dashboard::kWarning));
            // An alert, a sample time or a zombie count shows that something has already arrived,
            // so the rows count as unavailable; without such a trace the first sample is still
            // awaited.
            procs.lines.insert(procs.lines.end(), rows.begin(), rows.end());
        } else if (hasAlerts || s.process_collected_at || s.zombie_count) {
            procs.lines.push_back(
                dashboard::paint("UNKNOWN \u00B7 process sample unavailable", dashboard::kWarning));
        } else {
            procs.lines.push_back(dashboard::paint("Collecting...", dashboard::kMuted));
        }
    } else if (rows.empty()) {
        procs.lines.push_back(dashboard::paint(
            hasAlerts ? "No process rows \u00B7 active alert above" : "No process activity",
            dashboard::kMuted));
    } else {
        procs.lines = rows;
    }
    cards.push_back(procs);

    Card net{"\u21C5", "Network", {}};
    const auto interfaces = s.network.value_or(std::vector<NetworkStatus>{});
    if (interfaces.empty()) {
        net.lines.push_back(dashboard::paint("Collecting...", dashboard::kMuted));
    } else {
        // Traffic through a tunnel also crosses the physical interface beneath it, so summing
        // would count it twice. When a tunnel holds the default route its rates alone are used: 3
        // MB/s through it shows as 3, not 6. Otherwise all interfaces are added up.
        double rx = 0, tx = 0;
        const auto tunnel = std::find_if(interfaces.begin(), interfaces.end(),
                                         [](const auto& n) { return n.defaultTunnel; });
        if (tunnel != interfaces.end()) {
            rx = tunnel->rx_rate_mbs;
            tx = tunnel->tx_rate_mbs;
        } else {
            for (const auto& n : interfaces) {
                rx += n.rx_rate_mbs;
                tx += n.tx_rate_mbs;
            }
        }
        // Leaves 22 cells for the label, gaps and rate: a 38-cell card gets a graph of 16, a
        // 30-cell one 8, and anything up to 27 the minimum of 5.
        const int spark = std::clamp(w - 22, 5, 16);
        net.lines.push_back(
            "Down   " +
            dashboard::sparkline(s.network_history.rx_history.value_or(std::vector<double>{}),
                                 spark, rx) +
            "  " + dashboard::formatRate(rx));
        net.lines.push_back(
            "Up     " +
            dashboard::sparkline(s.network_history.tx_history.value_or(std::vector<double>{}),
                                 spark, tx) +
            "  " + dashboard::formatRate(tx));
        std::vector<std::string> items;
        if (s.proxy.enabled)
            items.push_back(s.proxy.isTunnel ? "Tunnel" : "Proxy " + s.proxy.type);
        // Looks for the address of the interface with the default route, passing over a tunnel so
        // that the machine's own network address is shown. If none qualifies, "en0" is tried by
        // name.
        std::string ip;
        for (const auto& n : interfaces)
            if (n.defaultRoute && !n.defaultTunnel && !n.ip.empty()) {
                ip = n.ip;
                break;
            }
        if (ip.empty())
            for (const auto& n : interfaces)
                if (n.name == "en0" && !n.ip.empty())
                    ip = n.ip;
        if (!ip.empty())
            items.push_back(ip);
        if (!items.empty())
            net.lines.push_back(dashboard::joinItems(items));
    }
    cards.push_back(net);
    return cards;
}

}  // namespace tovra::status
