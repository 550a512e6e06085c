#pragma once

// The program's entry: options, target and mode.

namespace tovra::analyze {

int runAnalyze(int argc, char** argv);

}  // namespace tovra::analyze
