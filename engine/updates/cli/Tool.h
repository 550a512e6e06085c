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
    // Update what the check found, in the same run; `skipRunning`: not the apps that are open.
    bool yes = false;
    bool skipRunning = false;
};

// Throws Refused on a usage error.
Options parse(const std::vector<std::string>& args);
// The help, naming the sources this system can have (the others are said to be missing).
std::string helpText();
std::string helpText(const std::set<std::string>& present);

// The whole run; returns the exit status.
int runTool(int argc, char** argv);

}  // namespace tovra::updates
