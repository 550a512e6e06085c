#pragma once

// tovra-privacy's front end: the options, and the three modes (scan, running-app check, apply).

#include <string>
#include <vector>

#include "base/Expected.h"

namespace tovra::privacy {

struct Options {
    bool help = false;
    bool events = false;
    bool json = false;
    bool listApps = false;
    bool all = false;
    std::vector<std::string> apps;
    std::vector<std::string> options;
    std::vector<std::string> defs;
    std::string planOut;
    std::string running;
    std::string applyPlan;
    std::string records;
    std::string backupDir;
};

base::Expected<Options, std::string> parse(const std::vector<std::string>& args);
extern const char* const kHelpText;

int runPrivacyTool(int argc, char** argv);

}  // namespace tovra::privacy
