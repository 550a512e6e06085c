/*
 * Passes the command line on and returns the tool's exit status.
 */
#include "engine/status/StatusTool.h"

int main(int argc, char** argv) {
    return tovra::status::runStatusTool(argc, argv);
}
