/*
 * Passes the process arguments to runAnalyze and returns its result as the exit status.
 */
#include "engine/analyze/CommandLine.h"

int main(int argc, char** argv) {
    return tovra::analyze::runAnalyze(argc, argv);
}
