/*
 * Turns command-line words into options, then prints sensor snapshots to standard output as a text
 * table or as JSON. Arguments are parsed in full before the collector is created, so a usage error
 * or a help request reads no sensor. One collector then serves every sample, and each snapshot
 * goes through the same printing step whether it is the single reading or one of a watch.
 */
#include "engine/sensors/cli/SensorsTool.h"

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <thread>

#include "base/Fd.h"
#include "engine/sensors/sensors/SensorsCollector.h"

namespace tovra::sensors {
namespace {

// The format must take the label first and then up to three doubles; snprintf ignores arguments
// the format does not use, so shorter formats share this helper. Text past 511 bytes is cut.
std::string format(const char* fmt, const std::string& label, double a, double b = 0,
                   double c = 0) {
    char buf[512];
    std::snprintf(buf, sizeof buf, fmt, label.c_str(), a, b, c);
    return buf;
}

void printSnapshot(const SensorsSnapshot& snap, const SensorsOptions& options) {
    if (!options.json) {
        std::cout << textTable(snap) << '\n' << std::flush;
        return;
    }
    // A watch needs the compact form so that each newline ends one whole document.
    std::string doc = snap.toJson(options.watch ? SensorsSnapshot::Form::compact
                                                : SensorsSnapshot::Form::indented);
    doc += '\n';
    (void)base::writeAll(STDOUT_FILENO, doc);
}

}  // namespace

ParseResult parseSensorsArgs(const std::vector<std::string>& args) {
    SensorsOptions o;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--json") {
            o.json = true;
        } else if (a == "--watch") {
            o.watch = true;
        } else if (a == "--interval") {
            const char* bad = "--interval needs seconds (1 or more)";
            if (i + 1 >= args.size())
                return {std::nullopt, bad};
            const std::string& v = args[++i];
            char* end = nullptr;
            const double seconds = std::strtod(v.c_str(), &end);
            // The negated comparison also rejects "nan", which fails every comparison; "inf"
            // passes it and needs the isfinite test. "1e1" is accepted as 10, "5s" stops at the
            // "s".
            if (v.empty() || *end != '\0' || !(seconds >= 1) || !std::isfinite(seconds))
                return {std::nullopt, bad};
            o.interval = seconds;
        } else if (a == "--help" || a == "-h") {
            o.help = true;
            // Returning here leaves later words unchecked, so "-h --bogus" is still help.
            return {o, {}};
        } else {
            return {std::nullopt, "Unknown option: " + a};
        }
    }
    return {o, {}};
}

std::string textTable(const SensorsSnapshot& snap) {
    std::vector<const Reading*> power;
    for (const Reading& r : snap.power)
        if (r.value > 0)
            power.push_back(&r);
    // This looks at the unfiltered lists: a machine whose power readings are all 0 does have
    // sensors, and gets an empty table instead of this message.
    if (snap.temperatures.empty() && snap.fans.empty() && snap.power.empty())
        return "No sensors could be read on this computer.";
    std::vector<std::string> lines;
    if (!snap.summary.empty()) {
        lines.push_back("Temperatures");
        for (const Temperature& t : snap.summary)
            lines.push_back(format("  %-10s %5.1f \u00B0C", t.label, t.celsius));
    }
    if (!snap.fans.empty()) {
        lines.push_back("Fans");
        // A fan whose driver gives no minimum and maximum reads 1 for both: no range to show.
        for (const FanReading& f : snap.fans)
            lines.push_back(f.max > f.min ? format("  %-10s %5.0f rpm  (%0.0f\u2013%0.0f)", f.label,
                                                   f.rpm, f.min, f.max)
                                          : format("  %-10s %5.0f rpm", f.label, f.rpm));
    }
    if (!power.empty()) {
        lines.push_back("Power");
        for (const Reading* r : power)
            lines.push_back(format("  %-26s %6.2f W", r->label, r->value));
    }
    if (snap.hottest)
        lines.push_back(
            format("Hottest   %s %.1f \u00B0C", snap.hottest->id, snap.hottest->celsius));
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i)
        out += (i ? "\n" : "") + lines[i];
    return out;
}

int runSensorsTool(int argc, char** argv) {
    const ParseResult parsed = parseSensorsArgs(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.options) {
        std::cerr << parsed.error << '\n';
        return 2;
    }
    const SensorsOptions options = *parsed.options;
    if (options.help) {
        std::cout << kSensorsUsage << '\n';
        return 0;
    }
    SensorsCollector collector;
    printSnapshot(collector.read(0.25), options);
    if (!options.watch)
        return 0;
    // The loop has no exit of its own; a watch runs until a signal ends it. The time a reading
    // takes adds to the interval.
    for (;;) {
        std::this_thread::sleep_for(std::chrono::duration<double>(options.interval));
        if (!options.json)
            std::cout << '\n';
        printSnapshot(collector.read(0), options);
    }
}

}  // namespace tovra::sensors
