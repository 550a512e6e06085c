#include "engine/status/Dashboard.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <sstream>

#include "base/Fd.h"
#include "engine/status/Collector.h"
#include "engine/status/Prefs.h"
#include "engine/status/Processes.h"
#include "engine/status/Score.h"
#include "engine/units/Units.h"

namespace tovra::status {
namespace {

bool gColors = true;
ColorDepth gDepth = ColorDepth::truecolor;

struct Style {
    const char* color;
    bool bold = false;
    const char* background = nullptr;
};
const Style kTitle{"C79FD7", true}, kMuted{"737373"}, kWarning{"FFD75F"}, kDanger{"FF5F5F", true},
    kOk{"A5D6A7"}, kRule{"404040"}, kAccent{"BD93F9"}, kAlertBar{"2B1200", true, "FFD75F"};

std::string rgb(const char* hex, bool background) {
    const long v = std::strtol(hex, nullptr, 16);
    const long r = (v >> 16) & 255, g = (v >> 8) & 255, b = v & 255;
    char buf[32];
    if (gDepth == ColorDepth::truecolor) {
        std::snprintf(buf, sizeof buf, "\x1b[%d;2;%ld;%ld;%ldm", background ? 48 : 38, r, g, b);
    } else if (gDepth == ColorDepth::palette256) {
        auto level = [](long c) { return (c * 5 + 127) / 255; };  // the 6x6x6 cube
        std::snprintf(buf, sizeof buf, "\x1b[%d;5;%ldm", background ? 48 : 38,
                      16 + 36 * level(r) + 6 * level(g) + level(b));
    } else {
        // The hue of the channels near the strongest one, bright when the colour is light.
        const long top = std::max({r, g, b, 1L});
        auto strong = [&](long c) { return c * 5 >= top * 4; };
        const long hue = (strong(r) ? 1 : 0) | (strong(g) ? 2 : 0) | (strong(b) ? 4 : 0);
        const bool bright = top >= 192;
        std::snprintf(buf, sizeof buf, "\x1b[%ldm",
                      (background ? (bright ? 100 : 40) : (bright ? 90 : 30)) + hue);
    }
    return buf;
}

std::string paint(const std::string& text, const Style& s) {
    if (!gColors || text.empty())
        return text;
    std::string out = (s.bold ? "\x1b[1m" : "") + rgb(s.color, false);
    if (s.background)
        out += rgb(s.background, true);
    return out + text + "\x1b[0m";
}

std::string fmt(const char* f, auto... args) {
    char buf[512];
    std::snprintf(buf, sizeof buf, f, args...);
    return buf;
}

Style scoreStyle(int score) {
    if (score >= 85)
        return {"87FF87", true};
    if (score >= 65)
        return {"87D787", true};
    if (score < 45)
        return {"FF6B6B", true};
    return {"FFD75F", true};
}

std::string colorizePercent(const std::string& text, double x) {
    return paint(text, x >= 85 ? kDanger : x >= 60 ? kWarning : kOk);
}

std::string bar(double x, int cells, const char* full, const char* empty) {
    const int f = static_cast<int>(std::clamp(x, 0.0, 100.0) / 100 * cells);
    std::string out;
    for (int i = 0; i < cells; ++i)
        out += i < f ? full : empty;
    return out;
}

std::string progressBar(double x) {
    return colorizePercent(bar(x, 16, "\u2588", "\u2591"), x);
}
// A bar of what is left: the more is free, the better, so its colour follows what is used.
std::string freeBar(double freePct) {
    return colorizePercent(bar(freePct, 16, "\u2588", "\u2591"), 100 - freePct);
}
std::string batteryBar(double x) {
    const double c = std::clamp(x, 0.0, 100.0);
    return paint(bar(c, 16, "\u2588", "\u2591"), c < 20 ? kDanger : c < 50 ? kWarning : kOk);
}
std::string miniBar(double x) {
    const int n = std::clamp(static_cast<int>(x / 20), 0, 5);
    std::string out;
    for (int i = 0; i < 5; ++i)
        out += i < n ? "\u25AE" : "\u25AF";
    return colorizePercent(out, x);
}
std::string ioBar(double rate) {
    const int n = std::clamp(static_cast<int>(rate / 10), 0, 5);
    std::string out;
    for (int i = 0; i < 5; ++i)
        out += i < n ? "\u25AE" : "\u25AF";
    return paint(out, rate > 80 ? kDanger : rate > 30 ? kWarning : kOk);
}
std::string colorizeTemp(double c) {
    return paint(fmt("%.1f", c), c >= 85 ? kDanger : c >= 65 ? kWarning : kOk);
}

std::string sparkline(const std::vector<double>& history, int width, double current) {
    std::vector<double> values(static_cast<std::size_t>(width), 0.0);
    const std::size_t take = std::min(history.size(), values.size());
    std::copy(history.end() - static_cast<long>(take), history.end(),
              values.end() - static_cast<long>(take));
    double m = 0.1;
    for (double v : values)
        m = std::max(m, v);
    static const char* glyphs[] = {"\u2581", "\u2582", "\u2583", "\u2584",
                                   "\u2585", "\u2586", "\u2587", "\u2588"};
    std::string out;
    for (double v : values)
        out += glyphs[std::clamp(static_cast<int>(v / m * 7), 0, 7)];
    return paint(out, current > 8 ? kDanger : current > 3 ? kWarning : kOk);
}

std::string formatRate(double r) {
    if (r < 0.01)
        return "0 MB/s";
    if (r < 1 && fmt("%.2f", r) != "1.00")
        return fmt("%.2f", r) + " MB/s";
    if (r < 10 && fmt("%.1f", r) != "10.0")
        return fmt("%.1f", r) + " MB/s";
    return fmt("%.0f MB/s", r);
}
std::string formatRateCompact(double r) {
    if (r < 0.01)
        return "0";
    if (r < 10 && fmt("%.1f", r) != "10.0")
        return fmt("%.1f", r);
    return fmt("%.0f", r);
}

std::string joinItems(const std::vector<std::string>& items) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i)
        out += (i ? " \u00B7 " : "") + items[i];
    return out;
}

std::string padRight(const std::string& s, int cells) {
    return s + std::string(static_cast<std::size_t>(std::max(0, cells - displayWidth(s))), ' ');
}

bool isPoweredByAC(const std::string& status) {
    std::string s = status;
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s == "charging" || s == "charged" || s == "ac" ||
           s.find("ac attached") != std::string::npos;
}

std::string formatBatteryStatus(std::string status) {
    status.erase(0, status.find_first_not_of(" \t"));
    status.erase(status.find_last_not_of(" \t") + 1);
    if (status.empty())
        return "Unknown";
    std::string lower = status;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    if (lower == "ac")
        return "AC";
    lower[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(lower[0])));
    return lower;
}

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        out.push_back(l);
    if (!text.empty() && text.back() == '\n')
        out.push_back("");
    return out;
}

std::string joinLines(const std::vector<std::string>& lines) {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i)
        out += (i ? "\n" : "") + lines[i];
    return out;
}

}  // namespace

void setDashboardColors(bool on) {
    gColors = on;
}

ColorDepth colorDepthFromEnvironment(const char* colorterm, const char* term) {
    const std::string ct = colorterm ? colorterm : "", t = term ? term : "";
    if (ct == "truecolor" || ct == "24bit")
        return ColorDepth::truecolor;
    if (t.find("256color") != std::string::npos)
        return ColorDepth::palette256;
    return ColorDepth::basic16;
}

void setDashboardColorDepth(ColorDepth depth) {
    gDepth = depth;
}

int displayWidth(const std::string& text) {
    int w = 0;
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == 0x1b) {  // CSI: ESC [ parameters final-byte
            i += 2;
            while (i < text.size() && !(text[i] >= 0x40 && text[i] <= 0x7e))
                ++i;
            ++i;
            continue;
        }
        i += c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        ++w;
    }
    return w;
}

std::string cutToWidth(const std::string& text, int cells) {
    std::vector<std::string> out;
    for (const std::string& line : splitLines(text)) {
        std::string cut;
        int w = 0;
        bool styled = false;
        for (std::size_t i = 0; i < line.size();) {
            const unsigned char c = static_cast<unsigned char>(line[i]);
            if (c == 0x1b) {
                std::size_t j = i + 2;
                while (j < line.size() && !(line[j] >= 0x40 && line[j] <= 0x7e))
                    ++j;
                cut += line.substr(i, j + 1 - i);
                styled = true;
                i = j + 1;
                continue;
            }
            const std::size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
            if (w < cells)
                cut += line.substr(i, len);
            ++w;
            i += len;
        }
        if (styled && w > cells)
            cut += "\x1b[0m";
        out.push_back(cut);
    }
    return joinLines(out);
}

std::string renderHeader(const std::string& error, int width, const MetricsSnapshot& s) {
    const int w = width < 1 ? 80 : width;
    std::string lead = paint("Status", kTitle) + "  " + paint("Health ", kMuted) +
                       paint(fmt("\u25CF %d", s.health_score), scoreStyle(s.health_score));
    if (error.empty())
        lead += " " + paint(statusDiagnosisLine(s), kMuted);
    const bool cut = displayWidth(lead) > w;
    if (cut)
        lead = cutToWidth(lead, w);
    std::vector<std::string> identity, capacity, display, system;
    if (!s.hardware.model.empty())
        identity.push_back(paint(s.hardware.model, kAccent));
    if (!s.hardware.cpu_model.empty()) {
        std::string cpu = s.hardware.cpu_model;
        if (s.gpu && !s.gpu->empty() && s.gpu->front().core_count > 0)
            cpu += fmt(", %dGPU", s.gpu->front().core_count);
        identity.push_back(cpu);
    }
    if (!s.hardware.total_ram.empty())
        capacity.push_back("RAM " + s.hardware.total_ram);
    else if (s.memory.total > 0)
        capacity.push_back("RAM " + units::BytesBin(s.memory.total));
    if (!s.hardware.disk_size.empty()) {
        capacity.push_back("Disk " + s.hardware.disk_size);
    } else if (s.disks && !s.disks->empty()) {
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
    if (w > 80) {
        if (!s.hardware.os_version.empty())
            system.push_back(s.hardware.os_version);
        if (!s.uptime.empty()) {
            const std::string sev = uptimeSeverity(s.uptime_seconds);
            system.push_back(sev == "ok"     ? paint("up " + s.uptime, kMuted)
                             : sev == "warn" ? paint("up " + s.uptime, kWarning)
                                             : paint("up " + s.uptime + " \u21BB", kDanger));
        }
    }
    auto concat = [](std::initializer_list<const std::vector<std::string>*> parts) {
        std::vector<std::string> out;
        for (auto* p : parts)
            out.insert(out.end(), p->begin(), p->end());
        return out;
    };
    std::vector<std::vector<std::string>> candidates = {
        concat({&identity, &capacity, &display, &system}), concat({&identity, &capacity, &display}),
        concat({&identity, &capacity})};
    if (identity.size() == 2) {
        std::vector<std::string> firstOnly = {identity.front()};
        candidates.push_back(concat({&firstOnly, &capacity}));
    }
    candidates.push_back(capacity);
    std::string line;
    for (const auto& items : candidates) {
        if (items.empty())
            continue;
        const std::string full = lead + "  " + joinItems(items);
        if (displayWidth(full) <= w) {
            line = full;
            break;
        }
    }
    if (line.empty()) {
        line = lead;
        if (!cut) {
            auto items = concat({&identity, &capacity, &display});
            while (!items.empty()) {
                const std::string full = lead + "  " + joinItems(items);
                if (displayWidth(full) <= w) {
                    line = full;
                    break;
                }
                items.pop_back();
            }
        }
    }
    if (!error.empty())
        line += "\n\n" + paint("ERROR: " + error, kDanger);
    return line;
}

std::string processFreshnessLabel(const MetricsSnapshot& s, int maxWidth) {
    if (s.process_stale && !*s.process_stale)
        return "";
    const std::string label = s.process_stale ? "STALE" : "UNKNOWN";
    if (maxWidth >= 0 && maxWidth < displayWidth(label))
        return "";
    if (label == "UNKNOWN" || !s.process_collected_at)
        return label;
    const std::time_t secs = std::chrono::system_clock::to_time_t(*s.process_collected_at);
    std::tm local{};
    localtime_r(&secs, &local);
    char buf[64];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &local);
    std::string when = buf;
    const long off = local.tm_gmtoff;
    when += off == 0 ? "Z"
                     : fmt("%c%02ld:%02ld", off < 0 ? '-' : '+', std::labs(off) / 3600,
                           std::labs(off) % 3600 / 60);
    const std::string full = label + " " + when;
    return maxWidth >= 0 && displayWidth(full) > maxWidth ? label : full;
}

std::string renderProcessAlertBar(const MetricsSnapshot& s, int width) {
    std::vector<const ProcessAlert*> active;
    if (s.process_alerts)
        for (const auto& a : *s.process_alerts)
            if (a.status == "active")
                active.push_back(&a);
    if (active.empty())
        return "";
    const bool fresh = s.process_stale && !*s.process_stale;
    const std::string tag = fresh ? "ALERT"
                            : width > 0 && std::max(0, width - 2) < displayWidth("LAST ALERT")
                                ? "OLD"
                                : "LAST ALERT";
    ProcessInfo p;
    p.pid = active[0]->pid;
    p.name = active[0]->name;
    std::string rest = fmt("%s at %.1f%% for %s (threshold %.1f%%)", formatProcessLabel(p).c_str(),
                           active[0]->cpu, active[0]->window.c_str(), active[0]->threshold);
    if (active.size() > 1)
        rest += fmt(" \u00B7 +%d more", static_cast<int>(active.size()) - 1);
    std::string text = tag + " " + rest;
    if (!fresh) {
        const int room = width <= 0 ? -1 : std::max(0, width - displayWidth(tag + " \u00B7 ") - 2);
        const std::string label = processFreshnessLabel(s, room);
        if (!label.empty())
            text = tag + " \u00B7 " + label + " \u00B7 " + rest;
    }
    const std::string banner = " " + text + " ";
    return paint(width > 0 ? cutToWidth(banner, width) : banner, kAlertBar);
}

std::vector<Card> buildCards(int cardWidth, int coreRows, bool fullCollected,
                             const MetricsSnapshot& s) {
    const int w = cardWidth < 1 ? 38 : cardWidth;
    std::vector<Card> cards;

    Card cpu{"\u25C9", "CPU", {}};
    std::string total = "Total  " + progressBar(s.cpu.usage) + "  " + fmt("%5.1f%%", s.cpu.usage);
    if (s.thermal.cpu_temp > 0)
        total += " @ " + colorizeTemp(s.thermal.cpu_temp) + "\u00B0C";
    cpu.lines.push_back(total);
    if (s.cpu.per_core_estimated) {
        cpu.lines.push_back(paint("Per-core data unavailable, using averaged load", kMuted));
    } else if (s.cpu.per_core && !s.cpu.per_core->empty()) {
        std::vector<std::pair<double, int>> cores;
        for (std::size_t i = 0; i < s.cpu.per_core->size(); ++i)
            cores.push_back({(*s.cpu.per_core)[i], static_cast<int>(i) + 1});
        std::stable_sort(cores.begin(), cores.end(),
                         [](auto a, auto b) { return a.first > b.first; });
        const std::size_t shown =
            coreRows <= 0 || static_cast<std::size_t>(coreRows) >= cores.size()
                ? cores.size()
                : static_cast<std::size_t>(coreRows);
        for (std::size_t i = 0; i < shown; ++i)
            cpu.lines.push_back(fmt("Core%-2d ", cores[i].second) + progressBar(cores[i].first) +
                                fmt("  %5.1f%%", cores[i].first));
    }
    if (s.cpu.p_core_count >= 1 && s.cpu.e_core_count >= 1)
        cpu.lines.push_back(fmt("Load   %.2f / %.2f / %.2f, %dP+%dE", s.cpu.load1, s.cpu.load5,
                                s.cpu.load15, s.cpu.p_core_count, s.cpu.e_core_count));
    else
        cpu.lines.push_back(fmt("Load   %.2f / %.2f / %.2f, %d cores", s.cpu.load1, s.cpu.load5,
                                s.cpu.load15, s.cpu.logical_cpu));
    cards.push_back(cpu);

    Card mem{"\u25EB", "Memory", {}};
    const MemoryStatus& m = s.memory;
    mem.lines.push_back("Used   " + progressBar(m.used_percent) + "  " +
                        fmt("%5.1f%%", m.used_percent));
    const double freePct =
        m.total ? static_cast<double>(m.available) / static_cast<double>(m.total) * 100 : 0;
    mem.lines.push_back("Free   " + freeBar(freePct) + "  " + fmt("%5.1f%%", freePct));
    auto detail = [&](const std::string& label, const std::string& value) {
        const std::string line =
            fmt("%-6s ", label.c_str()) + value + " \u00B7 Avail " + units::BytesBin(m.available);
        if (displayWidth(line) > w)
            return fmt("%-6s ", label.c_str()) + value + " \u00B7 Avail " +
                   units::BytesBinCompact(m.available);
        return line;
    };
    if (m.swap_used || m.swap_total) {
        const double swapPct = m.swap_total ? static_cast<double>(m.swap_used) /
                                                  static_cast<double>(m.swap_total) * 100
                                            : 0;
        std::string swap = "Swap   " + progressBar(swapPct) + "  " + fmt("%5.1f%%", swapPct);
        const std::string longer = swap + " " + units::BytesBinCompact(m.swap_used) + "/" +
                                   units::BytesBinCompact(m.swap_total);
        mem.lines.push_back(displayWidth(longer) > w ? swap : longer);
        mem.lines.push_back(
            detail("Total", units::BytesBin(m.used) + " / " + units::BytesBin(m.total)));
    } else {
        mem.lines.push_back("Total  " + units::BytesBin(m.used) + " / " + units::BytesBin(m.total));
        mem.lines.push_back(m.cached > 0 ? detail("Cache", units::BytesBin(m.cached))
                                         : "Avail  " + units::BytesBin(m.available));
    }
    if (m.pressure == "warn")
        mem.lines.push_back(paint("Status warn", kWarning));
    else if (m.pressure == "critical")
        mem.lines.push_back(paint("Status critical", kDanger));
    cards.push_back(mem);

    Card disk{"\u25A5", "Disk", {}};
    const auto disks = s.disks.value_or(std::vector<DiskStatus>{});
    if (disks.empty()) {
        disk.lines.push_back(paint("Collecting...", kMuted));
    } else {
        std::vector<const DiskStatus*> internal, external;
        for (const auto& d : disks)
            (d.external ? external : internal).push_back(&d);
        auto label = [&](const DiskStatus* d) {
            const auto& group = d->external ? external : internal;
            const std::string base = d->external ? "EXTR" : "INTR";
            if (group.size() < 2)
                return base;
            return base +
                   std::to_string(std::find(group.begin(), group.end(), d) - group.begin() + 1);
        };
        for (const auto* group : {&internal, &external})
            for (const DiskStatus* d : *group) {
                std::uint64_t free = d->used < d->total ? d->total - d->used : 0;
                free = d->purgeable < free ? free - d->purgeable : free;
                disk.lines.push_back(fmt("%-6s ", label(d).c_str()) + progressBar(d->used_percent) +
                                     "  " + units::BytesBinShort(d->used) + " used, " +
                                     units::BytesBinShort(free) + " free");
            }
        if (disks.size() == 1) {
            std::vector<std::string> meta = {units::BytesBinShort(disks[0].total)};
            std::string type = disks[0].fstype;
            std::transform(type.begin(), type.end(), type.begin(),
                           [](unsigned char c) { return std::toupper(c); });
            if (!type.empty())
                meta.push_back(type);
            if (disks[0].purgeable > 0)
                meta.push_back(units::BytesBinShort(disks[0].purgeable) + " purgeable");
            disk.lines.push_back("Total  " + joinItems(meta));
        }
        std::vector<std::string> failing;
        for (const auto* group : {&internal, &external})
            for (const DiskStatus* d : *group)
                if (d->smart_status == "failing")
                    failing.push_back(disks.size() == 1 ? paint("Failing", kDanger)
                                                        : label(d) + " " + paint("FAIL", kDanger));
        if (!failing.empty()) {
            failing.push_back(paint("Back up now", kDanger));
            disk.lines.push_back(fmt("%-*s ", 6, "SMART") + joinItems(failing));
        }
    }
    disk.lines.push_back(fmt("%-*s ", 6, "I/O") + ioBar(s.disk_io.read_rate) + " R " +
                         formatRateCompact(s.disk_io.read_rate) + " \u00B7 " +
                         ioBar(s.disk_io.write_rate) + " W " +
                         formatRateCompact(s.disk_io.write_rate) + " MB/s");
    cards.push_back(disk);

    Card power{"\u25EA", "Power", {}};
    if (s.batteries && !s.batteries->empty()) {
        const BatteryStatus& b = s.batteries->front();
        std::string status = b.status;
        std::transform(status.begin(), status.end(), status.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        const std::string pct = fmt("%5.1f%%", b.percent);
        power.lines.push_back("Level  " + batteryBar(b.percent) + "  " +
                              (b.percent < 20 && status != "charging" && status != "charged"
                                   ? paint(pct, kDanger)
                                   : pct));
        if (b.capacity > 0) {
            const std::string cap = fmt("%5d%%", b.capacity);
            power.lines.push_back("Health " + batteryBar(b.capacity) + "  " +
                                  (b.capacity < 70   ? paint(cap, kDanger)
                                   : b.capacity < 85 ? paint(cap, kWarning)
                                                     : cap));
        }
        if (s.thermal.adapter_power > 0 && isPoweredByAC(status))
            power.lines.push_back(fmt("%-6s ", "Input") +
                                  paint(bar(100, 16, "\u2588", "\u2591"), kOk) + "  " +
                                  fmt("%6s", fmt("%.0fW max", s.thermal.adapter_power).c_str()));
        std::vector<std::string> items;
        std::string first = formatBatteryStatus(b.status);
        if (!b.time_left.empty() && b.time_left != "0:00")
            first += " \u00B7 " + paint(b.time_left, isPoweredByAC(status) ? kOk
                                                     : b.percent < 20      ? kDanger
                                                                           : kMuted);
        items.push_back(first);
        const auto [level, healthLabel] = batteryHealthLabel(b);
        if ((b.cycle_count > 0 || b.capacity > 0) && !healthLabel.empty())
            items.push_back(paint(healthLabel, level == "danger" ? kDanger
                                               : level == "warn" ? kWarning
                                                                 : kOk));
        else if (!b.health.empty())
            items.push_back(b.health);
        if (b.cycle_count > 0)
            items.push_back(b.cycle_count > 1000 ? paint(fmt("%d cycles", b.cycle_count), kWarning)
                                                 : fmt("%d cycles", b.cycle_count));
        if (s.thermal.battery_temp > 0)
            items.push_back(colorizeTemp(s.thermal.battery_temp) + "\u00B0C");
        if (s.thermal.fan_speed > 0)
            items.push_back(fmt("%d RPM", s.thermal.fan_speed));
        power.lines.push_back(joinItems(items));
    } else if (fullCollected) {
        if (s.thermal.system_power > 0)
            power.lines.push_back(fmt("Draw   %.1fW", s.thermal.system_power));
        power.lines.push_back(paint("No battery", kMuted));
    } else {
        power.lines.push_back("Level  " + batteryBar(0) + "  " + fmt("%6s", "--"));
        power.lines.push_back("Health " + batteryBar(0) + "  " + fmt("%6s", "--"));
        power.lines.push_back(paint("--", kMuted));
    }
    cards.push_back(power);

    Card procs{"\u274A", "Processes", {}};
    const auto top = s.top_processes.value_or(std::vector<ProcessInfo>{});
    std::vector<std::string> rows;
    for (std::size_t i = 0; i < top.size() && i < 3; ++i) {
        const ProcessInfo& p = top[i];
        const std::string memText = p.memory_bytes > 0 ? units::BytesBinCompact(p.memory_bytes)
                                    : p.memory >= 10   ? fmt("M%.0f%%", p.memory)
                                                       : "";
        std::string line = fmt("%-*s ", 6, fmt("#%d", static_cast<int>(i) + 1).c_str()) +
                           (w < 46 ? miniBar(p.cpu) : progressBar(p.cpu)) +
                           fmt(" %5.1f%% %*s", p.cpu, 7, memText.c_str());
        const int room = std::max(0, w - displayWidth(line) - 1);
        if (room > 0)
            line += " " + shortenToColumns(p.name, room);
        line.erase(line.find_last_not_of(' ') + 1);
        rows.push_back(line);
    }
    const bool hasAlerts =
        s.process_alerts && std::any_of(s.process_alerts->begin(), s.process_alerts->end(),
                                        [](const auto& a) { return a.status == "active"; });
    if (s.process_stale && *s.process_stale) {
        const std::string label = paint(processFreshnessLabel(s, w), kWarning);
        if (rows.empty())
            procs.lines.push_back(paint(
                processFreshnessLabel(s, w) + " \u00B7 no retained process activity", kWarning));
        else {
            procs.lines.push_back(label);
            procs.lines.insert(procs.lines.end(), rows.begin(), rows.end());
        }
    } else if (!s.process_stale) {
        if (!rows.empty()) {
            procs.lines.push_back(paint("UNKNOWN", kWarning));
            procs.lines.insert(procs.lines.end(), rows.begin(), rows.end());
        } else if (hasAlerts || s.process_collected_at || s.zombie_count) {
            procs.lines.push_back(paint("UNKNOWN \u00B7 process sample unavailable", kWarning));
        } else {
            procs.lines.push_back(paint("Collecting...", kMuted));
        }
    } else if (rows.empty()) {
        procs.lines.push_back(
            paint(hasAlerts ? "No process rows \u00B7 active alert above" : "No process activity",
                  kMuted));
    } else {
        procs.lines = rows;
    }
    cards.push_back(procs);

    Card net{"\u21C5", "Network", {}};
    const auto interfaces = s.network.value_or(std::vector<NetworkStatus>{});
    if (interfaces.empty()) {
        net.lines.push_back(paint("Collecting...", kMuted));
    } else {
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
        const int spark = std::clamp(w - 22, 5, 16);
        net.lines.push_back(
            "Down   " +
            sparkline(s.network_history.rx_history.value_or(std::vector<double>{}), spark, rx) +
            "  " + formatRate(rx));
        net.lines.push_back(
            "Up     " +
            sparkline(s.network_history.tx_history.value_or(std::vector<double>{}), spark, tx) +
            "  " + formatRate(tx));
        std::vector<std::string> items;
        if (s.proxy.enabled)
            items.push_back(s.proxy.isTunnel ? "Tunnel" : "Proxy " + s.proxy.type);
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
            net.lines.push_back(joinItems(items));
    }
    cards.push_back(net);
    return cards;
}

std::string renderCard(const Card& card, int width) {
    const int w = width < 1 ? 38 : width;
    std::string head = card.icon + " " + paint(card.title, kTitle);
    const int fill = std::max(0, w - displayWidth(card.icon + " " + card.title) - 2);
    if (fill > 0) {
        std::string rule;
        for (int i = 0; i < fill; ++i)
            rule += "\u254C";
        head += "  " + paint(rule, kRule);
    }
    std::vector<std::string> lines = {cutToWidth(head, w)};
    for (const auto& l : card.lines)
        lines.push_back(cutToWidth(l, w));
    return joinLines(lines);
}

namespace {

std::vector<std::string> column(const std::vector<Card>& cards, int width) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < cards.size(); ++i) {
        if (i)
            out.push_back("");
        for (const auto& l : splitLines(renderCard(cards[i], width)))
            out.push_back(l);
    }
    return out;
}

std::vector<std::string> sideBySide(const std::vector<std::string>& left,
                                    const std::vector<std::string>& right) {
    if (right.empty())
        return left;
    int lw = 0;
    for (const auto& l : left)
        lw = std::max(lw, displayWidth(l));
    std::vector<std::string> out;
    for (std::size_t i = 0; i < std::max(left.size(), right.size()); ++i)
        out.push_back(padRight(i < left.size() ? left[i] : "", lw) + "  " +
                      (i < right.size() ? right[i] : ""));
    return out;
}

std::vector<std::string> rowsText(
    const std::vector<std::pair<std::vector<Card>, std::vector<Card>>>& rows, int width) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i)
            out.push_back("");
        for (const auto& l :
             sideBySide(column(rows[i].first, width), column(rows[i].second, width)))
            out.push_back(l);
    }
    return out;
}

}  // namespace

std::string renderTwoColumns(const std::vector<Card>& cards, int terminalWidth) {
    if (cards.empty())
        return "";
    const int cw = terminalWidth >= 82 ? terminalWidth / 2 - 2 : 38;
    std::vector<std::pair<std::vector<Card>, std::vector<Card>>> pairs, packed;
    for (std::size_t i = 0; i < cards.size(); i += 2)
        pairs.push_back(
            {{cards[i]},
             i + 1 < cards.size() ? std::vector<Card>{cards[i + 1]} : std::vector<Card>{}});
    for (std::size_t i = 0; i < cards.size();) {
        std::pair<std::vector<Card>, std::vector<Card>> row{{cards[i]}, {}};
        const std::size_t h = splitLines(renderCard(cards[i], cw)).size();
        ++i;
        while (i < cards.size() && column(row.second, cw).size() < h)
            row.second.push_back(cards[i++]);
        packed.push_back(row);
    }
    const auto a = rowsText(pairs, cw), b = rowsText(packed, cw);
    return joinLines(b.size() < a.size() ? b : a);
}

std::string renderTerminalTooSmall(int width, int height) {
    const std::string text = "Terminal too small. Enlarge the window to view status.";
    std::vector<std::string> lines;
    std::string line;
    std::istringstream words(text);
    for (std::string word; words >> word;) {
        if (!line.empty() && width > 0 && displayWidth(line + " " + word) > width) {
            lines.push_back(line);
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
    }
    lines.push_back(line);
    for (auto& l : lines)
        l = width > 0 ? cutToWidth(l, width) : l;
    if (height > 0 && static_cast<int>(lines.size()) > height)
        lines.resize(static_cast<std::size_t>(height));
    return joinLines(lines);
}

std::string renderKeyHints(int width) {
    for (const std::string& hint : {std::string("C Cores | Esc/Q Quit"), std::string("Esc/Q Quit")})
        if (displayWidth(hint) <= width)
            return paint(hint, kMuted);
    return "";
}

// Below this, two columns of cards are too narrow to read.
constexpr int kCompactMinWidth = 60;

std::string dashboardView(const MetricsSnapshot& s, const std::string& error, bool haveSnapshot,
                          bool fullCollected, int cpuCores, int width, int height) {
    if (!haveSnapshot)
        return "Loading...";
    const int w = width < 1 ? 80 : width;
    static const std::vector<int> options = {2, 4, 8, 0};
    int n = cpuCores;
    // Most terminals are 80x24, where six stacked cards never fit: there the cards go side by
    // side in two narrower columns, as they do on a wide terminal.
    bool compact = false;
    auto build = [&](int cores) {
        std::vector<std::string> parts = {renderHeader(error, w, s)};
        if (auto bar = renderProcessAlertBar(s, w); !bar.empty())
            parts.push_back(bar);
        if (w > 80 || compact) {
            parts.push_back(renderTwoColumns(buildCards(w / 2 - 4, cores, fullCollected, s), w));
        } else {
            const int cw = w < 3 ? w : w - 2;
            std::vector<std::string> cards;
            for (const Card& c : buildCards(cw, cores, fullCollected, s))
                cards.push_back(renderCard(c, cw));
            std::string body;
            for (std::size_t i = 0; i < cards.size(); ++i)
                body += (i ? "\n\n" : "") + cards[i];
            parts.push_back(body);
        }
        return joinLines(parts);
    };
    std::string screen = build(n);
    auto lines = [](const std::string& t) {
        return static_cast<int>(std::count(t.begin(), t.end(), '\n')) + 1;
    };
    auto fewerCores = [&] {
        while (height > 0 && lines(screen) > height && n != 2) {
            auto it = std::find(options.begin(), options.end(), n);
            n = it == options.end() || it == options.begin() ? 2 : *(it - 1);
            screen = build(n);
        }
    };
    fewerCores();
    if (height > 0 && lines(screen) > height && w <= 80 && w >= kCompactMinWidth) {
        compact = true;
        n = cpuCores;
        screen = build(n);
        fewerCores();
    }
    if (height > 0 && lines(screen) > height) {
        screen = renderTerminalTooSmall(w, height);
    } else if (auto hints = renderKeyHints(w); !hints.empty()) {
        const std::string with = screen + "\n\n" + hints;
        if (height < 1 || lines(with) <= height)
            screen = with;
    }
    if (height > 0)
        while (lines(screen) < height)
            screen += "\n";
    return screen;
}

// ---- the terminal ----------------------------------------------------------------------------

namespace {

termios gSaved{};
std::atomic<bool> gRaw{false};

void restoreTerminal() {
    if (!gRaw.exchange(false))
        return;
    (void)base::writeAll(STDOUT_FILENO, "\x1b[?25h\x1b[?1049l");
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &gSaved);
}

void onFatalSignal(int sig) {
    restoreTerminal();
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

}  // namespace

int runDashboard(const ProcessWatchOptions& watch) {
    if (::tcgetattr(STDIN_FILENO, &gSaved) != 0) {
        (void)base::writeAll(STDERR_FILENO,
                             "system status error: standard input is not a terminal\n");
        return 1;
    }
    termios raw = gSaved;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ISIG));
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw);
    gRaw = true;
    std::atexit(restoreTerminal);
    for (int sig : {SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGABRT})
        ::signal(sig, onFatalSignal);
    (void)base::writeAll(STDOUT_FILENO, "\x1b[?1049h\x1b[?25l");
    const char* noColor = std::getenv("NO_COLOR");
    setDashboardColors(noColor == nullptr || *noColor == '\0');
    setDashboardColorDepth(
        colorDepthFromEnvironment(std::getenv("COLORTERM"), std::getenv("TERM")));

    Collector collector(watch);
    CollectionSchedule schedule;
    const std::filesystem::path prefs = prefsPath();
    int cpuCores = loadCPUCores(prefs);
    MetricsSnapshot metrics;
    std::string error;
    bool fullCollected = false;
    std::future<CollectionResult> running;
    auto nextTick = std::chrono::steady_clock::now();
    for (;;) {
        if (!running.valid() && std::chrono::steady_clock::now() >= nextTick) {
            const CollectionMode mode = schedule.nextMode(std::chrono::system_clock::now());
            running = std::async(std::launch::async,
                                 [&collector, mode] { return collector.collectMode(mode); });
        }
        if (running.valid() &&
            running.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready) {
            CollectionResult r = running.get();
            const bool first = !schedule.hasSnapshot;
            error = r.error.value_or("");
            if (r.data.collected_at != TimePoint{})
                metrics = r.data;
            if (r.mode == CollectionMode::full && !r.error)
                fullCollected = true;
            recordResult(schedule, r);
            nextTick = std::chrono::steady_clock::now() +
                       (first && schedule.hasSnapshot && r.mode == CollectionMode::fast
                            ? std::chrono::milliseconds(0)
                            : std::chrono::seconds(1));
        }
        winsize ws{};
        ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws);
        const std::string screen = dashboardView(metrics, error, schedule.hasSnapshot,
                                                 fullCollected, cpuCores, ws.ws_col, ws.ws_row);
        std::string frame = "\x1b[H";
        for (const auto& line : splitLines(screen))
            frame += line + "\x1b[K\r\n";
        frame.resize(frame.size() - 2);
        frame += "\x1b[J";
        (void)base::writeAll(STDOUT_FILENO, frame);

        pollfd p{STDIN_FILENO, POLLIN, 0};
        if (::poll(&p, 1, 200) > 0) {
            char keys[64];
            const ssize_t n = ::read(STDIN_FILENO, keys, sizeof keys);
            for (ssize_t i = 0; i < n; ++i) {
                const char k = keys[i];
                if (k == 'q' || k == 'Q' || k == 3 || (k == 27 && n == 1)) {
                    if (running.valid())
                        running.wait();
                    restoreTerminal();
                    return 0;
                }
                if (k == 'c' || k == 'C') {
                    static const std::vector<int> options = {2, 4, 8, 0};
                    auto it = std::find(options.begin(), options.end(), cpuCores);
                    cpuCores = it == options.end() || it + 1 == options.end() ? 2 : *(it + 1);
                    saveCPUCores(prefs, cpuCores);
                }
            }
        }
    }
}

}  // namespace tovra::status
