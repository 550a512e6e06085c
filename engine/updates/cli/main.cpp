/*
 * Hands the command line to runTool and exits with its status.
 */
#include <cstdlib>

#include "engine/updates/cli/Tool.h"

int main(int argc, char** argv) {
    std::exit(tovra::updates::runTool(argc, argv));
}
