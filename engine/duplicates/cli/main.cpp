/*
 * Passes the command line to tool_main and returns its exit status.
 */
#include "engine/duplicates/cli/Tool.h"

int main(int argc, char** argv) {
    return tovra::duplicates::tool_main(argc, argv);
}
