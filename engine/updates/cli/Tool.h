#pragma once

// The updates tool's command line and its five modes: ignore, unignore, list the ignored,
// apply a plan, check.

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tovra::updates {

struct Options {
    std::set<std::string> sources = {"sparkle", "appstore", "brew", "deb", "flatpak"};
    std::vector<std::string> only;
    bool json = false;
    bool events = false;
    std::optional<std::string> planOut;
    std::optional<std::string> applyPlan;
    std::optional<std::string> ignore;
    std::optional<std::string> unignore;
    bool listIgnored = false;
    bool help = false;
};

// Throws Refused on a usage error.
Options parse(const std::vector<std::string>& args);
const char* helpText();

// The whole run; returns the exit status.
int runTool(int argc, char** argv);

}  // namespace tovra::updates
