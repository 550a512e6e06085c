/*
 * Turns command-line words into a StatusOptions, and duration text into nanoseconds.
 * parseStatusArgs walks the arguments once, filling the options and leaving a message in error at
 * the first bad one; its range checks come after the loop. The interval stays raw text there, for
 * the caller to pass to parseWatchInterval when it wants to stream. Both rely on parseDuration,
 * whose own message reaches the user through the interval path only.
 */
#include "engine/status/StatusArgs.h"

#include <charconv>
#include <cmath>
#include <map>
#include <utility>

namespace tovra::status {

const char* const kStatusUsage =
    "Usage: tovra status [OPTIONS]\n"
    "\n"
    "Monitor system health. Without options it opens the interactive dashboard, and\n"
    "switches to a single JSON snapshot when stdout is not a terminal.\n"
    "\n"
    "Options:\n"
    "  --json                          Output one metrics snapshot as JSON\n"
    "  --watch                         Stream snapshots as newline-delimited JSON\n"
    "  --interval DURATION             With --watch, collection interval (default 1s)\n"
    "  --proc-cpu-alerts               Enable high-CPU process alerts (default true)\n"
    "  --proc-cpu-threshold PERCENT    Alert above this CPU percent (default 100)\n"
    "  --proc-cpu-window DURATION      Time above the threshold before alerting (default 5m)\n"
    "  -h, --help                      Show this help message\n"
    "\n"
    "Examples:\n"
    "  tovra status                       Interactive dashboard\n"
    "  tovra status --json                One machine-readable snapshot\n"
    "  tovra status --watch --interval 2s Continuous NDJSON stream\n";

namespace {

// Escapes only double quotes and backslashes; other characters go into the message as they are.
std::string quoted(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

// Matches whole words in these spellings only, so "yes" or "tRUE" gives nothing and the caller
// reports a parse error.
std::optional<bool> parseBool(const std::string& v) {
    static const std::map<std::string, bool> words = {
        {"1", true},    {"t", true},      {"T", true},      {"TRUE", true},
        {"true", true}, {"True", true},   {"0", false},     {"f", false},
        {"F", false},   {"FALSE", false}, {"false", false}, {"False", false}};
    auto it = words.find(v);
    if (it == words.end())
        return std::nullopt;
    return it->second;
}

}  // namespace

// Adds up number-and-unit pairs: "1m30s" is 1 * 60e9 + 30 * 1e9 = 90e9 ns. One sign may lead and
// covers the whole sum, so "-1.5h" is -5.4e12 ns.
std::optional<std::chrono::nanoseconds> parseDuration(const std::string& text, std::string& error) {
    const std::string bad = "time: invalid duration " + quoted(text);
    std::string_view s = text;
    bool negative = false;
    if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    // Zero is the one number allowed without a unit; "5" fails further down with a missing unit.
    if (s == "0")
        return std::chrono::nanoseconds(0);
    if (s.empty()) {
        error = bad;
        return std::nullopt;
    }
    static const std::map<std::string, double> units = {
        {"ns", 1},   {"us", 1e3}, {"\u00B5s", 1e3}, {"\u03BCs", 1e3},
        {"ms", 1e6}, {"s", 1e9},  {"m", 60e9},      {"h", 3600e9}};
    double total = 0;
    while (!s.empty()) {
        std::size_t i = 0;
        while (i < s.size() && (std::isdigit(static_cast<unsigned char>(s[i])) || s[i] == '.'))
            ++i;
        const std::string number(s.substr(0, i));
        if (number.empty() || number == ".") {
            error = bad;
            return std::nullopt;
        }
        s.remove_prefix(i);
        // The unit is everything up to the next digit or dot, looked up whole, so "ms" is not
        // taken for "m", and "1h-30m" fails on the unit "h-".
        std::size_t j = 0;
        while (j < s.size() && !std::isdigit(static_cast<unsigned char>(s[j])) && s[j] != '.')
            ++j;
        const std::string unit(s.substr(0, j));
        s.remove_prefix(j);
        auto u = units.find(unit);
        if (u == units.end()) {
            error = unit.empty()
                        ? "time: missing unit in duration " + quoted(text)
                        : "time: unknown unit " + quoted(unit) + " in duration " + quoted(text);
            return std::nullopt;
        }
        double v = 0;
        auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), v);
        // The whole run must be consumed: "1.2.3" stops at the second dot and is refused.
        if (ec != std::errc() || end != number.data() + number.size()) {
            error = bad;
            return std::nullopt;
        }
        total += v * u->second;
    }
    // The nanosecond count is a signed 64-bit integer ending near 9.223e18; staying below that
    // keeps both the rounding and the negation in range.
    if (total > 9.2e18) {
        error = bad;
        return std::nullopt;
    }
    const auto ns = std::chrono::nanoseconds(static_cast<long long>(std::llround(total)));
    return negative ? -ns : ns;
}

// Empty text covers both a missing flag and "--interval=". A value that rounds to nothing, such as
// "0.1ns", fails the same check as zero and negative ones.
std::optional<std::chrono::nanoseconds> parseWatchInterval(const std::string& text,
                                                           std::string& error) {
    if (text.empty())
        return std::chrono::seconds(1);
    std::string why;
    auto d = parseDuration(text, why);
    if (!d) {
        error = "invalid --interval " + quoted(text) + " (want e.g. 1s, 2s): " + why;
        return std::nullopt;
    }
    if (d->count() <= 0) {
        error = "invalid --interval " + quoted(text) + " (must be > 0)";
        return std::nullopt;
    }
    return d;
}

std::optional<StatusOptions> parseStatusArgs(const std::vector<std::string>& args,
                                             std::string& error) {
    StatusOptions o;
    enum class Kind { boolean, text, number, duration };
    const std::map<std::string, Kind> flags = {{"json", Kind::boolean},
                                               {"watch", Kind::boolean},
                                               {"interval", Kind::text},
                                               {"proc-cpu-alerts", Kind::boolean},
                                               {"proc-cpu-threshold", Kind::number},
                                               {"proc-cpu-window", Kind::duration}};
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // A lone "-", an empty string or a plain word ends the options; what follows is ignored
        // without an error.
        if (a.size() < 2 || a[0] != '-')
            break;
        std::size_t dashes = a[1] == '-' ? 2 : 1;
        if (a == "--")
            break;
        std::string name = a.substr(dashes);
        if (name.empty() || name[0] == '-' || name[0] == '=') {
            error = "bad flag syntax: " + a;
            return std::nullopt;
        }
        std::optional<std::string> value;
        // Splits at the first equals sign, so later ones stay in the value. "--interval=" gives an
        // empty value, which differs from none: the next argument is not taken.
        if (auto eq = name.find('='); eq != std::string::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
        }
        // Returns at once, ahead of later arguments and the range checks, whatever value is
        // attached; a mistake earlier on the line is still reported first.
        if (name == "h" || name == "help") {
            o.help = true;
            return o;
        }
        auto flag = flags.find(name);
        if (flag == flags.end()) {
            error = "flag provided but not defined: -" + name;
            return std::nullopt;
        }
        // Switches do not take the next argument: in "--json false" the word "false" ends the
        // parsing and json is true.
        if (flag->second == Kind::boolean) {
            bool v = true;
            if (value) {
                auto b = parseBool(*value);
                if (!b) {
                    error = "invalid boolean value " + quoted(std::as_const(*value)) + " for -" +
                            name + ": parse error";
                    return std::nullopt;
                }
                v = *b;
            }
            (name == "json" ? o.json : name == "watch" ? o.watch : o.procCpuAlerts) = v;
            continue;
        }
        if (!value) {
            if (i + 1 >= args.size()) {
                error = "flag needs an argument: -" + name;
                return std::nullopt;
            }
            // Taken even when it starts with a dash, so "--proc-cpu-threshold -5" fails in the
            // range check below, not here.
            value = args[++i];
        }
        const std::string invalid = "invalid value " + quoted(std::as_const(*value)) +
                                    " for flag -" + name + ": parse error";
        if (flag->second == Kind::text) {
            // Kept unparsed, so a bad interval is not an error at this point.
            o.interval = *value;
        } else if (flag->second == Kind::number) {
            double v = 0;
            auto [end, ec] = std::from_chars(value->data(), value->data() + value->size(), v);
            if (value->empty() || ec != std::errc() || end != value->data() + value->size()) {
                error = invalid;
                return std::nullopt;
            }
            o.procCpuThreshold = v;
        } else {
            std::string why;
            auto d = parseDuration(*value, why);
            if (!d) {
                error = invalid;
                return std::nullopt;
            }
            o.procCpuWindow = *d;
        }
    }
    // Checked once after the loop, so for a repeated flag only the last value counts. The number
    // parser accepts "nan", which compares false with everything and needs its own test.
    if (o.procCpuThreshold < 0 || std::isnan(o.procCpuThreshold)) {
        error = "--proc-cpu-threshold must be >= 0";
        return std::nullopt;
    }
    if (o.procCpuWindow.count() <= 0) {
        error = "--proc-cpu-window must be > 0";
        return std::nullopt;
    }
    return o;
}

}  // namespace tovra::status
