#pragma once

// tovra-status's command line: one or two dashes, "--name value" or "--name=value", switches
// bare or "=true"/"=false"; parsing stops at the first argument that is not an option.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace tovra::status {

struct StatusOptions {
    bool json = false;
    bool watch = false;
    std::string interval;
    bool procCpuAlerts = true;
    double procCpuThreshold = 100;
    std::chrono::nanoseconds procCpuWindow = std::chrono::minutes(5);
    bool help = false;
};

extern const char* const kStatusUsage;

// Nothing, with the message, on a parse or validation failure.
std::optional<StatusOptions> parseStatusArgs(const std::vector<std::string>& args,
                                             std::string& error);

// Go-style durations: "1s", "1m30s", "500ms", "-1.5h", "0".
std::optional<std::chrono::nanoseconds> parseDuration(const std::string& text, std::string& error);

// The watch interval: 1 second when empty.
std::optional<std::chrono::nanoseconds> parseWatchInterval(const std::string& text,
                                                           std::string& error);

}  // namespace tovra::status
