#include "engine/analyze/CommandLine.h"

namespace tovra::analyze {

int runAnalyze(int, char**) {
    return 1;
}

}  // namespace tovra::analyze
