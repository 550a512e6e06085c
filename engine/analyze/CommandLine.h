#pragma once

// The program's entry: options, target and mode.

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "base/Expected.h"
#include "engine/analyze/Errors.h"

namespace tovra::analyze {

struct Options {
    bool events = false;
    bool trash = false;
    long long depth = 3;
    bool json = false;
    std::vector<std::string> positional;
};

struct Parsed {
    Options options;
    int status = 0;
    bool proceed = false;
};

// Options come first (one or two dashes, a value after "=" or as the next argument); the first
// argument that is not an option, or "--", ends them.
Parsed parseArgs(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

struct ScanTarget {
    std::string path;
    bool overview = false;
};
base::Expected<ScanTarget, Error> resolveScanTarget(const std::string& envPath,
                                                    const std::vector<std::string>& positional);

// TOVRA_ANALYZE_FRESH=1, set by the disk explorer's rescan: every size measured now.
bool freshRequested();

int runAnalyze(int argc, char** argv);

}  // namespace tovra::analyze
