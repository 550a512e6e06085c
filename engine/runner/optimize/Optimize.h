#pragma once

// `optimize`: the check (`--dry-run`) reports what every task would do now, the run does the
// tasks named with `--only` (or, with no argument, every task the check recommends). Tasks on
// the protect list are never run. No question is ever asked: nobody may be there to answer.

#include <functional>
#include <string>
#include <vector>

#include "engine/runner/optimize/OptimizeTasks.h"

namespace tovra::engine {

struct OptimizeContext {
    int out = 1;
    bool events = true;
    std::string run;
    OptimizeEnv env;
    std::filesystem::path protectFile;  // protect/optimize.list
    // The health lines of a check (tests give fixed ones).
    std::function<std::vector<Diagnosis>(const OptimizeEnv&)> diagnose = diagnoseMachine;
};

std::string optimizeUsage();
int runOptimize(const std::vector<std::string>& args, const OptimizeContext& ctx);

// The ids of the protect list: trimmed lines, comments and blank lines left out.
std::vector<std::string> readOptimizeProtectList(const std::filesystem::path& file);

}  // namespace tovra::engine
